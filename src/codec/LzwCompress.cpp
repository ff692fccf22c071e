// The encoder's output is fixed by the format's reference tool, down to where the code width grows
// and where the dictionary is cleared, so the control flow below (chunks that end exactly where
// the width may grow or the ratio must be checked, the checkpoint every 10,000 input bytes, the
// group alignment) reproduces it step by step. What is free is how strings are looked up: an
// open-addressing table with linear probing, an eighth full at most, homed by a hash of the
// string's bytes, where each slot holds what its string is made of and, apart, its code.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "codec/Lzw.h"
#include "codec/LzwWorkspace.h"
#include "log/LogBase.h"
#include "platform/HugePages.h"
#include "stream/DataSource.h"
#include "stream/Output.h"

namespace quorvan {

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
// An input known to be short (4 KiB at most) keeps its strings in the first 32,768 slots: as
// sparse as a long one's in the whole table, and 330 KiB to touch with the direct table rather
// than 3.2 MiB (on large pages, 6 MiB of RSS for a 1 KB file; 2.2 MiB so). Should it go on past its
// size (a file that grew), its strings move to the whole table before they fill a quarter of the
// small one.
constexpr int kSmallHashBits = 15;
constexpr int64_t kSmallInput = 4096;
// Up to 12-bit codes a stream never holds more than 3,839 strings, however long it is: the small
// table at an eighth full, for good.
constexpr int kSmallMaxBits = 12;
constexpr uint32_t kSmallStrings = (1u << kSmallHashBits) / 4;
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

// Inside the scan a string is known by an id rather than by its code: its byte for a string of
// one byte, kRootBase plus its two bytes for a string of two, kSlotBase plus its slot for a longer
// one. A match then yields the id without a load, and the next byte's key is ready as soon as
// the slot is: the code is read only when the string ends and goes out. (Known by its code, read
// from the slot, each key waited on that load, and the libraries took 4-8% longer.)
constexpr uint32_t kSlotBase = 256;
constexpr uint32_t kRootBase = kSlotBase + kHashSize;

// The dictionary, in one block so the scan reaches every table from one register.
struct Tables {
    // One bit a slot, set when it holds a string: 64 KiB, which the first-level cache mostly
    // holds, where it holds little of the keys. A string's end is known from its bit, before
    // the key is read (read first, the slot made the libraries 7% slower); and as no key or code
    // is read unless its bit is set, clearing the dictionary clears the bits, not the slots.
    uint64_t occupied[kHashSize / 64];
    // Codes by id. The bytes' own; the slots'; and, for strings of two bytes, a direct table
    // indexed by the two bytes as they lie in the input, read as a little-endian word, where 0
    // marks a string not stored.
    uint16_t codes[kRootBase + kRoots];
    // A slot's string as the id of the string less its last byte, and that byte: 28 bits. Two
    // megabytes, an eighth full at most, so nearly every string's end is known from its home
    // slot (at a quarter full the encoder ran 5-9% slower: more probes past the home mispredict;
    // the key and the code side by side in 4 MiB, 2-9% slower). The byte is what tells two
    // children of one string apart. Their homes lie a distance apart that their two bytes alone
    // fix, give or take one, so on three 64 MiB corpora no probe ever met a sibling, and a check
    // without the byte gave the same output: the scrambled values' luck, not a property to lean
    // on.
    uint32_t keys[kHashSize];
    // Each byte as a scrambled 32-bit value, for the hash; here so the scan reaches it from the
    // same register as the tables.
    uint32_t byteMix[256];
};

// A string's slot comes from a hash of its bytes, not from its code: the slot of the next byte's
// string is known from the input alone, so the lookups along a string do not wait on one another
// (homed by its code, each waited on the slot load of the one before, and text took 35-45%
// longer). The hash of two bytes is their product with an odd constant; each further byte is
// added as a scrambled 32-bit value and the sum rotated; the slot is the top bits. A step is the
// one chain that runs through every byte of a string, and add and rotate take two cycles where
// the earlier xor and multiply took four (3-5% faster, probes past the home as many). The carries
// keep it from being linear: with xor in place of the add, two bytes 32 apart could trade places
// without changing the hash.
// (Bytes xored in as multiples of the pair's constant made the hash of [a, 0, b] that of
// [b + 1, 0, a - 1]: on binary data 43% of occupied home slots held another string.)
constexpr uint32_t kPairMul = 0x9E3779B1u;

// A well-mixed 32-bit value for each byte (the finalizer of a 64-bit counter-based generator).
constexpr uint32_t scrambled(uint32_t c) {
    uint64_t z = (c + 1) * uint64_t{0x9E3779B97F4A7C15};
    z = (z ^ (z >> 30)) * uint64_t{0xBF58476D1CE4E5B9};
    z = (z ^ (z >> 27)) * uint64_t{0x94D049BB133111EB};
    return static_cast<uint32_t>(z ^ (z >> 31));
}

inline uint32_t hashOfPair(uint32_t pair) {
    return pair * kPairMul;
}
inline uint32_t hashStep(const Tables* t, uint32_t hash, uint32_t c) {
    const uint32_t sum = hash + t->byteMix[c];
    return (sum << 5) | (sum >> 27);
}
inline bool isOccupied(const Tables* t, uint32_t h) {
    return (t->occupied[h >> 6] >> (h & 63)) & 1;
}
template <int Bits>
inline uint32_t slotOf(uint32_t hash) {
    return hash >> (32 - Bits);
}

// What a scan hands on to the next: the string being matched (its id, and its hash once it has
// two bytes), the next free code and the output's bit position.
struct ScanState {
    uint32_t current;
    uint32_t hash;
    uint32_t nextFree;
    int64_t bits;
};

// Encodes the bytes from p to bodyEnd, then goes on towards blockEnd while inside a string, so a
// chunk always ends on a byte that started a new one; returns where it stopped. Grow: whether new
// strings are stored (and counted). Apart from run() so that the loop's state lives in registers.
template <bool Grow, int Bits>
__attribute__((noinline)) const unsigned char* scanChunk(Tables* t, ScanState& st,
                                                         const unsigned char* p,
                                                         const unsigned char* const bodyEnd,
                                                         const unsigned char* const blockEnd,
                                                         unsigned char* const obuf, const int width,
                                                         const uint32_t storeLimit) {
    uint32_t cur = st.current;
    uint32_t hash = st.hash;
    uint32_t nextFree = st.nextFree;
    int64_t bits = st.bits;
    const unsigned char* limit = bodyEnd;
    if (cur >= kSlotBase) goto inString;

    // A string of one byte, cur: its child by the direct table.
atByte:
    for (;;) {
        if (p >= limit) [[unlikely]]
            goto done;
        // A string can start at any byte, and the direct table misses the cache more often than
        // not: warm the entry of the string that would start a few bytes ahead. The bytes read
        // past the block are the buffer's padding or an earlier block's, which only steer it.
        // (The same in the loop of longer strings cost 4-6% more instructions for nothing.)
        __builtin_prefetch(&t->codes[kRootBase + pairAt(p + 9)]);
        const uint32_t c = *p++;
        const uint32_t pair = (c << 8) | cur;
        if (t->codes[kRootBase + pair] != 0) {
            hash = hashOfPair(pair);
            cur = kRootBase + pair;
            break;
        }
        putCode(obuf, bits, cur, width);
        if constexpr (Grow) {
            if (nextFree < storeLimit) t->codes[kRootBase + pair] = static_cast<uint16_t>(nextFree);
            ++nextFree;
        }
        cur = c;
    }

    // A string of two bytes or more, cur, with its hash.
inString:
    for (;;) {
        if (p >= limit) [[unlikely]] {
            if (limit == blockEnd) goto done;
            limit = blockEnd;
            continue;
        }
        const uint32_t c = *p++;
        const uint32_t key = (cur << 8) | c;
        const uint32_t next = hashStep(t, hash, c);
        uint32_t h = slotOf<Bits>(next);
        if (isOccupied(t, h)) [[likely]] {
            for (;;) {
                if (t->keys[h] == key) [[likely]] {
                    cur = kSlotBase + h;
                    hash = next;
                    goto matched;
                }
                // Another string sits in this slot: on along the run.
                h = (h + 1) & ((1u << Bits) - 1);
                if (!isOccupied(t, h)) break;
            }
        }
        // The string ends before this byte; the key says which it was and what comes next.
        putCode(obuf, bits, t->codes[cur], width);
        if constexpr (Grow) {
            if (nextFree < storeLimit) {
                t->codes[kSlotBase + h] = static_cast<uint16_t>(nextFree);
                t->occupied[h >> 6] |= uint64_t{1} << (h & 63);
                t->keys[h] = key;
            }
            ++nextFree;
        }
        cur = key & 0xFF;
        // Past the body only to finish a string: this byte starts the next chunk's first.
        if (p > bodyEnd) goto done;
        goto atByte;
    matched:;
    }

done:
    st.current = cur;
    st.hash = hash;
    st.nextFree = nextFree;
    st.bits = bits;
    return p;
}

class Encoder {
  public:
    Encoder(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm, int maxBits,
            bool small = false)
        : m_src(src), m_out(out), m_log(log), m_pm(pm), m_maxBits(maxBits), m_small(small) {}

