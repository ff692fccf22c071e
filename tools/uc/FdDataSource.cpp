/*
 * Serves each request from one buffered block and refills it only when m_pos has caught up with
 * m_have, so a request never spans two blocks and can come back short. A zero-byte read sets m_eof
 * for good. What is still buffered is served before the end is reported.
 */
#include "FdDataSource.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/OsError.h"
#include "stream/LogBase.h"

FdDataSource::FdDataSource(int fd) : m_fd(fd), m_buf(new unsigned char[kBlock]) { m_kind = 2; }

bool FdDataSource::readSourcePM(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead,
                                bool& endOfData, ProgressMonitor* pm, LogBase& log) {
    (void)pm;
    numRead = 0;
    endOfData = false;
    if (!buf || maxBytes == 0) return false;
    if (m_pos >= m_have && !m_eof) {
        m_pos = m_have = 0;
        // Fill the whole block (a pipe delivers in pieces) so every request but the last is full.
        while (m_have < kBlock) {
            const ssize_t n = ::read(m_fd, m_buf.get() + m_have, kBlock - m_have);
            if (n < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                log.logError("Failed to read from the input.");
                log.logData("error", std::strerror(err));
                qvos::setLastError(qvos::win32FromErrno(err));
                return false;
            }
            if (n == 0) {
                m_eof = true;
                break;
            }
            m_have += static_cast<uint32_t>(n);
        }
    }
    const uint32_t left = m_have - m_pos;
    const uint32_t n = left < maxBytes ? left : maxBytes;
    if (n) std::memcpy(buf, m_buf.get() + m_pos, n);
    m_pos += n;
    numRead = n;
    // An input of exactly 262144 bytes fills the block before read() can return 0, so its last
    // bytes go out with endOfData false; the next request succeeds with numRead 0 and endOfData
    // true.
    endOfData = m_eof && m_pos >= m_have;
    return true;
}
