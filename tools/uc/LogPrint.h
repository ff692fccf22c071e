// The call's log as uc prints it on stderr: text, XML or HTML, with control characters shown
// escaped when stderr is a terminal.
#pragma once

namespace quorvan {
class ClsUnixCompress;
}  // namespace quorvan
using quorvan::ClsUnixCompress;

enum class LogFormat { None, Text, Xml, Html };

// Nothing for LogFormat::None.
void printLog(ClsUnixCompress& uc, LogFormat format);
