/*
 * Works on the entries of a directory through an open descriptor and the *at system calls, so a
 * name is looked up in the directory held and not along a path that may have changed since.
 * Creators return descriptors the caller must close. File, hard link and symbolic link creation
 * share clearPlace, which removes a non-directory and refuses a directory; linking falls back to a
 * byte copy. Most failures pass through fail, which both yields the code and records it as the
 * thread's last error.
 */
#include "platform/DirTree.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/FileSystem.h"
#include "platform/OsError.h"

namespace quorvan {

namespace qvos {

namespace {

// ELOOP gets its code here without win32FromErrno, so no errno is noted for it; messageText then
// finds its text through the table, which pairs ELOOP with 1921.
uint32_t fail(int err) {
    const uint32_t code = err == ELOOP ? kLinkInTheWay : win32FromErrno(err);
    setLastError(code);
    return code;
}

// Removes what is at name unless it is a directory; true when the place is free.
bool clearPlace(int dirFd, const std::string& name, uint32_t& error) {
    // The name itself is examined, so a link to a directory counts as a link and is removed, while
    // its target stays.
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        error = fail(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = fail(EISDIR);
        return false;
    }
    // ENOENT means someone else removed the entry after the look above; the place is free, which
    // is all that is wanted.
    if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
        error = fail(errno);
        return false;
    }
    return true;
}

// The fallback of linkFileIn. The copy is a new file with mode 0600 less the umask; the source's
// permission bits and times are not carried over.
bool copyFileIn(int srcDir, const std::string& srcName, int dstDir, const std::string& dstName,
                uint32_t& error) {
    const int in = ::openat(srcDir, srcName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        error = fail(errno);
        return false;
    }
    const int out = createFileIn(dstDir, dstName, 0600, false, error);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = fail(errno);
            ok = false;
        }
        if (r <= 0) break;
        // A write may take less than it was given: of 65536 bytes read, one that takes 40000
        // leaves done at 40000, and the next offers the other 25536 from there.
        for (ssize_t done = 0; done < r && ok;) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(r - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A write of zero bytes sets no errno and makes no progress; it is reported as a
                // full disk so that the loop ends.
                error = fail(w < 0 ? errno : ENOSPC);
                ok = false;
            } else {
                done += w;
            }
        }
        if (!ok) break;
    }
    ::close(in);
    // Some file systems report a failed write only at close. An error met earlier is kept, since
    // it is the first cause.
    if (::close(out) != 0 && ok) {
        error = fail(errno);
        ok = false;
    }
    return ok;
}

}  // namespace

int openDirectory(const std::string& path, uint32_t& error) {
    error = 0;
    const std::string os = osPath(path);
    // An empty path means the current directory, which open would otherwise refuse with ENOENT.
    const int fd = ::open(os.empty() ? "." : os.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = codeForPath(errno, os);
        setLastError(error);
    }
    return fd;
}

// Opens first and makes the directory only on ENOENT, so an existing one costs a single call. The
// second open uses the same flags, so with follow false a link put there in between is refused
// too.
int openChildDirectory(int dirFd, const std::string& name, bool create, bool follow, bool& created,
                       uint32_t& error) {
    error = 0;
    created = false;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    int fd = ::openat(dirFd, name.c_str(), flags);
    if (fd < 0 && errno == ENOENT && create) {
        // EEXIST here means the name is taken after all, by another process or by a dangling link;
        // created stays false and the second open decides.
        if (::mkdirat(dirFd, name.c_str(), 0777) == 0)
            created = true;
        else if (errno != EEXIST) {
            error = fail(errno);
            return -1;
        }
        fd = ::openat(dirFd, name.c_str(), flags);
    }
    if (fd < 0) {
        // Kept before fstatat below can overwrite errno.
        const int err = errno;
        // O_DIRECTORY with O_NOFOLLOW names a link ENOTDIR on some systems: tell them apart.
        struct stat st {};
        if (!follow && ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            error = fail(ELOOP);
        else
            error = fail(err);
    }
    return fd;
}

// Reports no error code: -1 only tells the caller to walk the path itself. An empty or absolute
// path is turned away before the kernel is asked.
int openDirectoryBeneath(int dirFd, const std::string& relPath) {
#ifdef SYS_openat2
    // Cleared once the kernel (or a sandbox) turns the call down: the walk does the work then.
    static std::atomic<bool> available{true};
    // Relaxed order is enough, because the flag guards no other data: a thread that still sees
    // true merely makes one more refused call.
    if (!available.load(std::memory_order_relaxed) || relPath.empty() || relPath[0] == '/')
        return -1;
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    // EAGAIN: a rename raced the lookup; a few tries, then the walk.
    for (int tries = 0; tries < 4; ++tries) {
        const long fd = ::syscall(SYS_openat2, dirFd, relPath.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == EINTR || errno == EAGAIN) continue;
        // These answers concern the call itself, so later calls skip it. ENOENT or ELOOP concern
        // this path alone and leave the flag set.
        if (errno == ENOSYS || errno == EPERM || errno == E2BIG)
            available.store(false, std::memory_order_relaxed);
        return -1;
    }
    return -1;
#else
    (void)dirFd;
    (void)relPath;
    return -1;
#endif
}

// With follow set, a link to a directory is kept and used, but a dangling one is replaced: the
// open gives ENOENT, mkdirat EEXIST, the second open ENOENT again, and then the link is removed
// and a directory made.
int replaceWithDirectory(int dirFd, const std::string& name, bool follow, uint32_t& error) {
    bool created = false;
    const int fd = openChildDirectory(dirFd, name, true, follow, created, error);
    if (fd >= 0) return fd;
    struct stat st {};
    // A directory that is there but cannot be opened is never removed; the error of the first
    // attempt stands.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
        return -1;
    const uint32_t first = error;
    if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
        error = first;
        setLastError(first);
        return -1;
    }
    // The place was just cleared, so a link found there now is a newcomer and is not followed,
    // whatever the caller allowed.
    return openChildDirectory(dirFd, name, true, false, created, error);
}

