#include "fs/FdOutput.h"

#include <cerrno>
#include <cstring>

#include "platform/OsFile.h"
#include "stream/LogBase.h"

FdOutput::FdOutput(int fd) : m_fd(fd), m_buf(new unsigned char[kBlock]) {
    m_kind = 2;
}

void FdOutput::noteStart() {
    m_started = true;
    int64_t size = 0, offset = 0;
    if (!qvos::regularFileState(m_fd, size, offset, m_append)) return;
    // An append descriptor writes at the end whatever its offset says.
    const int64_t at = m_append ? size : offset;
    if (at >= 0 && at == size) m_cutBackTo = at;
}

bool FdOutput::resetOutput(LogBase& log) {
    (void)log;
    if (m_broken) return false;
    if (m_written != 0) {
        // Refused, what is held back still belongs to the output and goes out with the rest.
        if (m_cutBackTo < 0) return false;
        if (!qvos::truncateFd(m_fd, m_cutBackTo)) return false;
        if (!m_append && !qvos::seekFd(m_fd, m_cutBackTo)) return false;
        m_written = 0;
    }
    m_used = 0;
    return true;
}

bool FdOutput::writeAll(const unsigned char* p, size_t n, LogBase& log) {
    if (n && !m_started) noteStart();
    uint64_t wrote = 0;
    int err = 0;
    const bool ok = qvos::writeFd(m_fd, p, n, wrote, err);
    m_written += wrote;
    if (!ok) {
        m_errno = err;
        log.logError("Failed to write to the output.");
        log.logData("error", std::strerror(m_errno));
        m_broken = true;
        return false;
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
        m_used = 0;
        return writeAll(m_buf.get(), held, log) && writeAll(data, n, log);
    }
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
