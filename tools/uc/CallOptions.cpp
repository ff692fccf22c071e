#include "CallOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FailureLine.h"
#include "charset/XString.h"
#include "component/ClsUnixCompress.h"

using namespace quorvan;

void setUpComponent(ClsUnixCompress& uc, const CallOptions& opt) {
    uc.put_VerboseLogging(opt.verbose);
    if (!opt.debugLog.empty()) {
        XString path;
        path.setFromUtf8(opt.debugLog.c_str());
        uc.put_DebugLogFilePath(path);
    }
}

void reportCall(ClsUnixCompress& uc, const CallOptions& opt, bool ok, const std::string& name,
                int64_t produced, bool describe) {
    // A requested log replaces the failure line and is printed on success and under quiet too;
    // quiet only silences the failure line and the warnings.
    if (opt.logFormat != LogFormat::None)
        printLog(uc, opt.logFormat);
    else if (!ok && !opt.quiet && describe)
        printFailureLine(uc, opt.prog, name, produced);
    if (!opt.saveLog.empty()) {
        XString path;
        path.setFromUtf8(opt.saveLog.c_str());
        if (!uc.SaveLastError(path) && !opt.quiet)
            std::fprintf(stderr, "%s: warning: cannot save the log to '%s'\n", opt.prog.c_str(),
                         opt.saveLog.c_str());
    }
}

void warnDebugLog(ClsUnixCompress& uc, const CallOptions& opt) {
    if (const int err = uc.log().getDebugLogError(); err != 0 && !opt.quiet)
        std::fprintf(stderr, "%s: warning: cannot write the debug log '%s': %s\n", opt.prog.c_str(),
                     opt.debugLog.c_str(), std::strerror(err));
}
