// Open files on POSIX, as QuorvanHandle needs them: descriptors opened with
// close-on-exec, an advisory exclusive lock standing for "no sharing" (a second exclusive opener
// gets the sharing violation, 32), reads and writes that retry EINTR (writes also loop over short
// writes), 64-bit positions, sizes and time stamps. Paths with '\' (or '/') between components.
// Errors are the Win32-numbered codes of OsError.h. Thread-safe; no state.
#pragma once

#include <cstdint>
#include <string>

namespace quorvan {

namespace qvos {

struct OpenMode {
    bool read = false;
    bool write = false;
    bool create = false;     // create a missing file
    bool truncate = false;   // empty it (after the lock is held)
    bool exclusive = false;  // lock out other exclusive openers
    bool directory = false;  // a directory may be opened (for its times); else it is refused
};

// A descriptor, or -1 with the error set.
int openFile(const std::string& path, const OpenMode& mode, uint32_t& error);
void closeFile(int fd);
// The advisory lock every writer takes on what it writes (none when another holds it).
void lockForWriting(int fd);
// Closes and says whether the OS took it without an error (a file system may report a failed
// write only here).
bool closeFileChecked(int fd, uint32_t& error);
// One read of up to n bytes (0 at the end of the file).
bool readFile(int fd, void* buf, uint32_t n, uint32_t& got, uint32_t& error);
// All n bytes; wrote tells how many went out before a failure.
bool writeFile(int fd, const void* data, uint64_t n, uint64_t& wrote, uint32_t& error);
// whence: 0 from the start, 1 from the current position, 2 from the end. The new position, or -1.
int64_t seekFile(int fd, int64_t offset, int whence, uint32_t& error);
int64_t fileSize(int fd, uint32_t& error);
bool truncateFile(int fd, int64_t size, uint32_t& error);
// Seconds since the Unix epoch: birth time where the file system keeps it (else the status
// change time), last access, last modification.
bool fileTimes(int fd, int64_t& created, int64_t& accessed, int64_t& modified);
bool setFileTimes(int fd, int64_t accessed, int64_t modified, uint32_t& error);
bool setFileOwner(int fd, uint64_t uid, uint64_t gid, uint32_t& error);
bool setPathTimes(const std::string& path, int64_t accessed, int64_t modified, uint32_t& error);
void sleepMilliseconds(uint32_t ms);

// Descriptors the caller owns (stdin, stdout, pipes), with errno kept as it is for messages that
// name the OS's reason. readFd: one read, EINTR retried; writeFd: all n bytes or an error.
bool readFd(int fd, void* buf, uint32_t n, uint32_t& got, int& err);
bool writeFd(int fd, const void* data, uint64_t n, uint64_t& wrote, int& err);
// Whether fd is a regular file, and then its size, the current offset and whether it appends.
bool regularFileState(int fd, int64_t& size, int64_t& offset, bool& append);
// A pipe's buffer made as large as an unprivileged process may make it (1 MiB by default,
// /proc/sys/fs/pipe-max-size), from the 64 KiB it starts with: a writer whose reader takes its
// time then goes on with its work instead of waiting at every 64 KiB. Nothing for anything
// but a pipe, or where the system refuses.
void widenPipe(int fd);
// All n bytes at an absolute offset of a regular file, fewer only at its end, without moving fd:
// for several threads at once. EINTR retried; false on an error.
bool readFdAt(int fd, void* buf, uint32_t n, int64_t offset, uint32_t& got);
// fd's current offset; -1 when it has none (a pipe).
int64_t currentOffset(int fd);
// Moves fd to an absolute offset; cuts it to size.
bool seekFd(int fd, int64_t offset);
bool truncateFd(int fd, int64_t size);

// The whole of path replaced by the n bytes (created when missing). False with the error.
bool replaceFileContent(const std::string& path, const void* data, uint64_t n, uint32_t& error);
// The n bytes added at the end of path (created when missing), in one write, as a debug log
// line needs to stay whole between processes. False with the errno-style error in error.
bool appendToFile(const std::string& path, const void* data, uint64_t n, uint32_t& error);

}  // namespace qvos

}  // namespace quorvan