int createFileIn(int dirFd, const std::string& name, uint32_t mode, bool exact, uint32_t& error) {
    error = 0;
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // The descriptor writes whatever the bits say (a read-only entry too), so the file has its
    // mode from the start: one call, and never more open to others than the archive asked.
    // Most places are free: try first, and clear the place only when something is there.
    const mode_t bits = static_cast<mode_t>(mode & 0777);
    // O_EXCL makes the call succeed only for a file it creates itself, so nothing already there is
    // opened. If the name is taken again after the clearing, that is a failure, not another round.
    int fd = ::openat(dirFd, name.c_str(), kFlags, bits);
    if (fd < 0 && errno == EEXIST) {
        if (!clearPlace(dirFd, name, error)) return -1;
        fd = ::openat(dirFd, name.c_str(), kFlags, bits);
    }
    if (fd < 0) {
        error = fail(errno);
        return -1;
    }
    // The umask has cut the bits at creation: 0664 under a umask of 022 became 0644. fchmod
    // ignores the mask and restores 0664; if it fails, the new file is removed again.
    if (exact && ::fchmod(fd, bits) != 0) {
        error = fail(errno);
        ::close(fd);
        ::unlinkat(dirFd, name.c_str(), 0);
        return -1;
    }
    return fd;
}

bool linkFileIn(int srcDir, const std::string& srcName, int dstDir, const std::string& dstName,
                uint32_t& error) {
    error = 0;
    // The same descriptor and name need no look at the disk.
    if (srcDir == dstDir && srcName == dstName) return true;
    FileIdentity src, dst;
    // Two descriptors may hold one directory, so the names alone don't settle it. Without this
    // test clearPlace could remove the very file that is to be linked.
    if (fileIdentityIn(srcDir, srcName, src) && fileIdentityIn(dstDir, dstName, dst) &&
        src.device == dst.device && src.inode == dst.inode)
        return true;
    if (!clearPlace(dstDir, dstName, error)) return false;
    if (::linkat(srcDir, srcName.c_str(), dstDir, dstName.c_str(), 0) == 0) return true;
    // These mean that no link can be made here: unsupported or not permitted, across file systems,
    // or the file's link count is full. Any other error would hit a copy as well or needs
    // reporting.
    if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != ENOTSUP) {
        error = fail(errno);
        return false;
    }
    return copyFileIn(srcDir, srcName, dstDir, dstName, error);
}

bool setTimesIn(int dirFd, const std::string& name, int64_t accessed, int64_t modified,
                uint32_t& error) {
    error = 0;
    // The nanoseconds stay zero; utimensat takes the access time first, then the modification
    // time.
    struct timespec times[2] = {};
    times[0].tv_sec = static_cast<time_t>(accessed);
    times[1].tv_sec = static_cast<time_t>(modified);
    if (::utimensat(dirFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) return true;
    error = fail(errno);
    return false;
}

// The mode is passed on unmasked, so set-ID and sticky bits get through, unlike in createFileIn,
// which keeps only 0777.
bool setModeIn(int dirFd, const std::string& name, uint32_t mode, uint32_t& error) {
    error = 0;
    if (::fchmodat(dirFd, name.c_str(), static_cast<mode_t>(mode), AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    // A link there: the C library refuses to change it rather than follow it.
    error = fail(errno == ENOTSUP || errno == EOPNOTSUPP ? ELOOP : errno);
    return false;
}

bool newFileOwnerIn(int dirFd, uint64_t& uid, uint64_t& gid) {
    struct stat st {};
    if (::fstat(dirFd, &st) != 0) return false;
    uid = ::geteuid();
    gid = (st.st_mode & S_ISGID) ? st.st_gid : ::getegid();
    return true;
}

// An id of all ones leaves that owner or group as it is, by the rule of chown. A change of owner
// can clear the set-ID bits, so it belongs before setModeIn.
bool setOwnerIn(int dirFd, const std::string& name, uint64_t uid, uint64_t gid, uint32_t& error) {
    error = 0;
    if (::fchownat(dirFd, name.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid),
                   AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    error = fail(errno);
    return false;
}

// A plain query: on failure it records no error and leaves out untouched.
bool fileIdentityIn(int dirFd, const std::string& name, FileIdentity& out) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    out.emptyRegular = S_ISREG(st.st_mode) && st.st_size == 0;
    return true;
}

bool makeSymlinkIn(int dirFd, const std::string& name, const std::string& text, int64_t modified,
                   uint32_t& error) {
    error = 0;
    if (!clearPlace(dirFd, name, error)) return false;
    // The text is stored as given; its target need not exist.
    if (::symlinkat(text.c_str(), dirFd, name.c_str()) != 0) {
        error = fail(errno);
        return false;
    }
    // A file system without link times is no reason to fail the link.
    uint32_t ignored = 0;
    setTimesIn(dirFd, name, modified, modified, ignored);
    return true;
}

uint32_t fileCreationMask() {
    // Linux reports the mask in /proc; elsewhere it can only be read by setting it.
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        // The value is octal text: "0022" is read as 022, which is 18 in decimal.
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return mask & 0777;
    }
    // umask returns the mask it replaces, so a placeholder is set and the old value put back at
    // once.
    const mode_t old = ::umask(022);
    ::umask(old);
    return static_cast<uint32_t>(old) & 0777;
}

bool isSuperUser() {
    // The effective user counts, so a program running set-user-ID root answers true.
    return ::geteuid() == 0;
}

}  // namespace qvos

}  // namespace quorvan
