/*
 * Puts POSIX file calls behind Win32-numbered error codes. Calls that take a path convert it with
 * osPath and get their code from codeForPath, which can tell a missing file from a missing
 * directory; calls on a descriptor use win32FromErrno. readFd and writeFd do the actual transfer
 * and hand back errno, and readFile and writeFile translate it. Replacing a file's content runs in
 * a fixed order: prepare a place, write, close, commit.
 */
#include "platform/OsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/OutputPlace.h"

namespace quorvan {

namespace qvos {

namespace {

uint32_t fail(int err, const std::string& os) {
    const uint32_t code = codeForPath(err, os);
    setLastError(code);
    return code;
}

}  // namespace

// The steps run in the order open, directory check, lock, truncate, and a failure at any of them
// closes the descriptor. The caller owns the one returned.
int openFile(const std::string& path, const OpenMode& mode, uint32_t& error) {
    error = 0;
    const std::string os = osPath(path);
    // With neither read nor write asked for, the file is opened for reading.
    int flags = O_CLOEXEC | (mode.read && mode.write ? O_RDWR : mode.write ? O_WRONLY : O_RDONLY);
    if (mode.create) flags |= O_CREAT;
    const int fd = ::open(os.c_str(), flags, 0666);
    if (fd < 0) {
        error = fail(errno, os);
        return -1;
    }
    // A directory opens for reading here, but it is no file to read.
    if (!mode.write && !mode.directory) {
        // A directory opened for writing is already refused by open, so only opens for reading
        // need this look.
        struct stat dirSt {};
        if (::fstat(fd, &dirSt) == 0 && S_ISDIR(dirSt.st_mode)) {
            ::close(fd);
            error = fail(EISDIR, os);
            return -1;
        }
    }
    // The lock is tried without waiting. It is advisory, so it holds off only those who also use
    // flock, and it goes when the open file is closed.
    if (mode.exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        // A lock held elsewhere gives 32, the Win32 sharing violation.
        error = err == EWOULDBLOCK ? 32 : win32FromErrno(err);
        setLastError(error);
        return -1;
    }
    // Emptied only once the lock is held, so a file another writer holds is never cut. Only a
    // regular file has a length to cut: a device, a pipe or a terminal is written as it is.
    struct stat st {};
    if (mode.truncate && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        error = fail(err, os);
        return -1;
    }
    return fd;
}

// Best effort: the answer is ignored, so writing goes on without the lock when another holds it.
void lockForWriting(int fd) {
    ::flock(fd, LOCK_EX | LOCK_NB);
}

// A negative descriptor is passed over, so the result of a failed open may be handed in.
void closeFile(int fd) {
    if (fd >= 0) ::close(fd);
}

// For written files, since some file systems report a lost write only at close. A negative
// descriptor counts as closed.
bool closeFileChecked(int fd, uint32_t& error) {
    error = 0;
    if (fd < 0) return true;
    // After close the descriptor is gone whatever it answered (EINTR included): never retried.
    if (::close(fd) == 0) return true;
    error = win32FromErrno(errno);
    setLastError(error);
    return false;
}

// One read, so got may be less than n before the end of the file; true with got 0 is the end.
// readFd has already recorded the thread's last error.
bool readFile(int fd, void* buf, uint32_t n, uint32_t& got, uint32_t& error) {
    int err = 0;
    const bool ok = readFd(fd, buf, n, got, err);
    error = ok ? 0 : win32FromErrno(err);
    return ok;
}

// On failure wrote still tells how many bytes went out before it.
bool writeFile(int fd, const void* data, uint64_t n, uint64_t& wrote, uint32_t& error) {
    int err = 0;
    const bool ok = writeFd(fd, data, n, wrote, err);
    error = ok ? 0 : win32FromErrno(err);
    return ok;
}

int64_t seekFile(int fd, int64_t offset, int whence, uint32_t& error) {
    error = 0;
    // Any whence other than 0 and 1 counts from the end.
    const int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    const off_t r = ::lseek(fd, static_cast<off_t>(offset), w);
    if (r < 0) {
        error = win32FromErrno(errno);
        setLastError(error);
        return -1;
    }
    return static_cast<int64_t>(r);
}

int64_t fileSize(int fd, uint32_t& error) {
    error = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = win32FromErrno(errno);
        setLastError(error);
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

// A size beyond the end lengthens the file with zero bytes. The descriptor's offset does not move.
bool truncateFile(int fd, int64_t size, uint32_t& error) {
    error = 0;
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        error = win32FromErrno(errno);
        setLastError(error);
        return false;
    }
    return true;
}

bool fileTimes(int fd, int64_t& created, int64_t& accessed, int64_t& modified) {
#if defined(STATX_BTIME)
    struct statx sx {};
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself. If the call fails, fstat
    // below answers, with the status change time as the creation time.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_ATIME | STATX_MTIME | STATX_CTIME,
                &sx) == 0) {
        // The mask says whether the file system supplied a birth time.
        created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
        accessed = sx.stx_atime.tv_sec;
        modified = sx.stx_mtime.tv_sec;
        return true;
    }
#endif
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    created = st.st_ctime;
    accessed = st.st_atime;
    modified = st.st_mtime;
    return true;
}

