#include "platform/OsError.h"

#include <cerrno>
#include <cstring>

namespace qvos {
namespace {

struct ErrnoPair {
    int err;
    uint32_t win32;
};

// errno values and the Win32 numbers the logic tests for them. Order matters only for the reverse
// lookup: the first pair naming a Win32 code gives its message.
constexpr ErrnoPair kPairs[] = {
    {ENOENT, 2},  {ENOTDIR, 3},      {EMFILE, 4},         {EACCES, 5},      {EPERM, 5},
    {EROFS, 19},  {EBADF, 6},        {ENOMEM, 8},         {EINVAL, 87},     {EIO, 1117},
    {EBUSY, 170}, {EWOULDBLOCK, 32}, {EXDEV, 17},         {ENOSPC, 112},    {EEXIST, 183},
    {EISDIR, 5},  {ENXIO, 21},       {ENAMETOOLONG, 206}, {ENOTEMPTY, 145}, {EPIPE, 109},
    {EFBIG, 223}, {ESPIPE, 25},      {ELOOP, 1921},
};

thread_local uint32_t t_last = 0;
thread_local bool t_lastSet = false;

}  // namespace

uint32_t win32FromErrno(int err) {
    if (err == 0) return 0;
    for (const auto& p : kPairs)
        if (p.err == err) return p.win32;
    return 31;  // "A device attached to the system is not functioning": generic failure
}

uint32_t lastError() {
    if (t_lastSet) {
        t_lastSet = false;
        return t_last;
    }
    return win32FromErrno(errno);
}

void setLastError(uint32_t code) {
    t_last = code;
    t_lastSet = true;
}

bool messageText(uint32_t code, std::string& out) {
    if (code == 38) {  // end of file has no errno of its own
        out = "Reached the end of the file.";
        return true;
    }
    for (const auto& p : kPairs) {
        if (p.win32 == code) {
            char buf[256];
            const char* msg = strerror_r(p.err, buf, sizeof buf);
            out = msg ? msg : "";
            return !out.empty();
        }
    }
    return false;
}

}  // namespace qvos