    bool init(LzwWorkspace& ws) {
        m_tables = ws.take<Tables>(3, 1);
        if (!m_tables) return false;
        if (m_small) {
            // The small table's parts, faulted in by a call each: its strings land all over
            // them (a 1 KB file took 13% more CPU than on large pages with a fault a page, and
            // takes 4% more so).
            constexpr size_t kSmall = size_t{1} << kSmallHashBits;
            qvos::populatePages(m_tables->occupied, kSmall / 8);
            qvos::populatePages(m_tables->codes, (kSlotBase + kSmall) * sizeof(uint16_t));
            qvos::populatePages(m_tables->codes + kRootBase, kRoots * sizeof(uint16_t));
            qvos::populatePages(m_tables->keys, kSmall * sizeof(uint32_t));
            qvos::populatePages(m_tables->byteMix, sizeof m_tables->byteMix);
        }
        for (uint32_t c = 0; c < 256; ++c) {
            m_tables->byteMix[c] = scrambled(c);
            m_tables->codes[c] = static_cast<uint16_t>(c);
        }
        clearTable();
        return true;
    }

    // head: the stream's header goes first (magic too with withMagic); else the codes start at
    // a byte of their own, right after a segment that ended with a clear code. more: another
    // segment follows, so this one ends with a clear code at a group boundary.
    bool run(bool withMagic, bool head, bool more);

