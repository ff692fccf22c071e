/*
 * Looks up the effective user's name once and keeps it in a static string.
 */
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/SystemNames.h"

namespace quorvan {

const char* processUserName() {
    static const std::string name = [] {
        std::vector<char> buf(16384);
        passwd pw{};
        passwd* result = nullptr;
        // pw_name points into buf, so it is copied before buf goes.
        if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
            result->pw_name)
            return std::string(result->pw_name);
        return std::string();
    }();
    return name.c_str();
}

}  // namespace quorvan
