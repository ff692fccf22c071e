#include "UntarCommand.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "tar/TarExtractor.h"

using namespace quorvan;

namespace {

// A name as tar prints it: a control character (or a backslash) as a backslash and three octal
// digits, so a name cannot move the terminal or split a line.
std::string shownName(const char* path) {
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
    return line;
}

// -t and -v: one name a line on stdout, as tar prints them. An entry that is skipped is named on
// stderr with the reason whatever the options (unless -q), and makes the tool fail at the end,
// as tar exits non-zero for what it could not make.
class EntryPrinter : public TarEntryListener {
  public:
    EntryPrinter(bool names, bool reportSkips, bool quiet)
        : m_names(names), m_reportSkips(reportSkips), m_quiet(quiet) {}

    void tarEntry(const char* path, char typeflag, uint64_t size, int64_t mtime,
                  const char* skipReason) override {
        (void)typeflag;
        (void)size;
        (void)mtime;
        if (m_names) std::fputs((shownName(path) + "\n").c_str(), stdout);
        if (skipReason && m_reportSkips) {
            ++m_skipped;
            if (!m_quiet) {
                std::fflush(stdout);
                std::fprintf(stderr, "uc: %s: skipped: %s\n", shownName(path).c_str(), skipReason);
            }
        }
    }
    void tarEntryFailed(const char* path, const char* reason) override {
        ++m_skipped;
        if (m_quiet) return;
        std::fflush(stdout);
        std::fprintf(stderr, "uc: %s: %s\n", shownName(path).c_str(), reason);
    }
    unsigned skipped() const { return m_skipped; }

  private:
    bool m_names;
    bool m_reportSkips;
    bool m_quiet;
    unsigned m_skipped = 0;
};

}  // namespace

int runUntar(const UntarRequest& req) {
    ClsUnixCompress uc;
    setUpComponent(uc, req.call);
    EntryPrinter printer(req.list || req.showEntries, !req.list, req.call.quiet);
    uc.setUntarListener(&printer, req.list);
    if (req.sameOwner >= 0) uc.setUntarSameOwner(req.sameOwner == 1);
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
    return ok && printer.skipped() == 0 ? 0 : 1;
}
