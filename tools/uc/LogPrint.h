// The call's log as uc prints it on stderr: text, XML or HTML, with control characters shown
// escaped when stderr is a terminal.
#pragma once

class ClsUnixCompress;

enum class LogFormat { None, Text, Xml, Html };

// Nothing for LogFormat::None.
void printLog(ClsUnixCompress& uc, LogFormat format);