bool setFileTimes(int fd, int64_t accessed, int64_t modified, uint32_t& error) {
    error = 0;
    struct timespec ts[2] = {{static_cast<time_t>(accessed), 0},
                             {static_cast<time_t>(modified), 0}};
    if (::futimens(fd, ts) != 0) {
        error = win32FromErrno(errno);
        setLastError(error);
        return false;
    }
    return true;
}

bool setFileOwner(int fd, uint64_t uid, uint64_t gid, uint32_t& error) {
    error = 0;
    if (::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0) {
        error = win32FromErrno(errno);
        setLastError(error);
        return false;
    }
    return true;
}

// Follows a link at the path and changes its target, unlike setTimesIn, which changes the link
// itself.
bool setPathTimes(const std::string& path, int64_t accessed, int64_t modified, uint32_t& error) {
    error = 0;
    const std::string os = osPath(path);
    struct timespec ts[2] = {{static_cast<time_t>(accessed), 0},
                             {static_cast<time_t>(modified), 0}};
    if (::utimensat(AT_FDCWD, os.c_str(), ts, 0) != 0) {
        error = fail(errno, os);
        return false;
    }
    return true;
}

void sleepMilliseconds(uint32_t ms) {
    // The nanosecond part must stay below one second: 2500 ms become 2 s and 500000000 ns.
    struct timespec ts {
        static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000
    };
    // An interrupted sleep leaves the remaining time in ts, so the next round sleeps only the
    // rest.
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace qvos

namespace qvos {

bool replaceFileContent(const std::string& path, const void* data, uint64_t n, uint32_t& error) {
    // Written aside: a write or close that fails leaves the file that was there.
    const std::string os = osPath(path);
    OutputPlace place;
    int err = 0;
    if (!place.prepare(os, err, OutputPlace::Mode::AsNew)) {
        error = fail(err, os);
        return false;
    }
    int fd = place.takeDescriptor();
    // Here nothing is written aside: the path itself is opened and emptied, and that descriptor
    // takes the place of the one above.
    if (place.inPlace()) {
        OpenMode mode;
        mode.write = mode.create = mode.truncate = true;
        fd = openFile(path, mode, error);
        if (fd < 0) return false;
    }
    uint64_t wrote = 0;
    const bool ok = writeFile(fd, data, n, wrote, error);
    // Closed before the commit, so a write error that shows only at close still stops the new
    // content from taking over. A failed write keeps its own error.
    const bool closed = ::close(fd) == 0;
    if (ok && !closed) error = win32FromErrno(errno);
    if (!ok || !closed) return false;
    if (!place.commit(err)) {
        error = fail(err, os);
        return false;
    }
    return true;
}

// The error given is the plain errno, not a Win32 number. O_APPEND moves each write to the current
// end, even when others append too.
bool appendToFile(const std::string& path, const void* data, uint64_t n, uint32_t& error) {
    error = 0;
    const std::string os = osPath(path);
    const int fd = ::open(os.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = static_cast<uint32_t>(errno);
        return false;
    }
    uint64_t wrote = 0;
    uint32_t code = 0;
    const bool ok = writeFile(fd, data, n, wrote, code);
    // Saved before close can change it.
    const int err = errno;
    ::close(fd);
    if (!ok) error = static_cast<uint32_t>(err);
    return ok;
}

}  // namespace qvos

namespace qvos {

bool readFd(int fd, void* buf, uint32_t n, uint32_t& got, int& err) {
    got = 0;
    err = 0;
    for (;;) {
        const ssize_t r = ::read(fd, buf, n);
        // Zero bytes is the end of the file, a success with got 0.
        if (r >= 0) {
            got = static_cast<uint32_t>(r);
            return true;
        }
        if (errno != EINTR) {
            err = errno;
            setLastError(win32FromErrno(err));
            return false;
        }
    }
}

bool writeFd(int fd, const void* data, uint64_t n, uint64_t& wrote, int& err) {
    wrote = 0;
    err = 0;
    const auto* p = static_cast<const unsigned char*>(data);
    while (wrote < n) {
        const uint64_t left = n - wrote;
        // Linux moves a little under 2 GiB per call at most, so pieces are held to 1 GiB: 2.5 GiB
        // go out as 1, 1 and 0.5 when each write is taken whole.
        const ssize_t w = ::write(fd, p + wrote, left > (1u << 30) ? (1u << 30) : left);
        if (w < 0) {
            if (errno == EINTR) continue;
            err = errno;
            setLastError(win32FromErrno(err));
            return false;
        }
        wrote += static_cast<uint64_t>(w);
    }
    return true;
}

// False for anything but a regular file. The append flag matters beside the offset, because in
// append mode writes go to the end wherever the offset stands.
bool regularFileState(int fd, int64_t& size, int64_t& offset, bool& append) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<int64_t>(st.st_size);
    offset = static_cast<int64_t>(::lseek(fd, 0, SEEK_CUR));
    const int flags = ::fcntl(fd, F_GETFL);
    append = flags >= 0 && (flags & O_APPEND) != 0;
    return true;
}

void widenPipe(int fd) {
#ifdef F_SETPIPE_SZ
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    // Tries 1 MiB, 512, 256 and 128 KiB, and stops before 64 KiB, the usual capacity on Linux.
    // EPERM is the answer to a size above the user's limit, so a smaller one may still pass; other
    // errors end the attempt.
    for (int size = 1 << 20; size > (64 << 10); size >>= 1) {
        if (::fcntl(fd, F_SETPIPE_SZ, size) >= 0) return;
        if (errno != EPERM && errno != EBUSY) return;
    }
#else
    (void)fd;
#endif
}

// pread leaves the descriptor's offset alone. True with got below n means the file ended; on
// false, got counts the bytes read before the error, and no last error is recorded.
bool readFdAt(int fd, void* buf, uint32_t n, int64_t offset, uint32_t& got) {
    got = 0;
    auto* p = static_cast<unsigned char*>(buf);
    while (got < n) {
        const ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset) + got);
        if (r > 0) {
            got += static_cast<uint32_t>(r);
        } else if (r == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Gives -1 where there is no offset, as on a pipe.
int64_t currentOffset(int fd) {
    return static_cast<int64_t>(::lseek(fd, 0, SEEK_CUR));
}

bool seekFd(int fd, int64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

// Records no last error; errno is left as the call set it.
bool truncateFd(int fd, int64_t size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

}  // namespace qvos

}  // namespace quorvan
