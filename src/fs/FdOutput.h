// An Output over a file descriptor (stdout, a pipe, a file), written in large blocks (see
// BlockOutput). Does not own the descriptor.
#pragma once

#include "stream/BlockOutput.h"

namespace quorvan {

class FdOutput : public BlockOutput {
  public:
    explicit FdOutput(int fd);

    // The OS error of the write that failed (0 when none did).
    int writeErrno() const { return m_errno; }

  protected:
    bool writePiece(const unsigned char* p, size_t n, uint64_t& wrote, LogBase& log) override;
    // Notes whether the file ended where writing begins, so it can later be cut back.
    void beforeFirstWrite() override;
    // Only a regular file that ended where this sink began writing is cut back (to that size):
    // bytes the file held before are never cut, so an append descriptor, or one opened without
    // truncation in the middle of a file, refuses.
    bool cutBack() override;

  private:
    int m_fd;
    int m_errno = 0;
    // Where writing began, when the file ended there (so cutting back loses nothing); else -1.
    int64_t m_cutBackTo = -1;
    bool m_append = false;
};

}  // namespace quorvan
