// The one line uc prints for a failed call, as gzip does ("uc: notes.Z: not in .Z or gzip
// format"), from the component's own description of the failure. The whole log stays one option
// away (--log=text).
#pragma once

#include <cstdint>
#include <string>

#include "component/FailureReason.h"

namespace quorvan {
class ClsUnixCompress;
}  // namespace quorvan
using quorvan::ClsUnixCompress;

// "PROG: NAME: REASON" on stderr.
void printFailureLine(ClsUnixCompress& uc, const std::string& prog, const std::string& name,
                      int64_t produced);
