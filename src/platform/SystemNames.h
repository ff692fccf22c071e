// The account name of the process and the machine's name, read once per process and cached
// (thread-safe). The user name is empty when it cannot be read, the machine's name "Win32".
#pragma once

#include <cstdint>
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

// The id of the user (or, with group, the group) of that name here; false when unknown.
// Through the name services, in a file of its own (AccountIds.cpp), for the same reason as
// processUserName: a static program supplies accountFileIdOf in its place.
bool accountIdOf(bool group, const std::string& name, uint64_t& id);
// The same from the local account files (/etc/passwd, /etc/group) alone.
bool accountFileIdOf(bool group, const std::string& name, uint64_t& id);

}  // namespace quorvan
