/*
 * Collects small writes in m_buf and passes them to write() in order through writeAll, which
 * counts what the descriptor took. The first write calls noteStart, whose findings decide whether
 * resetOutput can undo output already written. A failed write sets m_broken, after which writes,
 * resets and flushes are refused.
 */
#include "FdOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/OsError.h"
#include "stream/LogBase.h"

FdOutput::FdOutput(int fd) : m_fd(fd), m_buf(new unsigned char[kBlock]) {
    m_kind = 2;
}

void FdOutput::noteStart() {
    m_started = true;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const int flags = ::fcntl(m_fd, F_GETFL);
    m_append = flags >= 0 && (flags & O_APPEND) != 0;
    // An append descriptor writes at the end whatever its offset says.
    const int64_t at = m_append ? static_cast<int64_t>(st.st_size) : ::lseek(m_fd, 0, SEEK_CUR);
    // Only a start at the end of the file is recorded: from offset 500 of a 500-byte file, cutting
    // back to 500 removes just this sink's bytes; from offset 100 it could not restore what was
    // overwritten.
    if (at >= 0 && at == static_cast<int64_t>(st.st_size)) m_cutBackTo = at;
}

bool FdOutput::resetOutput(LogBase& log) {
    (void)log;
    if (m_broken) return false;
    if (m_written != 0) {
        // Refused, what is held back still belongs to the output and goes out with the rest.
        if (m_cutBackTo < 0) return false;
        if (::ftruncate(m_fd, m_cutBackTo) != 0) return false;
        if (!m_append && ::lseek(m_fd, m_cutBackTo, SEEK_SET) != m_cutBackTo) return false;
        m_written = 0;
    }
    m_used = 0;
    return true;
}

bool FdOutput::writeAll(const unsigned char* p, size_t n, LogBase& log) {
    if (n && !m_started) noteStart();
    while (n > 0) {
        const ssize_t w = ::write(m_fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            m_errno = errno;
            log.logError("Failed to write to the output.");
            log.logData("error", std::strerror(m_errno));
            qvos::setLastError(qvos::win32FromErrno(m_errno));
            m_broken = true;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
        m_written += static_cast<uint64_t>(w);
    }
    return true;
}

bool FdOutput::writeBytesPM(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
                            LogBase& log) {
    (void)pm;
    if (m_broken) return false;
    // Large writes go straight out: copying them first would only cost cache.
    if (n >= kDirect) {
        const uint32_t held = m_used;
        // Held bytes precede data in the output, so they go first. m_used is cleared beforehand
        // because writeAll adds the same bytes to m_written, and the reported position is the sum
        // of both.
        m_used = 0;
        return writeAll(m_buf.get(), held, log) && writeAll(data, n, log);
    }
    // With 262000 bytes held, 200 more would pass 262144, so the held bytes go out and the 200
    // start at offset 0.
    if (m_used + n > kBlock) {
        const uint32_t held = m_used;
        m_used = 0;
        if (!writeAll(m_buf.get(), held, log)) return false;
    }
    std::memcpy(m_buf.get() + m_used, data, n);
    m_used += n;
    return true;
}

bool FdOutput::flushOutput(LogBase& log) {
    if (m_broken) return false;
    const uint32_t held = m_used;
    m_used = 0;
    if (writeAll(m_buf.get(), held, log)) return true;
    markFailed();
    return false;
}
