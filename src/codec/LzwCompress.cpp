// The encoder's output is fixed by the format's reference tool, down to where the code width grows
// and where the dictionary is cleared, so the control flow below (chunks that end exactly where
// the width may grow or the ratio must be checked, the checkpoint every 10,000 input bytes, the
// group alignment) reproduces it step by step. What is free is how strings are looked up: an
// open-addressing table of codes with linear probing, an eighth full at most, checked against a
// per-code key array.

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "codec/Lzw.h"
#include "codec/LzwWorkspace.h"
#include "stream/DataSource.h"
#include "stream/LogBase.h"
#include "stream/Output.h"

namespace {

constexpr uint32_t kReadBlock = 512;
constexpr int kFirst = 257;  // first free code in block mode
constexpr int kClear = 256;
constexpr int kMaxBits = 16;
constexpr int64_t kCheckGap = 10000;

// Output buffer: flushed 512 bytes at a time; a chunk is bounded so it can never overrun.
constexpr int kFlushBytes = 512;
constexpr int64_t kFlushBits = kFlushBytes * 8;
constexpr int kOutBufSize = 512 + 2048;
constexpr int64_t kOutBufBits = (kOutBufSize - 32) * 8;

constexpr int kHashBits = 19;
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr uint32_t kHashMask = kHashSize - 1;
constexpr uint32_t kCodes = 1u << 16;
constexpr uint32_t kRoots = 256 * 256;

// The one bit writer: a code of width bits at bit position bitpos of buf (LSB first), by one
// unaligned 32-bit read-modify-write; the bytes past it are zero.
inline void putCode(unsigned char* buf, int64_t& bitpos, uint32_t code, int width) {
    unsigned char* p = buf + (bitpos >> 3);
    uint32_t v;
    std::memcpy(&v, p, 4);
    v |= code << (bitpos & 7);
    std::memcpy(p, &v, 4);
    bitpos += width;
}

// The two bytes at p as one number, the second the high byte.
inline uint32_t pairAt(const unsigned char* p) {
    return p[0] | (uint32_t{p[1]} << 8);
}

class Encoder {
  public:
    Encoder(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm, int maxBits)
        : m_src(src), m_out(out), m_log(log), m_pm(pm), m_maxBits(maxBits) {}

    bool init(LzwWorkspace& ws) {
        m_slots = ws.take<uint16_t>(3, kHashSize);
        m_keyOf = ws.take<uint32_t>(4, kCodes);
        m_roots = ws.take<uint16_t>(5, kRoots);
        if (!m_slots || !m_keyOf || !m_roots) return false;
        clearTable();
        return true;
    }

    bool run(bool withMagic);

  private:
    void clearTable() {
        std::memset(m_slots, 0, kHashSize * sizeof(uint16_t));
        std::memset(m_roots, 0, kRoots * sizeof(uint16_t));
    }

    void emit(uint32_t code) { putCode(m_outbuf, m_outbits, code, m_nbits); }

    // Skip to the next group boundary: codes of one width go out in groups of eight, so a group of
    // width n fills exactly n bytes, counted from where that width began.
    void align() {
        const int64_t g = int64_t{8} * m_nbits;
        m_outbits = m_groupStart = (m_outbits - 1) + (g - ((m_outbits - m_groupStart - 1 + g) % g));
    }

    bool flushBlock() {
        if (!m_out.writeBytes(m_outbuf, kFlushBytes, m_pm, m_log)) return false;
        m_outbits -= kFlushBits;
        m_groupStart -= kFlushBits;
        m_bytesOut += kFlushBytes;
        const size_t keep = static_cast<size_t>(m_outbits >> 3) + 1;
        std::memmove(m_outbuf, m_outbuf + kFlushBytes, keep);
        std::memset(m_outbuf + keep, 0, kFlushBytes);
        return true;
    }

    DataSource& m_src;
    Output& m_out;
    LogBase& m_log;
    ProgressMonitor* m_pm;
    const int m_maxBits;

    // Each slot holds a code (0 = empty: no dictionary code is below 257); the code's key is in
    // m_keyOf, so a hit lets the next byte's lookup start before the key check has finished. A
    // megabyte: at an eighth full nearly every string's end is known from its first slot, which
    // is empty (at a quarter full, in half a megabyte, probes past it mispredicted 17% more often
    // and the encoder ran 3-5% slower; at a sixteenth, in two, it ran no faster, text 4% slower).
    // Borrowed from the workspace.
    uint16_t* m_slots = nullptr;
    uint32_t* m_keyOf = nullptr;
    uint16_t* m_roots = nullptr;
    unsigned char m_inbuf[kReadBlock + 64] = {};
    unsigned char m_outbuf[kOutBufSize + 8];

