/*
 * Turns bytes and OS error codes into log text and escapes text for XML and HTML.
 */
#include "log/LogFormat.h"

#include <string>

#include "platform/OsError.h"
#include "text/StringBuffer.h"

namespace quorvan {

bool appendHexDump(StringBuffer& out, const void* p, uint32_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto* b = static_cast<const unsigned char*>(p);
    char block[128 + 8];
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        block[used++] = kHex[b[i] >> 4];
        block[used++] = kHex[b[i] & 15];
        const uint32_t inLine = (i % 16) + 1;
        if (inLine == 16)
            block[used++] = '\n';
        else if (inLine % 2 == 0)
            block[used++] = ' ';
        // A byte adds at most three characters and the block is flushed from 128 on, so it never
        // holds more than 130 of its 136.
        if (used >= 128) {
            if (!out.appendN(block, used)) return false;
            used = 0;
        }
    }
    return out.appendN(block, used);
}

void appendOsErrorText(StringBuffer& out, uint32_t code) {
    std::string text = "x";
    std::string msg;
    if (qvos::messageText(code, msg)) text = msg.substr(0, 1023);
    out.append(text.c_str());
    // Trims the whole buffer, including text that out held before the call.
    out.trimWhitespace();
}

void encodeXmlSpecial(StringBuffer& text) {
    // Ampersands go first; done later, the "&" of "&lt;" would itself be escaped, giving
    // "&amp;lt;".
    text.replaceAll("&", "&amp;");
    text.replaceAll("<", "&lt;");
    text.replaceAll(">", "&gt;");
    text.replaceAll("\"", "&quot;");
}

}  // namespace quorvan
