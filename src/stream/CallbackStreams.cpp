#include "stream/CallbackStreams.h"

#include "stream/LogBase.h"

bool CallbackSource::readPiece(unsigned char* buf, uint32_t n, uint32_t& got, LogBase& log) {
    got = 0;
    const int64_t r = m_read ? m_read(m_context, buf, n) : -1;
    if (r < 0 || r > static_cast<int64_t>(n)) {
        log.logError("The caller's read function reported an error.");
        return false;
    }
    got = static_cast<uint32_t>(r);
    return true;
}

bool CallbackOutput::writePiece(const unsigned char* p, size_t n, uint64_t& wrote, LogBase& log) {
    wrote = 0;
    if (!m_write || m_write(m_context, p, n) != 0) {
        log.logError("The caller's write function reported an error.");
        return false;
    }
    wrote = n;
    return true;
}
