// What every uc command that calls the component shares: how the component is set up before the
// call (verbose logging, the debug log) and what happens after it (the log printed as asked, a
// failure's one line, --save-log, a warning when the debug log could not be written).
#pragma once

#include <cstdint>
#include <string>

#include "LogPrint.h"
#include "ProgressBar.h"

namespace quorvan {
class ClsUnixCompress;
}  // namespace quorvan
using quorvan::ClsUnixCompress;

struct CallOptions {
    // The name messages begin with ("uc", or "compress" as the drop-in).
    std::string prog = "uc";
    bool verbose = false;
    bool quiet = false;
    LogFormat logFormat = LogFormat::None;
    std::string debugLog;
    std::string saveLog;
    ProgressChoice progress = ProgressChoice::Auto;
};

void setUpComponent(ClsUnixCompress& uc, const CallOptions& opt);
// After each call: the log when --log asked for it, else for a failure the one line naming the
// input (name) and the reason (produced: bytes written before it, -1 when unknown; describe
// false when the caller has said why itself); then --save-log.
void reportCall(ClsUnixCompress& uc, const CallOptions& opt, bool ok, const std::string& name,
                int64_t produced = -1, bool describe = true);
// Once, after the command's last call.
void warnDebugLog(ClsUnixCompress& uc, const CallOptions& opt);
