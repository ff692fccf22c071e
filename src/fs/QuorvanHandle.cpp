/*
 * Keeps one file descriptor, with -1 standing for closed, and passes each operation to the qvos
 * layer. Reads, writes and seeks share the descriptor's file position, so their order matters: a
 * read or write goes on where the last operation ended. Failures come back as false or -1, and the
 * log pointer may be null throughout. Ownership enters through adopt or takeHandle, and both close
 * the file held before.
 */
#include "fs/QuorvanHandle.h"

#include "log/LogBase.h"
#include "log/LogContextExitor.h"
#include "platform/OsFile.h"

namespace quorvan {

QuorvanHandle::~QuorvanHandle() {
    closeHandle();
}

// Also runs on a handle that is already closed, from the destructor for example, so closeFile must
// accept -1. Resetting m_fd keeps a second close from hitting a number the OS has since given to
// another file.
void QuorvanHandle::closeHandle() {
    qvos::closeFile(m_fd);
    m_fd = -1;
}

bool QuorvanHandle::closeHandleChecked(LogBase* log) {
    uint32_t error = 0;
    const bool ok = qvos::closeFileChecked(m_fd, error);
    // Forgotten even when the close failed; the descriptor is not tried again.
    m_fd = -1;
    if (!ok && log) log->logWindowsError(error);
    return ok;
}

void QuorvanHandle::takeHandle(QuorvanHandle& other) {
    // Without this test, taking from itself would close the file and lose it.
    if (&other == this) return;
    closeHandle();
    m_fd = other.m_fd;
    // Otherwise both objects would close the same descriptor.
    other.m_fd = -1;
}

// fd must not be the descriptor already held, because that one is closed first.
void QuorvanHandle::adopt(int fd) {
    closeHandle();
    m_fd = fd;
}

bool QuorvanHandle::setPointerToEnd(LogBase* log) {
    if (m_fd < 0) return false;
    uint32_t error = 0;
    // The third argument picks the origin of the offset: 2 the end, 1 the current position, 0 the
    // start of the file.
    if (qvos::seekFile(m_fd, 0, 2, error) >= 0) return true;
    if (log) {
        log->logError("Failed to SetFilePointer to end of file.");
        log->logWindowsError(error);
    }
    return false;
}

int64_t QuorvanHandle::getPosition64(LogBase* log) {
    if (m_fd < 0) return -1;
    uint32_t error = 0;
    // A relative seek by 0 moves nothing and returns the position. A closed handle also gives -1,
    // but without a log line.
    const int64_t pos = qvos::seekFile(m_fd, 0, 1, error);
    if (pos < 0 && log) {
        log->logError("Failed to get file position (2)");
        log->logWindowsError(error);
    }
    return pos;
}

bool QuorvanHandle::setPosition64(int64_t position, LogBase* log) {
    if (m_fd < 0) return false;
    uint32_t error = 0;
    if (qvos::seekFile(m_fd, position, 0, error) >= 0) return true;
    if (log) {
        log->logWindowsError(error);
        log->logDataHex("WindowsErrorCode", error);
        log->logError("Failed to SetFilePointer to absolute file position");
        log->logDataInt64("position", position);
    }
    return false;
}

bool QuorvanHandle::movePosition64(int64_t delta, LogBase* log) {
    if (m_fd < 0) return false;
    uint32_t error = 0;
    if (qvos::seekFile(m_fd, delta, 1, error) >= 0) return true;
    if (log) {
        log->logError("Failed to SetFilePointer to relative file position");
        log->logWindowsError(error);
        log->logDataInt64("position", delta);
    }
    return false;
}

// Repeats until count bytes have arrived or the file ends. A read that stops exactly at the last
// byte leaves endOfFile false; the next one sets it with numRead 0. A count of 0 succeeds even on
// a closed handle.
bool QuorvanHandle::readBytes(void* buf, uint32_t count, uint32_t& numRead, bool& endOfFile,
                              LogBase* log) {
    numRead = 0;
    endOfFile = false;
    if (!buf) {
        if (log) log->logError("NULL buf pointer.");
        return false;
    }
    auto* p = static_cast<unsigned char*>(buf);
    while (numRead < count) {
        if (m_fd < 0) {
            if (log) log->logError("No file is open.");
            return false;
        }
        // A count of 150,000 is asked for as 65,536, 65,536 and 18,928 bytes, if each read is
        // filled.
        const uint32_t want = count - numRead < 65536 ? count - numRead : 65536;
        uint32_t got = 0, error = 0;
        if (!qvos::readFile(m_fd, p + numRead, want, got, error)) {
            // Error 38 is treated as the end of the file, not as a failure, and numRead keeps the
            // bytes read before it.
            if (error == 38) {
                endOfFile = true;
                return true;
            }
            if (log) log->logWindowsError(error);
            return false;
        }
        if (got == 0) {
            endOfFile = true;
            return true;
        }
        numRead += got;
    }
    return true;
}

bool QuorvanHandle::writeBytes64(const void* data, uint64_t count, uint64_t* numWritten,
                                 LogBase* log) {
    if (m_fd < 0) {
        if (log) log->logError("Failed to write because file is not open.");
        return false;
    }
    // Set only after the open check, so on a closed handle the caller's variable is left
    // untouched.
    if (numWritten) *numWritten = 0;
    const auto* p = static_cast<const unsigned char*>(data);
    uint64_t done = 0;
    while (done < count) {
        // 25,000,000 bytes go out as two chunks of 10,000,000 and one of 5,000,000.
        const uint64_t chunk = count - done < 10000000 ? count - done : 10000000;
        uint64_t wrote = 0;
        uint32_t error = 0;
        // The OS layer loops over short writes; a chunk fails only with an error.
        if (!qvos::writeFile(m_fd, p + done, chunk, wrote, error)) {
            // Bytes of the failed chunk that did get written are counted, so numWritten is right
            // on failure too.
            done += wrote;
            if (numWritten) *numWritten = done;
            if (log) {
                LogContextExitor ctx(*log, "WriteFileError");
                log->logWindowsError(error);
                log->logDataHex("WindowsErrorCode", error);
            }
            return false;
        }
        done += wrote;
        if (numWritten) *numWritten = done;
    }
    return true;
}

int64_t QuorvanHandle::getFileSize64(LogBase* log) {
    if (m_fd < 0) return -1;
    uint32_t error = 0;
    const int64_t size = qvos::fileSize(m_fd, error);
    if (size < 0 && log) {
        log->logWindowsError(error);
        log->logError("Failed to get file size (64)");
    }
    return size;
}

// Does no seek; to write on at the new end, call setPointerToEnd afterwards.
bool QuorvanHandle::truncateTo(int64_t size, LogBase* log) {
    if (m_fd < 0) return false;
    uint32_t error = 0;
    if (qvos::truncateFile(m_fd, size, error)) return true;
    if (log) log->logWindowsError(error);
    return false;
}

bool QuorvanHandle::getFileTimes(TimeValue& created, TimeValue& accessed, TimeValue& modified) {
    if (m_fd < 0) return false;
    // Read into locals first, so the caller's three values change only on success.
    int64_t c = 0, a = 0, m = 0;
    if (!qvos::fileTimes(m_fd, c, a, m)) return false;
    created.setUnixTime(c);
    accessed.setUnixTime(a);
    modified.setUnixTime(m);
    return true;
}

bool QuorvanHandle::setFileTime(const TimeValue& t, LogBase* log) {
    if (m_fd < 0) {
        if (log) log->logError("Cannot set file time because file is not open.");
        return false;
    }
    uint32_t error = 0;
    // The same stamp is passed twice, for last access and last modification.
    if (qvos::setFileTimes(m_fd, t.getUnixTime(), t.getUnixTime(), error)) return true;
    if (log) log->logWindowsError(error);
    return false;
}

// The OS error is dropped; the caller learns only that it failed.
bool QuorvanHandle::setOwner(uint64_t uid, uint64_t gid) {
    uint32_t error = 0;
    return m_fd >= 0 && qvos::setFileOwner(m_fd, uid, gid, error);
}

bool setFileTimeByPath(const char* utf8Path, const TimeValue& t, LogBase* log) {
    uint32_t error = 0;
    if (qvos::setPathTimes(utf8Path ? utf8Path : "", t.getUnixTime(), t.getUnixTime(), error))
        return true;
    if (log) log->logWindowsError(error);
    return false;
}

}  // namespace quorvan
