// The tool is linked fully static where it can be: a short call is mostly process start-up, and
// a static program starts in about half the time. The C library's name services do not belong in
// a static program (they need the shared library of the very version it was built with), so the
// tool reads the user's name, and the ids of an archive's owner names, from the account files:
// these definitions of processUserName and accountIdOf keep the library's own
// (platform/UserName.cpp and AccountIds.cpp, through the name services) out of the link. An
// account that only a directory service knows shows as its user id (an owner as the archived id).
#include <string>

#include "platform/SystemNames.h"

namespace quorvan {

const char* processUserName() {
    static const std::string name = passwdFileUserName();
    return name.c_str();
}

// An archive's owner names, for untarz as root, from the account files as well.
bool accountIdOf(bool group, const std::string& name, uint64_t& id) {
    return accountFileIdOf(group, name, id);
}

}  // namespace quorvan
