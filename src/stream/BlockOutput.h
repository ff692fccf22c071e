// An Output over something written forward (a descriptor, a caller's write callback): small
// writes collect in a large buffer that goes out in one piece, large ones go straight through.
// flushOutput() pushes out what is held (the component calls it before it reports success).
// Once a write fails the sink stays failed.
#pragma once

#include <memory>

#include "stream/Output.h"

namespace quorvan {

class BlockOutput : public Output {
  public:
    static constexpr uint32_t kBlock = 256 * 1024;
    static constexpr uint32_t kDirect = 32 * 1024;

    BlockOutput();

    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
                        LogBase& log) override;
    int64_t getOutputPosition64() override { return static_cast<int64_t>(m_written + m_used); }
    bool flushOutput(LogBase& log) override;
    // Possible while nothing has gone out yet, or when the implementation can take back what
    // did (cutBack).
    bool resetOutput(LogBase& log) override;

  protected:
    // All n bytes out; wrote tells how many went before a failure, which it logs.
    virtual bool writePiece(const unsigned char* p, size_t n, uint64_t& wrote, LogBase& log) = 0;
    // Called once, before the first byte goes out.
    virtual void beforeFirstWrite() {}
    // Takes back everything written so far; false when it cannot.
    virtual bool cutBack() { return false; }

  private:
    bool writeAll(const unsigned char* p, size_t n, LogBase& log);

    std::unique_ptr<unsigned char[]> m_buf;
    uint32_t m_used = 0;
    uint64_t m_written = 0;
    bool m_broken = false;
    bool m_started = false;
};

}  // namespace quorvan
