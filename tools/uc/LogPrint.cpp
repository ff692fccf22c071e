#include "LogPrint.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "charset/XString.h"
#include "component/ClsUnixCompress.h"

using namespace quorvan;

// The call's log on stderr. Written to a terminal, control characters are shown escaped, so
// text that came from the input (a gzip file name, say) cannot drive the terminal.
void printLog(ClsUnixCompress& uc, LogFormat format) {
    XString text;
    switch (format) {
        case LogFormat::Xml:
            uc.LastErrorXml(text);
            break;
        case LogFormat::Html:
            uc.LastErrorHtml(text);
            break;
        case LogFormat::Text:
            uc.LastErrorText(text);
            break;
        case LogFormat::None:
            return;
    }
    const char* s = text.getUtf8();
    if (!::isatty(STDERR_FILENO)) {
        std::fputs(s, stderr);
        return;
    }
    std::string shown;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        const unsigned char c = *p;
        char esc[8];
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7F) {
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            shown += esc;
        } else if (c == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) {
            // The C1 controls in UTF-8 (U+0080..U+009F): some terminals obey them too.
            std::snprintf(esc, sizeof esc, "\\u%04X", p[1]);
            shown += esc;
            ++p;
        } else {
            shown += static_cast<char>(c);
        }
    }
    std::fputs(shown.c_str(), stderr);
}
