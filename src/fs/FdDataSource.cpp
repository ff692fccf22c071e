#include "fs/FdDataSource.h"

#include <cstring>

#include "platform/OsFile.h"
#include "stream/LogBase.h"

namespace quorvan {

FdDataSource::FdDataSource(int fd) : m_fd(fd) {
    int64_t size = 0, offset = 0;
    bool append = false;
    if (qvos::regularFileState(fd, size, offset, append)) m_startOffset = offset;
}

bool FdDataSource::readPiece(unsigned char* buf, uint32_t n, uint32_t& got, LogBase& log) {
    int err = 0;
    if (qvos::readFd(m_fd, buf, n, got, err)) return true;
    m_errno = err;
    log.logError("Failed to read from the input.");
    log.logData("error", std::strerror(m_errno));
    return false;
}

bool FdDataSource::restartInput() {
    return m_startOffset >= 0 && qvos::seekFd(m_fd, m_startOffset);
}

}  // namespace quorvan
