// A DataSource over a file descriptor (stdin, a pipe, a file). It reads the descriptor in large
// blocks and serves the codec's small requests from its buffer, so the system-call count stays
// low whatever block size the codec asks for. Does not own the descriptor.
//
// A request of a whole block or more, with nothing held, is read straight into the caller's
// buffer (and the block is then not kept for a rewind on a pipe).
//
// Going back: a reader may step back within the block it was last served from (the inflater
// returns what follows the deflate data). Starting again from the first byte works on a seekable
// file, and on a pipe as long as the first block is still in the buffer, which covers a .Z
// attempt that fails at its header.
#pragma once

#include <memory>

#include "stream/DataSource.h"

class FdDataSource : public DataSource {
  public:
    static constexpr uint32_t kBlock = 256 * 1024;

    explicit FdDataSource(int fd);

    bool readSourcePM(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& endOfData,
                      ProgressMonitor* pm, LogBase& log) override;
    bool endOfStream() override;
    bool skipSource64(int64_t distance, LogBase& log) override;
    bool rewindDataSource() override;
    // The OS error of the read that failed (0 when none did).
    int readErrno() const { return m_errno; }

  private:
    bool fill(LogBase& log);
    // Reads want bytes into buf unless the input ends first (m_eof); false on an error, logged.
    bool readFull(unsigned char* buf, uint32_t want, uint32_t& got, LogBase& log);

    int m_fd;
    int m_errno = 0;
    std::unique_ptr<unsigned char[]> m_buf;
    uint32_t m_have = 0;
    uint32_t m_pos = 0;
    bool m_eof = false;
    // Blocks read so far, and where the descriptor was at the start (-1: not seekable).
    uint64_t m_fills = 0;
    int64_t m_startOffset = -1;
};
