// An Output over a file descriptor (stdout, a pipe, a file). Small writes collect in a large
// buffer that goes out in one system call; flush() must be called, and checked, at the end.
// Does not own the descriptor.
#pragma once

#include <memory>

#include "stream/Output.h"

class FdOutput : public Output {
  public:
    static constexpr uint32_t kBlock = 256 * 1024;
    static constexpr uint32_t kDirect = 32 * 1024;

    explicit FdOutput(int fd);

    bool writeBytesPM(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
                      LogBase& log) override;
    int64_t getOutputPosition64() override { return static_cast<int64_t>(m_written + m_used); }
    bool flush(LogBase& log);
    // Possible while nothing has reached the descriptor yet, or on a regular file (truncated
    // back to where this sink started).
    bool resetOutput(LogBase& log) override;

  private:
    bool writeAll(const unsigned char* p, size_t n, LogBase& log);

    int m_fd;
    std::unique_ptr<unsigned char[]> m_buf;
    uint32_t m_used = 0;
    uint64_t m_written = 0;
    bool m_broken = false;
    int64_t m_startOffset = -1;
};
