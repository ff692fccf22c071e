// Writes into a caller-owned DataBuffer, starting after its current content.
#pragma once

#include "stream/Output.h"

class OutputDataBuffer : public Output {
  public:
    explicit OutputDataBuffer(DataBuffer* target);

    bool writeBytesPM(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
                      LogBase& log) override;
    bool seekToEnd(LogBase& log) override;
    bool setOutputPosition64(int64_t pos, LogBase& log) override;
    int64_t getOutputPosition64() override;
    bool resetOutput(LogBase& log) override;

  private:
    DataBuffer* m_target;
    uint32_t m_start;
    uint32_t m_index;
    bool m_allocFailed = false;
};
