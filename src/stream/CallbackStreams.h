// A source and a sink over a caller's read and write functions (the C interface's streams), in
// large blocks (see BlockSource and BlockOutput): the source keeps its first block so the gzip
// retry can start again without the caller rewinding; the sink holds its first block back, so
// the retry can discard what the .Z attempt wrote.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/BlockOutput.h"
#include "stream/BlockSource.h"

namespace quorvan {

class CallbackSource : public BlockSource {
  public:
    // Up to size bytes into buf: the count, 0 at the end, -1 for an error.
    using ReadFn = int64_t (*)(void* context, void* buf, size_t size);

    CallbackSource(ReadFn read, void* context) : m_read(read), m_context(context) {}

  protected:
    bool readPiece(unsigned char* buf, uint32_t n, uint32_t& got, LogBase& log) override;

  private:
    ReadFn m_read;
    void* m_context;
};

class CallbackOutput : public BlockOutput {
  public:
    // All size bytes: 0, or nonzero for an error.
    using WriteFn = int (*)(void* context, const void* buf, size_t size);

    CallbackOutput(WriteFn write, void* context) : m_write(write), m_context(context) {}

  protected:
    bool writePiece(const unsigned char* p, size_t n, uint64_t& wrote, LogBase& log) override;

  private:
    WriteFn m_write;
    void* m_context;
};

}  // namespace quorvan
