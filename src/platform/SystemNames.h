// The account name of the process and the machine's name, read once per process and cached
// (thread-safe). The user name is empty when it cannot be read, the machine's name "Win32".
#pragma once

#include <string>

namespace quorvan {

// Through the system's name services (getpwuid_r). Defined in a file of its own, UserName.cpp:
// a program linked fully static supplies its own definition instead (see passwdFileUserName),
// since the name services in a static program need the shared C library of the very version it
// was built with.
const char* processUserName();
const char* computerName();

// The effective user's name as the local account file (/etc/passwd) gives it, with no name
// service involved; the user id in decimal when the file does not list it.
std::string passwdFileUserName();

}  // namespace quorvan
