// The data of a sparse tar entry put back where it belongs: the archive stores only the regions
// of the file that hold data, one after another, with a map of where each goes (offset and
// length). This Output takes that stored data and writes each region at its offset in the file
// below it, in the map's order; the holes between stay unwritten, and the caller gives the file
// its whole length at the end. The map comes with the header (old GNU 'S' entries, PAX 0.0 and
// 0.1), or at the start of the data itself (PAX 1.0: decimal numbers a line, padded to 512).
// A map that does not add up is read as bsdtar reads it, so the entries after it are never lost:
// regions out of order or overlapping are written where they say (a later one over an earlier),
// stored bytes past the regions are read past, and region bytes past the file's length are cut
// off there; problem() says what did not add up. One entry; one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/Output.h"

namespace quorvan {

struct SparseRegion {
    uint64_t offset = 0;
    uint64_t length = 0;
};

class SparseOutput : public Output {
  public:
    // More regions than this are refused (a map is held in memory).
    static constexpr uint64_t kMaxRegions = 1u << 20;

    // file receives the regions; storedSize is the entry's size in the archive (with the map,
    // when it is in the data).
    SparseOutput(Output& file, std::vector<SparseRegion> map, bool mapInData, uint64_t realSize,
                 uint64_t storedSize);

    // A map given with the header, for dataSize stored bytes: false (logged) when it cannot be
    // followed at all (too many regions, a size past 2^63). The caller checks it before it makes
    // the file; a map in the data is checked here once it has been read.
    static bool checkRegions(const std::vector<SparseRegion>& map, uint64_t realSize,
                             uint64_t dataSize, LogBase& log);
    // After complete(): why the entry's data did not fit its map in a way that lost bytes (data
    // past the file's length, or too little to fill the regions), or null. Stored bytes beyond
    // the regions lose nothing of the file and are only a line in the log.
    const char* problem() const;
    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
                        LogBase& log) override;
    // After the last byte: every region was filled.
    bool complete(LogBase& log) const;

  private:
    // checkRegions of the map read from the data.
    bool checkMap(LogBase& log);
    // Reads the map at the front of the data and skips its padding; false on a malformed map.
    bool takeMapText(const unsigned char*& data, uint32_t& n, LogBase& log);
    bool mapFault(LogBase& log, const char* why);

    Output& m_file;
    std::vector<SparseRegion> m_map;
    bool m_mapInData;
    uint64_t m_realSize;
    uint64_t m_storedSize;
    // While the map is read from the data: the number being read, the lines so far, the count
    // of regions the first line gave, and (once known) the map's bytes with their padding.
    uint64_t m_number = 0;
    uint32_t m_digits = 0;
    uint64_t m_lines = 0;
    uint64_t m_count = 0;
    bool m_mapDone = false;
    uint64_t m_mapArea = 0;
    uint64_t m_consumed = 0;  // stored bytes taken so far
    size_t m_region = 0;
    uint64_t m_inRegion = 0;  // bytes of the current region written
    bool m_failed = false;
    bool m_pastEnd = false;  // region bytes past the file's length were cut off
    bool m_extra = false;    // stored bytes past the last region were read past
    uint64_t m_regionBytes = 0;
    uint64_t m_nextWrite = UINT64_MAX;  // where the file's position is after the last write
};

}  // namespace quorvan
