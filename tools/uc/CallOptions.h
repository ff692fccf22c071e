// What every uc command that calls the component shares: how the component is set up before the
// call (verbose logging, the debug log) and what happens after it (the log printed as asked or
// on failure, --save-log, a warning when the debug log could not be written).
#pragma once

#include <string>

#include "LogPrint.h"
#include "ProgressBar.h"

class ClsUnixCompress;

struct CallOptions {
    bool verbose = false;
    bool quiet = false;
    LogFormat logFormat = LogFormat::None;
    std::string debugLog;
    std::string saveLog;
    ProgressChoice progress = ProgressChoice::Auto;
};

void setUpComponent(ClsUnixCompress& uc, const CallOptions& opt);
// After each call.
void reportCall(ClsUnixCompress& uc, const CallOptions& opt, bool ok);
// Once, after the command's last call.
void warnDebugLog(ClsUnixCompress& uc, const CallOptions& opt);
