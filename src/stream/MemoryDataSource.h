// Reads a caller's memory block, which must outlive the source (it is not copied).
#pragma once

#include "stream/DataSource.h"

namespace quorvan {

// Serves a caller's memory block as a data source through one cursor, m_pos, counted from the
// start of the block. The end test, the bytes left and the position are all worked out from that
// cursor and m_length, so moving it changes all three at once. A source built without a block has
// length 0 and is at its end from the start.
class MemoryDataSource : public DataSource {
  public:
    MemoryDataSource() { m_kind = 1; }
    // Delegates first so that m_kind is set on this path too.
    MemoryDataSource(const void* data, uint64_t n) : MemoryDataSource() {
        initializeMemSource(data, n);
    }

    void initializeMemSource(const void* data, uint64_t n);

    void releaseSource() override;
    bool readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& endOfData,
                        ProgressMonitor* pm, LogBase& log) override;
    bool endOfStream() override { return m_pos >= m_length; }
    int64_t bytesLeftHint() override { return static_cast<int64_t>(m_length - m_pos); }
    bool seekSource64(int64_t pos, LogBase& log) override;
    bool skipSource64(int64_t distance, LogBase& log) override;
    int64_t getSourcePosition64() override { return static_cast<int64_t>(m_pos); }
    bool rewindDataSource() override {
        m_pos = 0;
        return true;
    }
    bool scanForSignature32(uint32_t signature, LogBase& log) override;
    bool nextSourcePosition(uint64_t& pos) override {
        pos = m_pos;
        return true;
    }
    // Being const, it cannot move m_pos, so sequential reading goes on where it was.
    bool readSourceAt(uint64_t pos, unsigned char* buf, uint32_t n, uint32_t& got) const override;
    bool discardBytes64(int64_t count, ProgressMonitor* pm, LogBase& log) override;
    const unsigned char* lendSourceImpl(uint32_t maxBytes, uint32_t& numRead,
                                        bool& endOfData) override;

  private:
    const unsigned char* m_data = nullptr;
    uint64_t m_length = 0;
    uint64_t m_pos = 0;
};

}  // namespace quorvan
