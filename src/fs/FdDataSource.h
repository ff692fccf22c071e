// A DataSource over a file descriptor (stdin, a pipe, a file), read in large blocks (see
// BlockSource). On a seekable descriptor a rewind goes back to where the descriptor was when
// the source was made. Does not own the descriptor.
#pragma once

#include "stream/BlockSource.h"

namespace quorvan {

class FdDataSource : public BlockSource {
  public:
    explicit FdDataSource(int fd);

    // The OS error of the read that failed (0 when none did).
    int readErrno() const { return m_errno; }

    // On a regular file: its bytes by file offset.
    bool nextSourcePosition(uint64_t& pos) override;
    bool readSourceAt(uint64_t pos, unsigned char* buf, uint32_t n, uint32_t& got) const override;
    int64_t bytesLeftHint() override;

  protected:
    bool readPiece(unsigned char* buf, uint32_t n, uint32_t& got, LogBase& log) override;
    bool restartInput() override;

  private:
    int m_fd;
    int m_errno = 0;
    // Where the descriptor was at the start (-1: not seekable).
    int64_t m_startOffset = -1;
    int64_t m_size = -1;  // a regular file's size when the source was made
};

}  // namespace quorvan
