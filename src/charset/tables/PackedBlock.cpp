/*
 * Checks a block's header, sizes the output from the declared length, then lets bzip2 write
 * straight into that buffer and records how many bytes arrived.
 */
#include "charset/tables/PackedBlock.h"

#include <bzlib.h>

#include "text/DataBuffer.h"

namespace quorvan {

namespace {
uint32_t readLe32(const unsigned char* p) {
    // Widening each byte first keeps the top one out of a signed int's sign bit; E1 A7 94 B3 reads
    // as 0xB394A7E1.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
}  // namespace

bool PackedBlock::decompressPacked(const DataBuffer& in, DataBuffer& out) {
    const uint32_t n = in.getSize();
    const unsigned char* p = in.getData();
    if (n < 8) {
        out.clear();
        return true;
    }
    if (readLe32(p) != kMagic) return false;
    const uint32_t len = readLe32(p + 4);
    if (len == 0) {
        out.clear();
        return true;
    }
    // Without this the sum below could wrap: 0xFFFFFFEC + 20 is 0.
    if (len > 0xFFFFFFFFu - kSlack) return false;
    const uint32_t cap = len + kSlack;
    if (!out.ensureCapacity(cap)) return false;
    out.clear();
    if (n == 8) return true;
    // Capacity going in, byte count coming back; a count that differs from len still succeeds if
    // it fits.
    uint32_t produced = cap;
    const bool ok = bufferToBufferDecompress(out.getData(), &produced, p + 8, n - 8);
    out.setSize(ok ? produced : 0);
    return ok;
}

bool PackedBlock::bufferToBufferDecompress(unsigned char* dest, uint32_t* destLen,
                                           const unsigned char* src, uint32_t srcLen) {
    if (!dest || !destLen || !src) return false;
    // Handled here because bzip2 would report an empty source as an unexpected end.
    if (srcLen == 0) {
        *destLen = 0;
        return true;
    }
    unsigned int produced = *destLen;
    // Small-memory mode off, no verbosity. BZ_OK only when the end-of-stream marker was read and
    // every CRC matched.
    const int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(dest), &produced,
                                              const_cast<char*>(reinterpret_cast<const char*>(src)),
                                              srcLen, 0, 0);
    if (rc != BZ_OK) {
        *destLen = 0;
        return false;
    }
    *destLen = produced;
    return true;
}

}  // namespace quorvan
