#include "FdOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/OsError.h"
#include "stream/LogBase.h"

FdOutput::FdOutput(int fd) : m_fd(fd), m_buf(new unsigned char[kBlock]) {
    m_kind = 2;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) m_startOffset = ::lseek(fd, 0, SEEK_CUR);
}

bool FdOutput::resetOutput(LogBase& log) {
    (void)log;
    if (m_broken) return false;
    m_used = 0;
    if (m_written == 0) return true;
    if (m_startOffset < 0) return false;
    if (::ftruncate(m_fd, m_startOffset) != 0 ||
        ::lseek(m_fd, m_startOffset, SEEK_SET) != m_startOffset)
        return false;
    m_written = 0;
    return true;
}

bool FdOutput::writeAll(const unsigned char* p, size_t n, LogBase& log) {
    while (n > 0) {
        const ssize_t w = ::write(m_fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            log.logError("Failed to write to the output.");
            log.logData("error", std::strerror(err));
            qvos::setLastError(qvos::win32FromErrno(err));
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
    if (n >= kDirect) return flush(log) && writeAll(data, n, log);
    if (m_used + n > kBlock && !flush(log)) return false;
    std::memcpy(m_buf.get() + m_used, data, n);
    m_used += n;
    return true;
}

bool FdOutput::flush(LogBase& log) {
    if (m_broken) return false;
    const uint32_t n = m_used;
    m_used = 0;
    return writeAll(m_buf.get(), n, log);
}
