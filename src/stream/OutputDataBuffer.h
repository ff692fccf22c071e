// Writes into a caller-owned DataBuffer, starting after its current content.
#pragma once

#include <cstdint>

#include "stream/Output.h"

namespace quorvan {

class OutputDataBuffer : public Output {
  public:
    explicit OutputDataBuffer(DataBuffer* target);

    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
                        LogBase& log) override;
    bool seekToEnd(LogBase& log) override;
    bool setOutputPosition64(int64_t pos, LogBase& log) override;
    int64_t getOutputPosition64() override;
    bool resetOutput(LogBase& log) override;
    // At most this many bytes may be written (0: no limit); a write past it fails with its own
    // line and leaves what was written before.
    void setLimit(uint64_t maxBytes) { m_limit = maxBytes; }

  private:
    DataBuffer* m_target;
    uint32_t m_start;
    uint32_t m_index;
    bool m_allocFailed = false;
    uint64_t m_limit = 0;
};

}  // namespace quorvan
