#include "stream/BlockSource.h"

#include <cstring>

#include "log/LogBase.h"
#include "log/LogNull.h"

namespace quorvan {

BlockSource::BlockSource() : m_buf(new unsigned char[kBlock]) {
    m_kind = 2;
}

bool BlockSource::readOnce(unsigned char* buf, uint32_t want, uint32_t& got, LogBase& log) {
    got = 0;
    if (!readPiece(buf, want, got, log)) return false;
    if (got == 0) m_eof = true;
    return true;
}

bool BlockSource::fill(LogBase& log) {
    if (m_fills == 1 && m_have < kBlock) {
        // The first block is kept whole for a rewind: what comes is added to it.
        uint32_t got = 0;
        if (!readOnce(m_buf.get() + m_have, kBlock - m_have, got, log)) return false;
        m_have += got;
        return true;
    }
    m_pos = m_have = 0;
    ++m_fills;
    return readOnce(m_buf.get(), kBlock, m_have, log);
}

bool BlockSource::endOfStream() {
    // Whether more will come is only known by trying.
    if (m_pos >= m_have && !m_eof) {
        LogNull quiet;
        if (!fill(quiet)) return true;
    }
    return m_eof && m_pos >= m_have;
}

bool BlockSource::skipSource64(int64_t distance, LogBase& log) {
    if (distance < 0) {
        if (static_cast<uint64_t>(-distance) > m_pos) return false;
        m_pos -= static_cast<uint32_t>(-distance);
        return true;
    }
    return DataSource::skipSource64(distance, log);
}

bool BlockSource::rewindDataSource() {
    if (restartInput()) {
        m_pos = m_have = 0;
        m_eof = false;
        m_fills = 0;
        return true;
    }
    if (m_fills > 1) return false;  // the first block has gone
    m_pos = 0;
    return true;
}

bool BlockSource::readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead,
                                 bool& endOfData, ProgressMonitor* pm, LogBase& log) {
    (void)pm;
    numRead = 0;
    endOfData = false;
    if (!buf || maxBytes == 0) return false;
    if (m_pos >= m_have && !m_eof && maxBytes >= kBlock && m_fills != 1) {
        // A large request with nothing held goes straight into the caller's buffer: copying it
        // through ours would only cost time. The first block is then not kept for a rewind.
        m_pos = m_have = 0;
        m_fills += 2;
        if (!readOnce(buf, maxBytes, numRead, log)) return false;
        endOfData = m_eof;
        return true;
    }
    if (m_pos >= m_have && !m_eof && !fill(log)) return false;
    const uint32_t left = m_have - m_pos;
    const uint32_t n = left < maxBytes ? left : maxBytes;
    if (n) std::memcpy(buf, m_buf.get() + m_pos, n);
    m_pos += n;
    numRead = n;
    endOfData = m_eof && m_pos >= m_have;
    return true;
}

}  // namespace quorvan
