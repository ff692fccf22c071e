// What `uc --help` and `uc COMMAND --help` print: the overview of every command, and one page per
// command laid out as a manual page (synopsis, description, options, exit status, examples).
#pragma once

#include <string>

extern const char* const kOverview;

// Null for a name that is not a command.
const char* commandHelp(const std::string& command);
