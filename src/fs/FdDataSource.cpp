/*
 * Feeds a block reader from a descriptor and, when the constructor finds a regular file, also
 * answers position, size and rewind queries; otherwise both fields stay -1 and those queries
 * refuse.
 */
#include "fs/FdDataSource.h"

#include <cstdint>
#include <cstring>

#include "log/LogBase.h"
#include "platform/OsFile.h"

namespace quorvan {

FdDataSource::FdDataSource(int fd) : m_fd(fd) {
    int64_t size = 0, offset = 0;
    bool append = false;
    if (qvos::regularFileState(fd, size, offset, append)) {
        m_startOffset = offset;
        m_size = size;
    }
}

int64_t FdDataSource::bytesLeftHint() {
    uint64_t pos = 0;
    // The size dates from construction, so a position beyond it, as in a file that has grown,
    // gives -1 rather than a negative count.
    if (m_size < 0 || !nextSourcePosition(pos) || pos > static_cast<uint64_t>(m_size)) return -1;
    return m_size - static_cast<int64_t>(pos);
}

bool FdDataSource::readPiece(unsigned char* buf, uint32_t n, uint32_t& got, LogBase& log) {
    int err = 0;
    if (qvos::readFd(m_fd, buf, n, got, err)) return true;
    m_errno = err;
    log.logError("Failed to read from the input.");
    log.logData("error", std::strerror(m_errno));
    return false;
}

bool FdDataSource::nextSourcePosition(uint64_t& pos) {
    if (m_startOffset < 0) return false;
    const int64_t at = qvos::currentOffset(m_fd);
    // The descriptor runs ahead of the consumer by the held bytes: offset 1000 with 300 held means
    // position 700.
    if (at < heldUnread()) return false;
    pos = static_cast<uint64_t>(at - heldUnread());
    return true;
}

bool FdDataSource::readSourceAt(uint64_t pos, unsigned char* buf, uint32_t n, uint32_t& got) const {
    got = 0;
    return m_startOffset >= 0 && pos <= INT64_MAX &&
           qvos::readFdAt(m_fd, buf, n, static_cast<int64_t>(pos), got);
}

bool FdDataSource::restartInput() {
    return m_startOffset >= 0 && qvos::seekFd(m_fd, m_startOffset);
}

}  // namespace quorvan
