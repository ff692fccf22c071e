#include "platform/OsError.h"

#include <cerrno>
#include <cstring>

namespace quorvan {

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
// The errno behind the code made last on this thread: its text is the reason, since several
// errno values share one code (EISDIR and EACCES are both 5).
thread_local uint32_t t_notedCode = 0;
thread_local int t_notedErrno = 0;

}  // namespace

void noteErrno(uint32_t code, int err) {
    t_notedCode = code;
    t_notedErrno = err;
}

int notedErrno() {
    return t_notedErrno;
}

uint32_t win32FromErrno(int err) {
    if (err == 0) return 0;
    uint32_t code = 31;  // "A device attached to the system is not functioning": generic failure
    for (const auto& p : kPairs) {
        if (p.err == err) {
            code = p.win32;
            break;
        }
    }
    noteErrno(code, err);
    return code;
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
    if (code != 0 && code == t_notedCode && t_notedErrno != 0) {
        char buf[256];
        const char* msg = strerror_r(t_notedErrno, buf, sizeof buf);
        out = msg ? msg : "";
        if (!out.empty()) return true;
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

}  // namespace quorvan
