// An Output over a file descriptor (stdout, a pipe, a file). Small writes collect in a large
// buffer that goes out in one system call; flushOutput() pushes it out (the component calls it
// before it reports success). Does not own the descriptor.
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
    bool flushOutput(LogBase& log) override;
    // Possible while nothing has reached the descriptor yet, or on a regular file that ended
    // where this sink began writing (it is cut back to that size). Bytes the file held before
    // are never cut: an append descriptor, or one opened without truncation in the middle of a
    // file, refuses.
    bool resetOutput(LogBase& log) override;
    // The OS error of the write that failed (0 when none did).
    int writeErrno() const { return m_errno; }

  private:
    bool writeAll(const unsigned char* p, size_t n, LogBase& log);
    // Notes, before the first byte reaches the descriptor, whether it can later be cut back.
    void noteStart();

    int m_fd;
    std::unique_ptr<unsigned char[]> m_buf;
    uint32_t m_used = 0;
    uint64_t m_written = 0;
    bool m_broken = false;
    int m_errno = 0;
    bool m_started = false;
    // Where writing began, when the file ended there (so cutting back loses nothing); else -1.
    int64_t m_cutBackTo = -1;
    bool m_append = false;
};
