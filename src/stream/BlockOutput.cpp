/*
 * Gathers small writes in one block and sends large ones straight through. Both leave by writeAll,
 * which counts what went out and makes a failure lasting through m_broken, tested first by the
 * write, flush and reset calls. Held bytes go out only with a later write or flushOutput.
 */
#include "stream/BlockOutput.h"

#include <cstring>

namespace quorvan {

BlockOutput::BlockOutput() : m_buf(new unsigned char[kBlock]) {
    m_kind = 2;
}

bool BlockOutput::resetOutput(LogBase& log) {
    (void)log;
    if (m_broken) return false;
    if (m_written != 0) {
        // Refused, what is held back still belongs to the output and goes out with the rest.
        if (!cutBack()) return false;
        m_written = 0;
    }
    m_used = 0;
    return true;
}

bool BlockOutput::writeAll(const unsigned char* p, size_t n, LogBase& log) {
    if (n == 0) return true;
    if (!m_started) {
        m_started = true;
        beforeFirstWrite();
    }
    uint64_t wrote = 0;
    const bool ok = writePiece(p, n, wrote, log);
    // A failed piece may still have gone out in part, so its bytes count before the result is
    // tested.
    m_written += wrote;
    if (!ok) m_broken = true;
    return ok;
}

bool BlockOutput::writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
                                 LogBase& log) {
    (void)pm;
    if (m_broken) return false;
    // Large writes go straight out: copying them first would only cost cache.
    if (n >= kDirect) {
        const uint32_t held = m_used;
        m_used = 0;
        return writeAll(m_buf.get(), held, log) && writeAll(data, n, log);
    }
    // With 250000 bytes held, 20000 more would pass 262144: the held bytes go out first and the
    // new ones start the block.
    if (m_used + n > kBlock) {
        const uint32_t held = m_used;
        m_used = 0;
        if (!writeAll(m_buf.get(), held, log)) return false;
    }
    std::memcpy(m_buf.get() + m_used, data, n);
    m_used += n;
    return true;
}

bool BlockOutput::flushOutput(LogBase& log) {
    if (m_broken) return false;
    const uint32_t held = m_used;
    m_used = 0;
    if (writeAll(m_buf.get(), held, log)) return true;
    markFailed();
    return false;
}

}  // namespace quorvan
