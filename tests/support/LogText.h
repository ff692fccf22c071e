// The text rendering of a log or of a component's last call, for assertions on log lines.
#pragma once

#include <string>

class ClsUnixCompress;
class Logger;

namespace qvtest {

std::string logText(Logger& log);
std::string lastErrorText(ClsUnixCompress& uc);

}  // namespace qvtest
