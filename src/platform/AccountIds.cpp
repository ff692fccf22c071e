/*
 * Looks up the numeric id of a user or group name in the system's account database; id is left
 * untouched on failure.
 */
#include <grp.h>
#include <pwd.h>

#include <string>
#include <vector>

#include "platform/SystemNames.h"

namespace quorvan {

bool accountIdOf(bool group, const std::string& name, uint64_t& id) {
    if (name.empty()) return false;
    std::vector<char> buf(16384);
    if (group) {
        struct group gr {};
        struct group* found = nullptr;
        // A return of 0 with found still null means there is no such name; that and an error both
        // give false.
        if (getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &found) != 0 || !found)
            return false;
        id = found->gr_gid;
        return true;
    }
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
    id = found->pw_uid;
    return true;
}

}  // namespace quorvan
