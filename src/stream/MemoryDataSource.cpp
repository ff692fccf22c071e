/*
 * Serves a caller's memory block as a source, without copying or owning it, so the block must
 * outlive its use here. Reads are loans copied out, and both advance m_pos, which seeks and skips
 * keep between 0 and m_length. readSourceAt leaves m_pos alone, so it does not disturb the
 * sequential reads.
 */
#include "stream/MemoryDataSource.h"

#include <cstring>

namespace quorvan {

void MemoryDataSource::initializeMemSource(const void* data, uint64_t n) {
    m_data = static_cast<const unsigned char*>(data);
    // Null data gets length 0, which keeps the other methods from touching the pointer.
    m_length = data ? n : 0;
    m_pos = 0;
}

void MemoryDataSource::releaseSource() {
    m_data = nullptr;
    m_length = 0;
    m_pos = 0;
}

const unsigned char* MemoryDataSource::lendSourceImpl(uint32_t maxBytes, uint32_t& numRead,
                                                      bool& endOfData) {
    numRead = 0;
    endOfData = false;
    // A source with no memory lends nothing; readSource then says it ended.
    if (!m_data || m_length == 0 || maxBytes == 0) return nullptr;
    // With 10 bytes, position 7 and maxBytes 5, the loan is 3 bytes and endOfData is set at once.
    // At the end the pointer is non-null with numRead 0.
    const uint64_t left = m_pos < m_length ? m_length - m_pos : 0;
    numRead = left < maxBytes ? static_cast<uint32_t>(left) : maxBytes;
    const unsigned char* p = m_data + m_pos;
    m_pos += numRead;
    endOfData = m_pos >= m_length;
    return p;
}

bool MemoryDataSource::readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead,
                                      bool& endOfData, ProgressMonitor* pm, LogBase& log) {
    (void)pm;
    (void)log;
    numRead = 0;
    endOfData = false;
    if (!buf || maxBytes == 0) return false;
    // A read is a loan copied out.
    const unsigned char* p = lendSourceImpl(maxBytes, numRead, endOfData);
    if (numRead) std::memcpy(buf, p, numRead);
    // An empty source lends null with endOfData still false, so the end is set here.
    if (!p || numRead == 0) endOfData = true;
    return true;
}

bool MemoryDataSource::readSourceAt(uint64_t pos, unsigned char* buf, uint32_t n,
                                    uint32_t& got) const {
    const uint64_t left = pos < m_length ? m_length - pos : 0;
    got = left < n ? static_cast<uint32_t>(left) : n;
    if (got) std::memcpy(buf, m_data + pos, got);
    return true;
}

static uint64_t clampPos(int64_t v, uint64_t length) {
    // Tested before the cast, which would turn a negative position into a huge one and clamp it to
    // the end instead of the start.
    if (v < 0) return 0;
    return static_cast<uint64_t>(v) > length ? length : static_cast<uint64_t>(v);
}

bool MemoryDataSource::seekSource64(int64_t pos, LogBase& log) {
    (void)log;
    m_pos = clampPos(pos, m_length);
    return true;
}

bool MemoryDataSource::skipSource64(int64_t distance, LogBase& log) {
    (void)log;
    const int64_t cur = static_cast<int64_t>(m_pos);
    // Adding first could overflow the signed sum; such a skip lands at the end anyway.
    if (distance > 0 && distance > INT64_MAX - cur) {
        m_pos = m_length;
        return true;
    }
    m_pos = clampPos(cur + distance, m_length);
    return true;
}

bool MemoryDataSource::scanForSignature32(uint32_t signature, LogBase& log) {
    (void)log;
    // The signature's low byte comes first: 0x04030201 matches the bytes 01 02 03 04. A match
    // leaves the position just after it, a miss at the end of the data.
    unsigned char sig[4] = {
        static_cast<unsigned char>(signature), static_cast<unsigned char>(signature >> 8),
        static_cast<unsigned char>(signature >> 16), static_cast<unsigned char>(signature >> 24)};
    if (m_length >= 4) {
        for (uint64_t i = m_pos; i + 4 <= m_length; ++i) {
            if (std::memcmp(m_data + i, sig, 4) == 0) {
                m_pos = i + 4;
                return true;
            }
        }
    }
    m_pos = m_length;
    return false;
}

// Nothing needs reading to drop bytes in memory: the position moves, stopping at the end if count
// goes beyond it.
bool MemoryDataSource::discardBytes64(int64_t count, ProgressMonitor* pm, LogBase& log) {
    (void)pm;
    return skipSource64(count, log);
}

}  // namespace quorvan
