// A DataSource over something read forward in pieces (a descriptor, a caller's read callback):
// it reads large blocks and serves the codec's small requests from its buffer, so the number of
// reads stays low whatever block size the codec asks for. A request of a whole block or more,
// with nothing held, is read straight into the caller's buffer (and the block is then not kept
// for a rewind).
//
// Going back: a reader may step back within the block it was last served from (the inflater
// returns what follows the deflate data). Starting again from the first byte works when the
// implementation can restart its input (a seekable file), or else as long as the first block is
// still in the buffer, which covers a .Z attempt that fails at its header.
#pragma once

#include <memory>

#include "stream/DataSource.h"

namespace quorvan {

class BlockSource : public DataSource {
  public:
    static constexpr uint32_t kBlock = 256 * 1024;

    BlockSource();

    bool readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& endOfData,
                        ProgressMonitor* pm, LogBase& log) override;
    bool endOfStream() override;
    bool skipSource64(int64_t distance, LogBase& log) override;
    bool rewindDataSource() override;

  protected:
    // Bytes read from the input but not yet handed out.
    uint32_t heldUnread() const { return m_have - m_pos; }
    // One read of up to n bytes: got 0 at the end. False for an error, which it logs.
    virtual bool readPiece(unsigned char* buf, uint32_t n, uint32_t& got, LogBase& log) = 0;
    // Puts the input back to its first byte; false when it cannot.
    virtual bool restartInput() { return false; }

  private:
    bool fill(LogBase& log);
    // Reads want bytes into buf unless the input ends first (m_eof); false on an error.
    bool readFull(unsigned char* buf, uint32_t want, uint32_t& got, LogBase& log);

    std::unique_ptr<unsigned char[]> m_buf;
    uint32_t m_have = 0;
    uint32_t m_pos = 0;
    bool m_eof = false;
    uint64_t m_fills = 0;  // blocks read so far
};

}  // namespace quorvan
