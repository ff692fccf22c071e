/*
 * Takes a sparse entry's stored bytes in pieces of any size and copies each region's share to its
 * offset in the file below. Where the map leads the data, takeMapText() eats it first and
 * checkMap() judges it; then the write loop walks m_map with m_region and m_inRegion, which carry
 * over between calls. m_consumed counts the stored bytes taken, map and padding included, and
 * complete() and then problem() judge the entry by it after the last write.
 */
#include "tar/SparseOutput.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "log/LogBase.h"

namespace quorvan {

SparseOutput::SparseOutput(Output& file, std::vector<SparseRegion> map, bool mapInData,
                           uint64_t realSize, uint64_t storedSize)
    : m_file(file),
      m_map(std::move(map)),
      m_mapInData(mapInData),
      m_realSize(realSize),
      m_storedSize(storedSize),
      m_mapDone(!mapInData) {
    // The sum stops at UINT64_MAX: a wrapped, small sum would make problem() take the regions for
    // filled.
    for (const SparseRegion& r : m_map)
        m_regionBytes += std::min(r.length, UINT64_MAX - m_regionBytes);
}

namespace {

bool fault(LogBase& log, const char* why) {
    log.logError("The sparse map of the entry does not add up.");
    log.logData("reason", why);
    return false;
}

}  // namespace

bool SparseOutput::mapFault(LogBase& log, const char* why) {
    m_failed = true;
    return fault(log, why);
}

bool SparseOutput::checkRegions(const std::vector<SparseRegion>& map, uint64_t realSize,
                                uint64_t dataSize, LogBase& log) {
    if (map.size() > kMaxRegions) return fault(log, "too many regions");
    if (realSize > static_cast<uint64_t>(INT64_MAX)) return fault(log, "a size past 2^63");
    // What only differs from a well-made map is followed, and said.
    uint64_t end = 0, total = 0;
    const char* odd = nullptr;
    for (const SparseRegion& r : map) {
        if (r.offset < end && !odd) odd = "regions out of order or overlapping";
        // The length is tested first so that realSize - r.length cannot wrap. With a size of 100,
        // offset 90 and length 20 give 90 > 80, a region past the end.
        if ((r.length > realSize || r.offset > realSize - r.length) && !odd)
            odd = "a region past the end of the file";
        end = r.offset + std::min(r.length, UINT64_MAX - r.offset);
        total += std::min(r.length, UINT64_MAX - total);
    }
    if (total != dataSize && !odd) odd = "the regions do not hold the stored data";
    if (odd) {
        log.logError(
            "Warning: the sparse map of the entry does not add up; read as bsdtar reads it.");
        log.logData("reason", odd);
        log.logDataInt64("regionBytes", static_cast<int64_t>(total));
        log.logDataInt64("storedBytes", static_cast<int64_t>(dataSize));
    }
    return true;
}

const char* SparseOutput::problem() const {
    if (m_pastEnd) return "its sparse data runs past the file's size; cut off there";
    // Region bytes against data bytes without the map: regions of 300 with 712 bytes taken, 512 of
    // them map, leave 200, so the map was not filled.
    if (m_regionBytes > m_consumed - m_mapArea)
        return "its stored data does not fill its sparse map";
    return nullptr;
}

bool SparseOutput::checkMap(LogBase& log) {
    m_regionBytes = 0;
    for (const SparseRegion& r : m_map)
        m_regionBytes += std::min(r.length, UINT64_MAX - m_regionBytes);
    // Only what follows the map can fill regions, so its area is taken off; takeMapText() has made
    // sure that it is no larger than m_storedSize.
    if (checkRegions(m_map, m_realSize, m_storedSize - m_mapArea, log)) return true;
    m_failed = true;
    return false;
}

bool SparseOutput::takeMapText(const unsigned char*& data, uint32_t& n, LogBase& log) {
    while (n > 0 && !m_mapDone) {
        const unsigned char c = *data++;
        --n;
        ++m_consumed;
        if (c >= '0' && c <= '9') {
            // Leaves space for any next digit, so the multiplication and addition below cannot
            // wrap.
            if (m_number > (UINT64_MAX - 9) / 10) return mapFault(log, "a number too large");
            m_number = m_number * 10 + (c - '0');
            ++m_digits;
            continue;
        }
        if (c != '\n' || m_digits == 0) return mapFault(log, "a malformed map in the data");
        if (m_lines == 0) {
            if (m_number > kMaxRegions) return mapFault(log, "too many regions");
            m_count = m_number;
            m_map.reserve(static_cast<size_t>(m_count));
        } else if (m_lines % 2 == 1) {
            m_map.push_back({m_number, 0});
        } else {
            m_map.back().length = m_number;
        }
        ++m_lines;
        m_number = 0;
        m_digits = 0;
        // One line for the count and two for each region: 3 regions end after 7 lines, and a count
        // of 0 ends the map at once.
        if (m_lines == 2 * m_count + 1) {
            m_mapDone = true;
            // Rounded up to whole 512-byte blocks: 530 bytes of text make an area of 1024.
            m_mapArea = (m_consumed + 511) / 512 * 512;
            if (m_mapArea > m_storedSize) return mapFault(log, "the map is longer than the entry");
            if (!checkMap(log)) return false;
        }
    }
    // The map's padding.
    const uint64_t pad = m_mapDone ? std::min<uint64_t>(n, m_mapArea - m_consumed) : 0;
    data += pad;
    n -= static_cast<uint32_t>(pad);
    m_consumed += pad;
    return true;
}

bool SparseOutput::writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                                  LogBase& log) {
    if (m_failed) return false;
    if (!m_mapDone || m_consumed < m_mapArea) {
        if (!takeMapText(data, n, log)) return false;
    }
    while (n > 0) {
        // A region done, or one of no bytes (they only mark the file's end), is stepped over.
        while (m_region < m_map.size() && m_inRegion == m_map[m_region].length) {
            ++m_region;
            m_inRegion = 0;
        }
        if (m_region == m_map.size()) {
            // Stored bytes no region takes: read past, as the archive's stream goes on.
            if (!m_extra) log.logError("Warning: stored sparse data past the last region skipped.");
            m_extra = true;
            m_consumed += n;
            return true;
        }
        const SparseRegion& r = m_map[m_region];
        const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(n, r.length - m_inRegion));
        // Only what falls inside the file's length is written.
        const uint64_t at = r.offset + m_inRegion;
        const uint64_t inside = at >= m_realSize ? 0 : std::min<uint64_t>(k, m_realSize - at);
        if (inside < k) m_pastEnd = true;
        if (inside > 0) {
            // A seek only where the region does not go on from the last write.
            if (at != m_nextWrite && !m_file.setOutputPosition64(static_cast<int64_t>(at), log))
                return false;
            if (!m_file.writeBytes(data, static_cast<uint32_t>(inside), nullptr, log)) return false;
            // Regions that touch thus go on without a seek. The initial UINT64_MAX matches no
            // offset inside the file, so the first write does seek, even to 0.
            m_nextWrite = at + inside;
        }
        // Moves on by k, not by inside: bytes cut off at the file's end still use up their region
        // and the stored data.
        data += k;
        n -= k;
        m_inRegion += k;
        m_consumed += k;
    }
    return true;
}

bool SparseOutput::complete(LogBase& log) const {
    if (m_failed) return false;
    if (!m_mapDone) {
        log.logError("The sparse map of the entry does not add up.");
        log.logData("reason", "the entry ends inside its map");
        return false;
    }
    // Compares byte counts only; regions left short are for problem() to report.
    return m_consumed == m_storedSize;
}

}  // namespace quorvan