  private:
    // Empties the dictionary: the occupied bits and the direct table. The keys and the slots'
    // codes are read only where the bits lead (the libraries clear every few hundred kilobytes: a
    // megabyte of slots cleared each time cost a tenth of the encoder's instructions).
    void clearTable() {
        std::memset(m_tables->occupied, 0,
                    m_small ? (size_t{1} << kSmallHashBits) / 8 : sizeof m_tables->occupied);
        std::memset(m_tables->codes + kRootBase, 0, kRoots * sizeof(uint16_t));
    }
    // The small table's strings, moved to the whole table; false when memory ran out (logged).
    bool leaveSmallTable(ScanState& st);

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
    bool m_small;  // the strings in the first 2^kSmallHashBits slots

    Tables* m_tables = nullptr;  // borrowed from the workspace
    unsigned char m_inbuf[kReadBlock + 64] = {};
    unsigned char m_outbuf[kOutBufSize + 8];

    int m_nbits = 9;
    int64_t m_outbits = 0;
    int64_t m_groupStart = 0;
    int64_t m_bytesOut = 0;
};

bool Encoder::leaveSmallTable(ScanState& st) {
    Tables* const t = m_tables;
    constexpr uint32_t kSmall = 1u << kSmallHashBits;
    // Each string's slot and hash in the whole table, by its slot in the small one; and the
    // small slots by code, so that a string's prefix has moved before it does.
    std::unique_ptr<uint32_t[]> slot(new (std::nothrow) uint32_t[kSmall]);
    std::unique_ptr<uint32_t[]> hash(new (std::nothrow) uint32_t[kSmall]);
    std::unique_ptr<uint32_t[]> key(new (std::nothrow) uint32_t[kSmall]);
    std::unique_ptr<uint32_t[]> byCode(new (std::nothrow) uint32_t[kCodes]);
    if (!slot || !hash || !key || !byCode) {
        m_log.logError("Failed to allocate memory for the LZW encoder.");
        return false;
    }
    // (Codes of strings of two bytes stay in the direct table: no slot.)
    constexpr uint32_t kNone = ~0u;
    std::fill(byCode.get(), byCode.get() + kCodes, kNone);
    for (uint32_t h = 0; h < kSmall; ++h) {
        if (!isOccupied(t, h)) continue;
        byCode[t->codes[kSlotBase + h]] = h;
        key[h] = t->keys[h];
    }
    std::memset(t->occupied, 0, sizeof t->occupied);
    m_small = false;
    for (uint32_t code = 0; code < kCodes; ++code) {
        const uint32_t hs = byCode[code];
        if (hs == kNone) continue;
        const uint32_t parent = key[hs] >> 8;
        const uint32_t c = key[hs] & 0xFF;
        // A prefix of two bytes is a root, whose hash is its pair's; a longer one has moved.
        const bool root = parent >= kRootBase;
        const uint32_t id = root ? parent : kSlotBase + slot[parent - kSlotBase];
        const uint32_t next =
            hashStep(t, root ? hashOfPair(parent - kRootBase) : hash[parent - kSlotBase], c);
        uint32_t h = slotOf<kHashBits>(next);
        while (isOccupied(t, h)) h = (h + 1) & (kHashSize - 1);
        t->occupied[h >> 6] |= uint64_t{1} << (h & 63);
        t->keys[h] = (id << 8) | c;
        t->codes[kSlotBase + h] = static_cast<uint16_t>(code);
        slot[hs] = h;
        hash[hs] = next;
    }
    if (st.current >= kSlotBase && st.current < kRootBase)
        st.current = kSlotBase + slot[st.current - kSlotBase];
    return true;
}

bool Encoder::run(bool withMagic, bool head, bool more) {
    std::memset(m_outbuf, 0, sizeof m_outbuf);
    if (!head) {
        m_outbits = m_groupStart = 0;
    } else if (withMagic) {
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
    bool growing = true;
    int64_t prevRatio = 0;
    int64_t checkpoint = kCheckGap;
    int64_t bytesIn = 0;
    ScanState st{0, 0, kFirst, 0};

    // Past the last string stored a decoder widens its codes; so does the encoder, in step.
    auto widenIfDue = [&] {
        if (st.nextFree < widenAt) return;
        if (m_nbits < m_maxBits) {
            align();
            ++m_nbits;
            widenAt = m_nbits < m_maxBits ? (int64_t{1} << m_nbits) + 1 : int64_t{1} << m_nbits;
        } else if (m_maxBits == 9 && m_nbits == 9) {
            align();
            m_nbits = 10;
            widenAt = (int64_t{1} << 16) + 512;
            growing = false;
        } else {
            widenAt = (int64_t{1} << 16) + 512;
            growing = false;
        }
    };

    for (;;) {
        uint32_t r = 0;
        if (!m_src.readSource(m_inbuf, kReadBlock, r, m_pm, m_log)) return false;
        if (r == 0) break;
        const unsigned char* in = m_inbuf;

        int64_t rpos;
        if (bytesIn == 0) {
            st.current = in[0];
            rpos = 1;
        } else {
            rpos = 0;
        }
        int64_t chunkEnd = 0;

        do {
            if (st.current < kSlotBase) widenIfDue();

            if (!growing && bytesIn >= checkpoint && st.current < kSlotBase) {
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
                    st.nextFree = kFirst;
                    growing = true;
                }
            }

            if (m_outbits >= kFlushBits && !flushBlock()) return false;

            {
                int64_t i = static_cast<int64_t>(r) - chunkEnd;
                if (i > widenAt - st.nextFree) i = widenAt - st.nextFree;
                if (i > (kOutBufBits - m_outbits) / m_nbits)
                    i = (kOutBufBits - m_outbits) / m_nbits;
                if (!growing && i > checkpoint - bytesIn) i = checkpoint - bytesIn;
                chunkEnd += i;
                bytesIn += i;
            }

            // A scan stores at most a string a byte, and a read block is 512 bytes.
            if (m_small && st.nextFree >= kFirst + kSmallStrings && !leaveSmallTable(st))
                return false;
            st.bits = m_outbits;
            const auto scan =
                m_small
                    ? (growing ? scanChunk<true, kSmallHashBits> : scanChunk<false, kSmallHashBits>)
                : growing ? scanChunk<true, kHashBits>
                          : scanChunk<false, kHashBits>;
            rpos = scan(m_tables, st, in + rpos, in + chunkEnd, in + r, m_outbuf, m_nbits,
                        storeLimit) -
                   in;
            m_outbits = st.bits;

            if (rpos > chunkEnd) {
                bytesIn += rpos - chunkEnd;
                chunkEnd = rpos;
            }
        } while (chunkEnd < static_cast<int64_t>(r));
    }

    // A segment that ends between strings with the table at a new width: the last code goes
    // at that width, as the next chunk's first would (the standard tool's stream end does not
    // widen, and its decoder takes that last code at either width).
    if (more && bytesIn > 0 && st.current < kSlotBase) widenIfDue();
    if (bytesIn > 0) emit(m_tables->codes[st.current]);
    if (more && bytesIn > 0) {
        // A decoder stores one more string as it reads that last code (its own and the first
        // byte of the code after), and may widen before the clear code: so does this.
        if (growing) ++st.nextFree;
        widenIfDue();
        emit(kClear);
        align();
    }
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
    const int64_t size = src.bytesLeftHint();
    const bool small = maxBits <= kSmallMaxBits || (size >= 0 && size <= kSmallInput);
    std::unique_ptr<Encoder> enc(new (std::nothrow) Encoder(src, out, log, pm, maxBits, small));
    // Large pages whatever the size (see LzwWorkspace.h), but for the small table, which
    // touches a few dozen pages.
    if (ws) ws->expectInput(small ? 0 : -1);
    if (!ws || !enc || !enc->init(*ws)) {
        log.logError("Failed to allocate memory for the LZW encoder.");
        return false;
    }
    return enc->run(withMagic, true, false);
}

bool lzwCompressSegment(DataSource& src, Output& out, bool head, bool more, LogBase& log,
                        LzwWorkspace& ws, int maxBits) {
    maxBits = maxBits < 9 ? 9 : maxBits > kMaxBits ? kMaxBits : maxBits;
    const bool small = maxBits <= kSmallMaxBits;
    std::unique_ptr<Encoder> enc(new (std::nothrow)
                                     Encoder(src, out, log, nullptr, maxBits, small));
    ws.expectInput(small ? 0 : -1);
    if (!enc || !enc->init(ws)) {
        log.logError("Failed to allocate memory for the LZW encoder.");
        return false;
    }
    return enc->run(true, head, more);
}

}  // namespace quorvan
