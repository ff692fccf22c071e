/*
 * Writes a byte stream into a DataBuffer at a movable position, m_index, which is an offset in the
 * whole buffer and not in this sink's part of it. A write first passes the limit, then makes sure
 * of the capacity, then overwrites or appends at m_index. Once a write hits the limit or runs out
 * of memory, m_allocFailed refuses further ones until resetOutput().
 */
#include "stream/OutputDataBuffer.h"

#include <cstring>

#include "log/LogBase.h"
#include "text/DataBuffer.h"

namespace quorvan {

OutputDataBuffer::OutputDataBuffer(DataBuffer* target)
    : m_target(target), m_start(target ? target->getSize() : 0), m_index(m_start) {
    m_kind = 1;
}

bool OutputDataBuffer::writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
                                      LogBase& log) {
    (void)pm;
    if (!data || n == 0) return true;
    if (m_allocFailed || !m_target) return false;
    if (m_limit && uint64_t{m_index} - m_start + n > m_limit) {
        // Up to the limit, then the failure.
        const uint64_t room =
            m_limit > uint64_t{m_index} - m_start ? m_limit - (m_index - m_start) : 0;
        // With a limit of 100, 90 bytes written and 20 coming, room is 10: the nested call stores
        // those 10, lands exactly on the limit and so does not come back here.
        if (room && !writeBytesImpl(data, static_cast<uint32_t>(room), pm, log)) return false;
        log.logError("The output would pass the memory output limit.");
        log.logDataInt64("memoryOutputLimit", static_cast<int64_t>(m_limit));
        m_allocFailed = true;
        return false;
    }
    const uint64_t need0 = static_cast<uint64_t>(m_index) + n + 8;
    if (m_target->getCapacity() < need0) {
        // Reserve half as much again so a stream of writes reallocates rarely.
        uint64_t need = need0 + need0 / 2;
        // Near the 32-bit ceiling the extra half is cut back, so a write that still fits is not
        // refused for its reserve.
        if (need > UINT32_MAX && need0 <= UINT32_MAX) need = UINT32_MAX;
        if (need > UINT32_MAX || !m_target->ensureCapacity(static_cast<uint32_t>(need))) {
            log.logError("Failed to allocate memory for output data buffer.");
            log.logDataInt64("ensureSz0", static_cast<int64_t>(need0));
            log.logDataInt64("ensureSz", static_cast<int64_t>(need));
            log.logDataInt64("m_idx", m_index);
            log.logDataInt64("size", n);
            m_allocFailed = true;
            return false;
        }
    }
    const uint32_t size = m_target->getSize();
    if (m_index < size) {
        // May run past the current size, as the capacity was secured above; the size is brought up
        // to date after the copy.
        std::memcpy(m_target->getData() + m_index, data, n);
    } else {
        // After a seek past the end the gap is filled with zeros: size 10 and position 15 give
        // five of them before the data.
        if (m_index > size && !m_target->appendCharN(0, m_index - size)) {
            m_allocFailed = true;
            return false;
        }
        if (!m_target->append(data, n)) {
            m_allocFailed = true;
            return false;
        }
    }
    m_index += n;
    if (m_index > m_target->getSize()) m_target->setSize(m_index);
    return true;
}

bool OutputDataBuffer::seekToEnd(LogBase& log) {
    (void)log;
    if (!m_target) return false;
    m_index = m_target->getSize();
    return true;
}

bool OutputDataBuffer::setOutputPosition64(int64_t pos, LogBase& log) {
    (void)log;
    if (m_allocFailed || pos < 0 || pos > static_cast<int64_t>(UINT32_MAX)) return false;
    m_index = static_cast<uint32_t>(pos);
    if (m_target && m_index >= m_target->getSize()) {
        if (m_index == UINT32_MAX || !m_target->ensureCapacity(m_index + 1)) return false;
    }
    return true;
}

int64_t OutputDataBuffer::getOutputPosition64() {
    return m_target ? m_index : 0;
}

bool OutputDataBuffer::resetOutput(LogBase& log) {
    (void)log;
    // Back to where this sink started: what the buffer held before it is the caller's and stays.
    m_index = m_start;
    m_allocFailed = false;
    if (m_target) m_target->setSize(m_start);
    return true;
}

}  // namespace quorvan
