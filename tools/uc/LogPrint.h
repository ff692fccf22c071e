// The call's log as uc prints it on stderr: text, XML or HTML, with control characters shown
// escaped when stderr is a terminal.
#pragma once

class ClsUnixCompress;

enum class LogFormat { None, Text, Xml, Html };

// Nothing for LogFormat::None.
void printLog(ClsUnixCompress& uc, LogFormat format);
// After a call: the log in the format asked for, or else as text when the call failed and the
// user did not ask for quiet.
void printCallLog(ClsUnixCompress& uc, LogFormat asked, bool ok, bool quiet);
