/*
 * Writes blocks to a descriptor, having noted before the first one whether the output can later be
 * cut back to its starting length.
 */
#include "fs/FdOutput.h"

#include <cstring>

#include "log/LogBase.h"
#include "platform/OsFile.h"

namespace quorvan {

FdOutput::FdOutput(int fd) : m_fd(fd) {}

void FdOutput::beforeFirstWrite() {
    int64_t size = 0, offset = 0;
    if (!qvos::regularFileState(m_fd, size, offset, m_append)) {
        qvos::widenPipe(m_fd);
        return;
    }
    // An append descriptor writes at the end whatever its offset says.
    const int64_t at = m_append ? size : offset;
    // With 500 bytes in the file, offset 500 allows a cut back to 500; offset 200 leaves -1.
    if (at >= 0 && at == size) m_cutBackTo = at;
}

bool FdOutput::cutBack() {
    if (m_cutBackTo < 0) return false;
    if (!qvos::truncateFd(m_fd, m_cutBackTo)) return false;
    // Truncating does not move the offset, so without the seek the next write would leave a hole.
    return m_append || qvos::seekFd(m_fd, m_cutBackTo);
}

bool FdOutput::writePiece(const unsigned char* p, size_t n, uint64_t& wrote, LogBase& log) {
    int err = 0;
    if (qvos::writeFd(m_fd, p, n, wrote, err)) return true;
    m_errno = err;
    log.logError("Failed to write to the output.");
    log.logData("error", std::strerror(m_errno));
    return false;
}

}  // namespace quorvan
