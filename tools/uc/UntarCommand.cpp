#include "UntarCommand.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "charset/XString.h"
#include "component/ClsTar.h"
#include "component/ClsUnixCompress.h"

namespace {

// One name a line on stdout, as tar -t and -xv print them; a control character in a name is
// shown as a backslash and three octal digits, so a name cannot move the terminal or split a
// line.
class EntryPrinter : public TarEntryListener {
  public:
    void tarEntry(const char* path, char typeflag, uint64_t size, int64_t mtime,
                  bool skipped) override {
        (void)typeflag;
        (void)size;
        (void)mtime;
        (void)skipped;
        std::string line;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
            if (*p < 0x20 || *p == 0x7F || *p == '\\') {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\%03o", *p);
                line += esc;
            } else {
                line += static_cast<char>(*p);
            }
        }
        line += '\n';
        std::fputs(line.c_str(), stdout);
    }
};

}  // namespace

int runUntar(const UntarRequest& req) {
    ClsUnixCompress uc;
    setUpComponent(uc, req.call);
    EntryPrinter printer;
    uc.setUntarListener(req.list || req.showEntries ? &printer : nullptr, req.list);
    XString archive, root;
    archive.setFromUtf8(req.archive.c_str());
    root.setFromUtf8(req.allowAbsolute ? "" : req.dir.c_str());
    struct stat st {};
    const int64_t size = ::stat(req.archive.c_str(), &st) == 0 ? st.st_size : 0;
    ProgressBar bar(req.list ? ProgressChoice::Off : req.call.progress, size, req.archive);
    const bool ok = uc.UnTarZ(archive, root, !req.allowAbsolute, bar.active() ? &bar : nullptr);
    bar.finish();
    std::fflush(stdout);
    reportCall(uc, req.call, ok, req.archive);
    warnDebugLog(uc, req.call);
    return ok ? 0 : 1;
}
