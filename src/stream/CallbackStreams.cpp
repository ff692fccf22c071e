#include "stream/CallbackStreams.h"

#include "log/LogBase.h"

namespace quorvan {

// The caller's functions may be C++ that throws: an exception is their failure, and never
// unwinds through the component (or out of a C caller's call).
bool CallbackSource::readPiece(unsigned char* buf, uint32_t n, uint32_t& got, LogBase& log) {
    got = 0;
    int64_t r = -1;
    try {
        if (m_read) r = m_read(m_context, buf, n);
    } catch (...) {
        r = -1;
    }
    if (r < 0 || r > static_cast<int64_t>(n)) {
        log.logError("The caller's read function reported an error.");
        return false;
    }
    got = static_cast<uint32_t>(r);
    return true;
}

bool CallbackOutput::writePiece(const unsigned char* p, size_t n, uint64_t& wrote, LogBase& log) {
    wrote = 0;
    int rc = 1;
    try {
        if (m_write) rc = m_write(m_context, p, n);
    } catch (...) {
        rc = 1;
    }
    if (rc != 0) {
        log.logError("The caller's write function reported an error.");
        return false;
    }
    wrote = n;
    return true;
}

}  // namespace quorvan