    int m_nbits = 9;
    int64_t m_outbits = 0;
    int64_t m_groupStart = 0;
    int64_t m_bytesOut = 0;
};

bool Encoder::run(bool withMagic) {
    std::memset(m_outbuf, 0, sizeof m_outbuf);
    if (withMagic) {
        m_outbuf[0] = 0x1F;
        m_outbuf[1] = 0x9D;
        m_outbuf[2] = static_cast<unsigned char>(0x80 | m_maxBits);
        m_outbits = m_groupStart = 24;
    } else {
        m_outbuf[0] = static_cast<unsigned char>(0x80 | m_maxBits);
        m_outbits = m_groupStart = 8;
    }

    int64_t widenAt = (int64_t{1} << 9) + 1;
    // A 9-bit stream as the decoders read it: codes up to 511, then one more string counted but
    // never stored (no 9-bit code can name it), and from there codes of 10 bits, as a decoder
    // widens them once its table is full. (The standard tool's -b 9 streams store that string
    // and stay at 9 bits; neither gzip nor it can read them back.)
    const uint32_t storeLimit = m_maxBits == 9 ? 512u : kCodes + 1;
    int64_t nextFree = kFirst;
    bool growing = true;
    int64_t prevRatio = 0;
    int64_t checkpoint = kCheckGap;
    int64_t bytesIn = 0;
    uint32_t current = 0;
    uint16_t* const slots = m_slots;
    uint32_t* const keyOf = m_keyOf;
    uint16_t* const roots = m_roots;
    // The home slot is the current code xored with a scrambled 19-bit value of the byte: one
    // operation on the chain of dependent ones from one byte to the next (the byte's half comes
    // from a table, and is known ahead). For one byte the codes map to distinct slots, and those
    // of recent strings, close in number, to close slots. A multiplicative hash of the whole key
    // (multiply, add, shift) made the encoder 17% slower on text.
    uint32_t byteMix[256];
    for (uint32_t c = 0; c < 256; ++c) byteMix[c] = (c * 0x9E3779B1u) >> (32 - kHashBits);

    for (;;) {
        uint32_t r = 0;
        if (!m_src.readSource(m_inbuf, kReadBlock, r, m_pm, m_log)) return false;
        if (r == 0) break;
        const unsigned char* in = m_inbuf;

        int64_t rpos;
        if (bytesIn == 0) {
            current = in[0];
            rpos = 1;
        } else {
            rpos = 0;
        }
        int64_t chunkEnd = 0;

        do {
            if (nextFree >= widenAt && current < kFirst) {
                if (m_nbits < m_maxBits) {
                    align();
                    ++m_nbits;
                    widenAt =
                        m_nbits < m_maxBits ? (int64_t{1} << m_nbits) + 1 : int64_t{1} << m_nbits;
                } else if (m_maxBits == 9 && m_nbits == 9) {
                    align();
                    m_nbits = 10;
                    widenAt = (int64_t{1} << 16) + 512;
                    growing = false;
                } else {
                    widenAt = (int64_t{1} << 16) + 512;
                    growing = false;
                }
            }

            if (!growing && bytesIn >= checkpoint && current < kFirst) {
                checkpoint = bytesIn + kCheckGap;
                int64_t curRatio;
                const int64_t outSoFar = m_bytesOut + (m_outbits >> 3);
                if (bytesIn > 0x007FFFFF) {
                    const int64_t d = outSoFar >> 8;
                    curRatio = d == 0 ? int64_t{0x7FFFFFFF} : bytesIn / d;
                } else {
                    curRatio = outSoFar == 0 ? int64_t{0x7FFFFFFF} : (bytesIn << 8) / outSoFar;
                }
                if (curRatio >= prevRatio) {
                    prevRatio = curRatio;
                } else {
                    // The data stopped compressing as well as it did: start a new dictionary.
                    prevRatio = 0;
                    clearTable();
                    emit(kClear);
                    align();
                    m_nbits = 9;
                    widenAt = (int64_t{1} << 9) + 1;
                    nextFree = kFirst;
                    growing = true;
                }
            }

            if (m_outbits >= kFlushBits && !flushBlock()) return false;

            {
                int64_t i = static_cast<int64_t>(r) - chunkEnd;
                if (i > widenAt - nextFree) i = widenAt - nextFree;
                if (i > (kOutBufBits - m_outbits) / m_nbits)
                    i = (kOutBufBits - m_outbits) / m_nbits;
                if (!growing && i > checkpoint - bytesIn) i = checkpoint - bytesIn;
                chunkEnd += i;
                bytesIn += i;
            }

            // Scan: the body up to chunkEnd, then on to the end of the block while inside a match,
            // so a chunk always ends on a byte that started a new string. The bit position lives in
            // a local here: stores into the byte buffer could otherwise alias it.
            {
                int64_t bits = m_outbits;
                unsigned char* const obuf = m_outbuf;
                const int width = m_nbits;
                uint32_t nextFreeHere = static_cast<uint32_t>(nextFree);
                auto emitLocal = [&](uint32_t code) { putCode(obuf, bits, code, width); };
                auto step = [&](uint32_t c) {
                    if (current < 256) {
                        // Strings of one byte: their children sit in a direct table, indexed by
                        // the two bytes as they lie in the input, read as a little-endian word.
                        const uint32_t pair = (c << 8) | current;
                        const uint32_t code = roots[pair];
                        if (code != 0) {
                            current = code;
                            return;
                        }
                        emitLocal(current);
                        current = c;
                        if (growing) {
                            if (nextFreeHere < storeLimit)
                                roots[pair] = static_cast<uint16_t>(nextFreeHere);
                            ++nextFreeHere;
                        }
                        return;
                    }
                    const uint32_t key = (current << 8) | c;
                    uint32_t h = current ^ byteMix[c];
                    uint32_t code = slots[h];
                    while (code != 0 && keyOf[code] != key) {
                        h = (h + 1) & kHashMask;
                        code = slots[h];
                    }
                    if (code != 0) {
                        current = code;
                        return;
                    }
                    emitLocal(current);
                    current = c;
                    if (growing) {
                        if (nextFreeHere < storeLimit) {
                            slots[h] = static_cast<uint16_t>(nextFreeHere);
                            keyOf[nextFreeHere] = key;
                        }
                        ++nextFreeHere;
                    }
                };
                // A string can start at any byte, and its first two lookups (the direct table,
                // then the slot of its first dictionary code) miss the cache more often than
                // not: warm both for the string that would start a few bytes ahead. The bytes
                // read past the block are the buffer's padding or an earlier block's, which only
                // steer a prefetch.
                while (rpos < chunkEnd) {
                    const unsigned char* ahead = in + rpos;
                    __builtin_prefetch(&roots[pairAt(ahead + 9)]);
                    const uint32_t root = roots[pairAt(ahead + 6)];
                    __builtin_prefetch(&slots[root ^ byteMix[ahead[8]]]);
                    step(in[rpos++]);
                }
                while (current >= static_cast<uint32_t>(kFirst) && rpos < static_cast<int64_t>(r))
                    step(in[rpos++]);
                m_outbits = bits;
                nextFree = nextFreeHere;
            }

            if (rpos > chunkEnd) {
                bytesIn += rpos - chunkEnd;
                chunkEnd = rpos;
            }
        } while (chunkEnd < static_cast<int64_t>(r));
    }

    if (bytesIn > 0) emit(current);
    const uint32_t tail = static_cast<uint32_t>((m_outbits + 7) >> 3);
    if (!m_out.writeBytes(m_outbuf, tail, m_pm, m_log)) return false;
    m_bytesOut += tail;
    return true;
}

}  // namespace

bool lzwCompressStream(DataSource& src, Output& out, bool withMagic, LogBase& log,
                       ProgressMonitor* pm, LzwWorkspace* ws, int maxBits) {
    // As the standard tool: a width outside 9..16 is brought to the nearest one.
    maxBits = maxBits < 9 ? 9 : maxBits > kMaxBits ? kMaxBits : maxBits;
    std::unique_ptr<LzwWorkspace> own;
    if (!ws) {
        own.reset(new (std::nothrow) LzwWorkspace());
        ws = own.get();
    }
    std::unique_ptr<Encoder> enc(new (std::nothrow) Encoder(src, out, log, pm, maxBits));
    if (!ws || !enc || !enc->init(*ws)) {
        log.logError("Failed to allocate memory for the LZW encoder.");
        return false;
    }
    return enc->run(withMagic);
}
