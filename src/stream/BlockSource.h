// A DataSource over something read forward in pieces (a descriptor, a caller's read callback):
// it reads into a large block and serves the codec's small requests from its buffer, so the
// number of reads stays low whatever block size the codec asks for. Each read hands out what
// arrived (a pipe's or a caller's piece), never waiting for a whole block, so a decoder can
// write out what it decoded as the input comes. A request of a whole block or more, with
// nothing held past the first block, is read straight into the caller's buffer.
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
    uint32_t readyBytes() override { return m_eof ? UINT32_MAX : heldUnread(); }
    // Bytes read from the input that nobody was handed (what follows where a reader stopped).
    uint32_t unreadHeld() const { return heldUnread(); }

  protected:
    // Bytes read from the input but not yet handed out.
    uint32_t heldUnread() const { return m_have - m_pos; }
    // One read of up to n bytes: got 0 at the end. False for an error, which it logs.
    virtual bool readPiece(unsigned char* buf, uint32_t n, uint32_t& got, LogBase& log) = 0;
    // Puts the input back to its first byte; false when it cannot.
    virtual bool restartInput() { return false; }

  private:
    // One read more into the block (the first block grows in place while it has room, so a
    // rewind still finds all of it); false on an error.
    bool fill(LogBase& log);
    // One read of up to want bytes into buf; m_eof when the input ended; false on an error.
    bool readOnce(unsigned char* buf, uint32_t want, uint32_t& got, LogBase& log);

    std::unique_ptr<unsigned char[]> m_buf;
    uint32_t m_have = 0;
    uint32_t m_pos = 0;
    bool m_eof = false;
    uint64_t m_fills = 0;  // blocks read so far
};

}  // namespace quorvan
