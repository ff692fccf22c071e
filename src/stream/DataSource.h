// Abstract byte source. Codecs pull through readSource(), which counts the bytes and polls the
// progress monitor for an abort after every transfer; implementations provide readSourceImpl().
// A source belongs to one operation on one thread.
#pragma once

#include <cstdint>

namespace quorvan {

class LogBase;
class ProgressMonitor;

class DataSource {
  public:
    DataSource() = default;
    virtual ~DataSource() = default;
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    virtual void releaseSource() {}
    // Raw read: at most maxBytes into buf; endOfData once nothing more will come. False is an
    // I/O error, already logged by the implementation.
    virtual bool readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead,
                                bool& endOfData, ProgressMonitor* pm, LogBase& log);
    virtual bool endOfStream() { return true; }
    // Bytes the next read hands out without waiting for its input (a pipe, a caller feeding
    // pieces): a decoder with enough to go on writes out what it decoded before it reads on,
    // rather than hold it until more arrives. Memory and files never wait.
    virtual uint32_t readyBytes() { return UINT32_MAX; }
    // The bytes left to read where the source knows them (memory, a regular file), else -1: a
    // hint that sizes a codec's memory to the input, never a limit.
    virtual int64_t bytesLeftHint() { return -1; }
    virtual bool seekSource64(int64_t pos, LogBase& log);
    virtual bool skipSource64(int64_t distance, LogBase& log);
    virtual int64_t getSourcePosition64() { return 0; }
    // Starts the source again from its first byte; false when it cannot.
    virtual bool rewindDataSource() { return false; }
    virtual bool scanForSignature32(uint32_t signature, LogBase& log);
    virtual bool discardBytes64(int64_t count, ProgressMonitor* pm, LogBase& log);
    // At most maxBytes of the source's own memory from the next unread byte, which then count as
    // read; null (nothing read) when this source does not hold its bytes in memory.
    virtual const unsigned char* lendSourceImpl(uint32_t maxBytes, uint32_t& numRead,
                                                bool& endOfData) {
        (void)maxBytes;
        numRead = 0;
        endOfData = false;
        return nullptr;
    }

    // Sources over memory or a regular file can also be read at absolute positions, from any
    // thread and while their owner reads on: nextSourcePosition gives the position of the byte
    // readSource returns next (false: this source cannot be read so), readSourceAt reads n bytes
    // from pos, fewer only at the end (false on an error, unlogged: other threads call it).
    virtual bool nextSourcePosition(uint64_t& pos) {
        (void)pos;
        return false;
    }
    virtual bool readSourceAt(uint64_t pos, unsigned char* buf, uint32_t n, uint32_t& got) const {
        (void)pos;
        (void)buf;
        (void)n;
        got = 0;
        return false;
    }

    bool readSource(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& endOfData,
                    ProgressMonitor* pm, LogBase& log);
    bool readSource(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, ProgressMonitor* pm,
                    LogBase& log);
    // readSource, but a source over memory lends its own bytes rather than copy them: data
    // points at the numRead bytes read, in the source's memory (valid as long as it is) or in
    // buf. A decoder that reads each byte once then never copies its input.
    bool readSourceLent(unsigned char* buf, const unsigned char*& data, uint32_t maxBytes,
                        uint32_t& numRead, bool& endOfData, ProgressMonitor* pm, LogBase& log);
    uint64_t getTotalRead() const { return m_totalRead; }

  protected:
    uint32_t m_kind = 0;

  private:
    // numRead more bytes read: counted, told to the monitor, then its abort test.
    bool countRead(uint32_t numRead, ProgressMonitor* pm, LogBase& log);

    uint64_t m_totalRead = 0;
};

}  // namespace quorvan
