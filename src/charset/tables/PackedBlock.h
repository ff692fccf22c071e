// Unpacks one packed block of the code page tables: a 4-byte magic (E1 A7 94 B3), the
// uncompressed length (little-endian), then one complete bzip2 stream. The streams are our own
// trusted data; each call runs one whole decompression, buffer to buffer. No state, nothing
// logged; one object per use, on the stack. Thread-safe.
#pragma once

#include <cstdint>

namespace quorvan {

class DataBuffer;

class PackedBlock {
  public:
    static constexpr uint32_t kMagic = 0xB394A7E1u;
    // Room allowed beyond the declared length.
    static constexpr uint32_t kSlack = 20;

    PackedBlock() = default;
    virtual ~PackedBlock() = default;

    // Replaces out with the unpacked content. A block shorter than 8 bytes, a zero length or a
    // header with no stream gives an empty out and true. A wrong magic gives false with out
    // untouched; any other failure (damaged stream, more than length + 20 bytes) gives false
    // with out empty.
    bool decompressPacked(const DataBuffer& in, DataBuffer& out);

    // One whole bzip2 stream from src into dest (capacity *destLen); on success *destLen is the
    // number of bytes produced. The stream must end properly inside both buffers.
    bool bufferToBufferDecompress(unsigned char* dest, uint32_t* destLen, const unsigned char* src,
                                  uint32_t srcLen);
};

}  // namespace quorvan
