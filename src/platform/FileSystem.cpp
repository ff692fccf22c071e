/*
 * Turns a path into the OS form, makes its stat, chmod, unlink or mkdir call, and reports a
 * failure as a Win32-numbered code. For the path calls, succeeded() sends errno through
 * codeForPath() and records the code for the thread with setLastError(). No state is kept between
 * calls, so what one stat reported may have changed by the next.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/OsError.h"

namespace quorvan {

namespace qvos {

uint32_t codeForPath(int err, const std::string& os) {
    if (err == ENOENT) {
        const size_t slash = os.find_last_of('/');
        // For "/a/b" the parent looked up is "/a". A bare name, or one directly under the root,
        // has a parent that is taken to exist, so it gives 2.
        if (slash != std::string::npos && slash > 0) {
            struct stat st {};
            const std::string parent = os.substr(0, slash);
            if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                noteErrno(3, ENOENT);
                return 3;
            }
        }
        noteErrno(2, ENOENT);
        return 2;
    }
    return win32FromErrno(err);
}

namespace {

// The result of a call that returns 0 on success: on failure error holds the Win32-numbered code.
bool succeeded(int rc, const std::string& os, uint32_t& error) {
    // The OS call runs as the argument rc, so errno is still its own here; it must be read before
    // another call can change it.
    if (rc == 0) return true;
    error = codeForPath(errno, os);
    setLastError(error);
    return false;
}

}  // namespace

std::string osPath(const std::string& path) {
    std::string os = path;
    for (char& c : os)
        if (c == '\\') c = '/';
    return os;
}

bool currentDirectory(std::string& out, uint32_t& error) {
    error = 0;
    // Sized to what the OS returns, growing as needed.
    std::vector<char> buf(256);
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            out.assign(buf.data());
            return true;
        }
        // Only a buffer that is too small is retried. The size doubles from 256 bytes up to 2 MiB,
        // and ERANGE at that size is returned as an error.
        if (errno != ERANGE || buf.size() > (1u << 20)) {
            error = win32FromErrno(errno);
            return false;
        }
        buf.resize(buf.size() * 2);
    }
}

bool getAttributes(const std::string& path, uint32_t& attributes, uint32_t& error) {
    attributes = 0xFFFFFFFFu;
    error = 0;
    const std::string os = osPath(path);
    struct stat st {};
    if (!succeeded(::stat(os.c_str(), &st), os, error)) return false;
    attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrNormal;
    // Only the owner's bit counts, not whether this process may write: a file of mode 0444 gives
    // 0x80 | 0x1 = 0x81.
    if (!(st.st_mode & S_IWUSR)) attributes |= kAttrReadOnly;
    return true;
}

bool statPath(const std::string& path, PathStatus& out, uint32_t& error) {
    out = PathStatus();
    error = 0;
    const std::string os = osPath(path);
    struct stat st {};
    if (!succeeded(::stat(os.c_str(), &st), os, error)) return false;
    out.kind = S_ISREG(st.st_mode)                          ? PathStatus::Regular
               : S_ISDIR(st.st_mode)                        ? PathStatus::Directory
               : S_ISFIFO(st.st_mode)                       ? PathStatus::Fifo
               : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? PathStatus::Device
                                                            : PathStatus::Other;
    out.size = static_cast<int64_t>(st.st_size);
    out.attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrNormal;
    if (!(st.st_mode & S_IWUSR)) out.attributes |= kAttrReadOnly;
    out.created = st.st_ctime;
    out.accessed = st.st_atime;
    out.modified = st.st_mtime;
#if defined(STATX_BTIME)
    struct statx sx {};
    // The mask is tested because statx can succeed without supplying a birth time; the status
    // change time set above then stays.
    if (::statx(AT_FDCWD, os.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        out.created = sx.stx_btime.tv_sec;
#endif
    return true;
}

bool setAttributes(const std::string& path, uint32_t attributes, uint32_t& error) {
    error = 0;
    const std::string os = osPath(path);
    struct stat st {};
    if (!succeeded(::stat(os.c_str(), &st), os, error)) return false;
    mode_t mode = st.st_mode & 07777;
    if (attributes & kAttrReadOnly)
        mode &= ~static_cast<mode_t>(S_IWUSR);
    else
        mode |= S_IWUSR;
    // With the read-only bit asked for, 0644 becomes 0444, while 0444 needs no call. Skipping it
    // lets a caller who does not own the file succeed when nothing has to change.
    if (mode == (st.st_mode & 07777)) return true;
    if (!succeeded(::chmod(os.c_str(), mode), os, error)) return false;
    return true;
}

bool removeFile(const std::string& path, uint32_t& error) {
    error = 0;
    const std::string os = osPath(path);
    // A symbolic link is itself removed and its target stays, whereas the stat and chmod calls
    // here follow links.
    if (!succeeded(::unlink(os.c_str()), os, error)) return false;
    return true;
}

bool makeDirectory(const std::string& path, uint32_t& error) {
    error = 0;
    const std::string os = osPath(path);
    if (!succeeded(::mkdir(os.c_str(), 0777), os, error)) return false;
    return true;
}

}  // namespace qvos

}  // namespace quorvan
