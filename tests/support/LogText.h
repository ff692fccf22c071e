// The text rendering of a log or of a component's last call, for assertions on log lines.
#pragma once

#include <string>

namespace quorvan {
class ClsUnixCompress;
class Logger;
}  // namespace quorvan
using quorvan::ClsUnixCompress;
using quorvan::Logger;

namespace qvtest {

std::string logText(Logger& log);
std::string lastErrorText(ClsUnixCompress& uc);

}  // namespace qvtest
