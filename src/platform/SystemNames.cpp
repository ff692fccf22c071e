#include "platform/SystemNames.h"

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

const char* processUserName() {
    static const std::string name = [] {
        std::vector<char> buf(16384);
        passwd pw{};
        passwd* result = nullptr;
        if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
            result->pw_name)
            return std::string(result->pw_name);
        return std::string();
    }();
    return name.c_str();
}

const char* computerName() {
    static const std::string name = [] {
        char buf[256] = {};
        if (gethostname(buf, sizeof buf - 1) == 0) return std::string(buf);
        return std::string("Win32");  // what the log has always shown for an unreadable name
    }();
    return name.c_str();
}
