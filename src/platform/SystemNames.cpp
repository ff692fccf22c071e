/*
 * Answers name questions without any name service: the host name comes from the system call, users
 * and groups from a line-by-line scan of the local account files. Both scans split a line at its
 * colons in place and stop at the first match. Only the host name is kept between calls; the
 * account files are reopened each time.
 */
#include "platform/SystemNames.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quorvan {

const char* computerName() {
    // Set once, on the first call, and never changed, so the returned pointer stays valid for
    // later callers.
    static const std::string name = [] {
        char buf[256] = {};
        // The last zero byte is held back, so a truncated name still ends.
        if (gethostname(buf, sizeof buf - 1) == 0) return std::string(buf);
        return std::string("Win32");  // what the log has always shown for an unreadable name
    }();
    return name.c_str();
}

bool accountFileIdOf(bool group, const std::string& name, uint64_t& id) {
    if (name.empty()) return false;
    std::FILE* f = std::fopen(group ? "/etc/group" : "/etc/passwd", "re");
    if (!f) return false;
    // name:password:id:... one a line; a line longer than the buffer is skipped.
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
        if (!std::strchr(line, '\n')) {
            // Drains the rest, or its tail would be parsed as a new entry.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            continue;
        }
        const char* c1 = std::strchr(line, ':');
        const char* c2 = c1 ? std::strchr(c1 + 1, ':') : nullptr;
        // Compares the whole field: "bob" does not match "bobby:x:1001:".
        if (!c2 || name.compare(0, std::string::npos, line, static_cast<size_t>(c1 - line)) != 0)
            continue;
        char* end = nullptr;
        const unsigned long long v = std::strtoull(c2 + 1, &end, 10);
        // At least one digit, ending right at the colon: "1000:" passes, "12x:" and an empty field
        // don't.
        if (end != c2 + 1 && *end == ':') {
            id = v;
            found = true;
        }
    }
    std::fclose(f);
    return found;
}

std::string passwdFileUserName() {
    const std::string uid = std::to_string(geteuid());
    if (std::FILE* f = std::fopen("/etc/passwd", "re")) {
        // name:password:uid:... one account a line; a line longer than the buffer is skipped.
        char line[4096];
        std::string found;
        while (found.empty() && std::fgets(line, sizeof line, f)) {
            const char* end = std::strchr(line, '\n');
            if (!end) {
                int c;
                while ((c = std::fgetc(f)) != EOF && c != '\n') {
                }
                continue;
            }
            const char* c1 = std::strchr(line, ':');
            const char* c2 = c1 ? std::strchr(c1 + 1, ':') : nullptr;
            const char* c3 = c2 ? std::strchr(c2 + 1, ':') : nullptr;
            // An empty name is passed over, since an empty result means not found.
            if (c3 && c1 > line &&
                uid.compare(0, std::string::npos, c2 + 1, static_cast<size_t>(c3 - c2 - 1)) == 0)
                found.assign(line, static_cast<size_t>(c1 - line));
        }
        std::fclose(f);
        if (!found.empty()) return found;
    }
    return uid;
}

}  // namespace quorvan
