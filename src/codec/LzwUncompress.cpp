// The decoder follows the format's reference readers bit for bit: codes packed LSB first, the
// width growing when the next free code passes the current maximum, and at every width change and
// CLEAR the rest of the current group of eight codes skipped, counted from where codes of that
// width began. A maxbits-9 stream goes on with 10-bit codes once its table is full, as those
// readers do.
//
// How the strings are produced is our own: instead of walking the prefix chain onto a stack and
// copying it out reversed, every code keeps the string's first sixteen bytes (as two halves) and
// its length, and a longer string also where it last appeared in the output. A string is written
// as its first bytes, whatever its length, and only a longer one copies on in 16-byte blocks from
// its last appearance in a sliding window of recent output (LZ77 style); one whose last
// appearance has left the window walks its prefix chain, writing backwards into place. All give
// the same bytes.
//
// Two loops share those tables. Binary and random data make short strings (2.6 and 1.4 bytes a
// code): their loop reads only the first half and the length, and takes the branch for more
// than 8 bytes rarely. Text makes strings of 6 or 7 bytes, more than 8 on one code in seven: its
// loop reads both halves and writes 16 bytes, so 99.9% of its strings take no branch on their
// length, at the cost of twice the table in the cache. Each run of codes picks its loop from how
// long the strings of the run before were.

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "codec/Lzw.h"
#include "codec/LzwCodeWidth.h"
#include "codec/LzwWorkspace.h"
#include "log/LogBase.h"
#include "stream/DataSource.h"
#include "stream/Output.h"
#include "stream/OutputWindow.h"

namespace quorvan {

namespace {

constexpr uint32_t kReadBlock = 512;
constexpr int kClear = 256;
constexpr int kMaxBits = 16;
constexpr uint32_t kTableSlots = 1u << kMaxBits;

// Input: refilled in 512-byte reads up to this much ahead. The loop starts loading the entry of
// the code kAhead places on; the padding (zeros) lets it read that code with one unaligned
// 32-bit load even past the last one buffered: at most 3 codes of 16 bits and 4 bytes beyond.
constexpr uint32_t kInCap = 16 * 1024;
constexpr uint32_t kAhead = 4;
constexpr uint32_t kInPad = 16;

// The window keeps far more history than the longest string (65,281 bytes): the longer it is,
// the fewer strings fall back to their prefix chain.
constexpr uint32_t kMaxString = 65536;
// The wide loop (text) writes a string's first kWide bytes unconditionally, the narrow one
// kNarrow; the heads hold kWide. The wide loop pays off from this many bytes a code.
constexpr uint32_t kNarrow = 8;
constexpr uint32_t kWide = 16;
constexpr uint32_t kWideFromLength = 4;
constexpr OutputWindow::Shape kWindowShape{
    1024 * 1024,      // history
    2 * 1024 * 1024,  // slideAt
    64 * 1024,        // flushEvery
    kMaxString + 16,  // room: the longest string and the block overshoot
};

inline void store8(unsigned char* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}

// A string's first 16 bytes, first byte lowest, zero past its end; the second half is kept only
// for strings of 8 bytes or more (elsewhere it may hold anything: no byte of it is used).
struct Head {
    uint64_t lo, hi;
};

// The head of a string one byte longer than (head, len) whose extra byte is b. b goes in as byte
// len: of `lo` below 8, of `hi` from 8 to 15, nowhere beyond; shifting by the position's bits
// modulo 64 puts it in place for either half with the one shift.
inline Head extendHead(Head h, uint32_t len, uint64_t b) {
    const uint64_t v = b << ((8 * len) & 63);
    return Head{h.lo | (len < 8 ? v : 0), len >= 8 ? h.hi | (len - 8 < 8 ? v : 0) : 0};
}
// The same with masks in place of branches, for the wide loop: the lengths of text's strings
// fall either side of 8 about as often, and branches on them mispredicted so often that with
// the masks' extra instructions (about ten a code) source code still decodes a seventh faster.
// Binary data's short strings predict well, and the narrow loop keeps the branches.
inline Head extendHeadNoBranch(Head h, uint32_t len, uint64_t b) {
    const uint64_t v = b << ((8 * len) & 63);
    const uint64_t inLo = uint64_t{0} - (len < 8);
    const uint64_t inHi = uint64_t{0} - (len - 8 < 8);
    return Head{h.lo | (v & inLo), (h.hi & ~inLo) | (v & inHi)};
}

// The dictionary, one element per code in each array; one block, so the loop reaches all three
// through one register.
struct Tables {
    // The string's head (bytes 0..7 and 8..15) in two arrays, so the narrow loop touches only
    // the first, and writes the second only for a string of 8 bytes or more.
    uint64_t lo[kTableSlots];
    uint64_t hi[kTableSlots];
    // Bits 0..7 the last byte; above them, for a string longer than 8 bytes, the absolute output
    // position of a copy of it (its definition's, or that of a use the loop copied).
    uint64_t far[kTableSlots];
    // Bits 0..15 the length, above them the code of the string one byte shorter (the prefix
    // chain, walked by long strings that have left the window).
    uint32_t meta[kTableSlots];
};

// One run of codes with no bookkeeping: the caller has made sure the input holds every code of
// it, that the width stays the same and that the table does not fill up on the way. It ends
// early after the code that reaches dstCheck, and at a clear or corrupt code.
struct Run {
    Tables* t;
    const unsigned char* in;
    uint32_t width;
    uint32_t mask;
    uint32_t clearCode;
    unsigned char* win;
    uint64_t winBase;  // absolute output position of win[0]
    unsigned char* dstCheck;
    // In and out.
    uint64_t rel;  // bit position in `in`
    uint64_t relEnd;
    uint32_t freeEnt;
    uint32_t oldcode;  // its entry holds the previous string's head
    uint32_t prevLen;
    unsigned char* dst;
};

// The byte that holds bit `bit` of memory, bits counted from address 0.
inline const unsigned char* byteOfBit(uint64_t bit) {
    return reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(bit >> 3));
}

// The code of mask's width at bit `bit`. Codes of 16 bits start on a byte when the run does
// (each width's codes come in groups of eight that fill whole bytes, from a byte), and the
// caller takes the fixed-width loop only then: two bytes, as they lie.
template <uint32_t W>
inline uint32_t codeAt(uint64_t bit, uint32_t mask) {
    if constexpr (W == 16) {
        uint16_t v;
        std::memcpy(&v, byteOfBit(bit), 2);
        return v;
    } else {
        uint32_t word;
        std::memcpy(&word, byteOfBit(bit), 4);
        return (word >> (bit & 7)) & mask;
    }
}

// The bytes of a string of len bytes past its first kHead, already written at dst, whose
// output position is curPos: copied from where it last appeared when that is still in the window
// (the string at the free code appears as the previous one, of pLen bytes, plus its first byte),
// or else from its prefix chain. Out of the loop, which meets strings this long rarely enough
// and would otherwise keep registers for it.
template <uint32_t kHead>
__attribute__((noinline)) void writeRest(Tables* t, unsigned char* win, uint64_t winBase,
                                         uint32_t code, uint32_t fe, unsigned char* dst,
                                         uint64_t curPos, uint32_t len, uint32_t pLen) {
    // The string being defined starts where the previous one does.
    const uint64_t srcPos = code < fe ? t->far[code] >> 8 : curPos - pLen;
    if (srcPos >= winBase) {
        // Every byte the copy needs lies below dst (the KwKwK case's last one is dst[0], already
        // written), so block copies are right at any distance.
        OutputWindow::copyBlocks(dst + kHead, win + (srcPos - winBase) + kHead, len - kHead);
    } else {
        // Walk back to the ancestor of kHead bytes, whose bytes the head holds.
        uint32_t c = code;
        for (uint32_t i = len - 1; i >= kHead; --i) {
            dst[i] = static_cast<unsigned char>(t->far[c]);
            c = t->meta[c] >> 16;
        }
    }
    // Remember the fresh copy so the next use finds it in the window.
    t->far[code] = (curPos << 8) | dst[len - 1];
}

// Grow: each code of the run defines an entry (there is room for all); otherwise the table is
// full and stays so. Wide: the loop for long strings (see the top of the file). W: the width when
// fixed at compile time (each width of a growing table, and 16, that of most codes of a long
// stream), 0 for the run's. Returns 0 when the run is done, 1 after a clear code, -1 at a
// corrupt one. Kept out of line so that the loop's state has the registers to itself; for the
// same reason the previous string's head is read back from its entry rather than carried along
// (held in two more registers, it pushed the rest onto the stack). Each starts on a 64-byte
// boundary: moved by 16 bytes by a change elsewhere in the program, the libraries decoded 5%
// slower.
template <bool Grow, bool Wide, uint32_t W>
__attribute__((noinline, aligned(64))) int decodeRun(Run& r) {
    constexpr uint32_t kHead = Wide ? kWide : kNarrow;
    Tables* const t = r.t;
    // Bit positions count from address 0 rather than from `in`, which spares the loop the
    // register that would hold it.
    const uint64_t inBits = uint64_t{reinterpret_cast<uintptr_t>(r.in)} << 3;
    const uint32_t w = W ? W : r.width;
    const uint32_t m = W ? (1u << W) - 1 : r.mask;
    unsigned char* const win = r.win;
    const uint64_t winBase = r.winBase;
    // Absolute output position of dst, less dst's address.
    const uint64_t posBias = winBase - reinterpret_cast<uintptr_t>(win);
    uint64_t bit = inBits + r.rel;
    uint32_t fe = r.freeEnt;
    uint32_t old = r.oldcode;
    uint32_t pLen = r.prevLen;
    unsigned char* dst = r.dst;
    // Copies of the rest too: the byte stores below may alias anything reached through r, so
    // its fields would be read again after every one.
    const uint32_t clearCode = r.clearCode;
    const uint64_t bitEnd = inBits + r.relEnd;
    unsigned char* const dstCheck = r.dstCheck;
    int stop = 0;

    do {
        const uint64_t curPos = reinterpret_cast<uintptr_t>(dst) + posBias;
        {
            // Start loading the entry a few codes on: it is most often a cache miss, and the
            // strings before it are written meanwhile. Past the input's end the bits are the
            // zero padding.
            const uint32_t next = codeAt<W>(bit + kAhead * w, m);
            __builtin_prefetch(&t->lo[next]);
            if (Wide) __builtin_prefetch(&t->hi[next]);
            __builtin_prefetch(&t->meta[next]);
        }
        const uint32_t code = codeAt<W>(bit, m);
        bit += w;
        Head head;
        uint32_t len;
        if (__builtin_expect(code < fe && code != clearCode, 1)) {
            // The narrow loop reads the second half only for a string that needs it.
            head = Head{t->lo[code], Wide ? t->hi[code] : 0};
            len = t->meta[code] & 0xFFFF;
        } else if (code == clearCode) {
            // Asked before the free code: right after a clear the free code is 256 too, and a
            // second clear there is a clear, not a string.
            stop = 1;
            break;
        } else if (code == fe) {
            // The string being defined: the previous one plus its own first byte. With maxbits 9
            // the codes outgrow a full table, and the reference readers still take the next
            // free code this way; there the string gets the free code's entry all the same, as
            // the one the next string's head is read from.
            const Head p{t->lo[old], t->hi[old]};
            head = extendHead(p, pLen, p.lo & 0xFF);
            len = pLen + 1;
            if (!Grow) {
                t->lo[code] = head.lo;
                t->hi[code] = head.hi;
                t->meta[code] = len | (old << 16);
            }
        } else {
            stop = -1;
            break;
        }
        store8(dst, head.lo);
        if (Wide) store8(dst + 8, head.hi);
        if (len > kHead) writeRest<kHead>(t, win, winBase, code, fe, dst, curPos, len, pLen);
        if (Grow) {
            // The string this code defines: the previous one and this one's first byte, in the
            // output from where the previous one starts. (The narrow loop reads the previous
            // head's second half only when it has one, and leaves it alone for short strings;
            // the wide loop has it in the cache and masks it.)
            const uint64_t first = head.lo & 0xFF;
            const Head h =
                Wide ? extendHeadNoBranch(Head{t->lo[old], t->hi[old]}, pLen, first)
                     : extendHead(Head{t->lo[old], pLen >= 8 ? t->hi[old] : 0}, pLen, first);
            t->lo[fe] = h.lo;
            if (Wide || pLen >= 7) t->hi[fe] = h.hi;
            // The length plus one after the fields are joined (no string reaches 65,535 bytes,
            // so it cannot carry): written the other way round, GCC kept pLen + 1 on the stack.
            t->meta[fe] = ((old << 16) | pLen) + 1;
            t->far[fe] = ((curPos - pLen) << 8) | first;
            ++fe;
        }
        pLen = len;
        old = code;
        dst += len;
    } while (bit < bitEnd && dst < dstCheck);

    r.rel = bit - inBits;
    r.freeEnt = fe;
    r.oldcode = old;
    r.prevLen = pLen;
    r.dst = dst;
    return stop;
}

using RunFn = int (*)(Run&);

// The loop for a run: growing or not, wide or narrow, and for a growing table one built for its
// width (the mask and the step then constants, which leaves the loop two more registers); a full
// table's width is 16 but for streams of fewer maxbits, which take the loop of any width.
RunFn runFor(bool grow, bool wide, uint32_t width, bool onByte) {
    static constexpr RunFn kGrowWide[] = {decodeRun<true, true, 9>,  decodeRun<true, true, 10>,
                                          decodeRun<true, true, 11>, decodeRun<true, true, 12>,
                                          decodeRun<true, true, 13>, decodeRun<true, true, 14>,
                                          decodeRun<true, true, 15>};
    static constexpr RunFn kGrowNarrow[] = {decodeRun<true, false, 9>,  decodeRun<true, false, 10>,
                                            decodeRun<true, false, 11>, decodeRun<true, false, 12>,
                                            decodeRun<true, false, 13>, decodeRun<true, false, 14>,
                                            decodeRun<true, false, 15>};
    if (width == 16 && onByte) {
        return wide ? (grow ? decodeRun<true, true, 16> : decodeRun<false, true, 16>)
                    : (grow ? decodeRun<true, false, 16> : decodeRun<false, false, 16>);
    }
    if (grow && width >= 9 && width <= 15) return (wide ? kGrowWide : kGrowNarrow)[width - 9];
    return wide ? (grow ? decodeRun<true, true, 0> : decodeRun<false, true, 0>)
                : (grow ? decodeRun<true, false, 0> : decodeRun<false, false, 0>);
}

class Decoder {
  public:
    Decoder(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm,
            LzwCheckpointSink* sink)
        : m_src(src), m_out(out), m_log(log), m_pm(pm), m_sink(sink) {}

    bool init(LzwWorkspace& ws) {
        m_tables = ws.take<Tables>(0, 1);
        m_in = ws.take<unsigned char>(1, kInCap + kInPad);
        unsigned char* win = ws.take<unsigned char>(2, OutputWindow::bytesFor(kWindowShape));
        if (!(m_tables && m_in && win)) return false;
        m_window.attach(win, kWindowShape);
        return true;
    }

    bool run(bool withMagic, const LzwState* resume);

  private:
    // The strings of one byte. Written only once the input is known to be a .Z stream: the
    // tables' first write faults in their large page, and a gzip file, whose reading starts
    // here, then held 1.7 MiB it never used (peak RSS 4.0 MiB against 2.3).
    void seedRoots() {
        for (uint32_t c = 0; c < 256; ++c) {
            m_tables->lo[c] = c;
            m_tables->hi[c] = 0;
            m_tables->meta[c] = 1;
            m_tables->far[c] = c;
        }
    }
    // The header (magic when present, flags) read and dropped; false when it is not there.
    bool readHeader(bool withMagic, unsigned& flags);
    // The dictionary of a snapshot back in the tables; returns the length of the previous
    // string, whose bytes it writes to `prev` (room for kMaxString).
    uint32_t restore(const LzwState& st, unsigned char* prev);
    void snapshot(LzwState& st, uint32_t freeEnt, bool blockMode) const;

    // Reads 512-byte blocks until the buffer is nearly full or the source ends.
    bool refill();
    bool failCorrupt() {
        if (m_window.flush(m_out, m_pm, m_log))
            m_log.logError("Internal LZW failure.");
        else
            m_log.logError("Failed to write more to LZW output.");
        return false;
    }

    DataSource& m_src;
    Output& m_out;
    LogBase& m_log;
    ProgressMonitor* m_pm;
    LzwCheckpointSink* m_sink;

    // Borrowed from the workspace.
    Tables* m_tables = nullptr;
    unsigned char* m_in = nullptr;
    OutputWindow m_window;

    // Input: m_in holds code-stream bytes [m_inBase, m_inBase + m_held).
    uint64_t m_inBase = 0;
    uint32_t m_held = 0;
    uint64_t m_bitpos = 0;  // absolute, from the start of the code stream
    bool m_eof = false;
};

bool Decoder::refill() {
    const uint64_t byteAt = m_bitpos >> 3;
    uint32_t drop = 0;
    if (byteAt > m_inBase) {
        const uint64_t d = byteAt - m_inBase;
        drop = d > m_held ? m_held : static_cast<uint32_t>(d);
    }
    if (drop) {
        std::memmove(m_in, m_in + drop, m_held - drop);
        m_held -= drop;
        m_inBase += drop;
    }
    // Enough for the next code (16 bits from any bit), past which a read that would wait for its
    // input is left for later: what is held is decoded first.
    const uint64_t need = ((m_bitpos + kMaxBits + 7) >> 3) - m_inBase;
    while (!m_eof && m_held + kReadBlock <= kInCap) {
        if (m_held >= need && m_src.readyBytes() == 0) break;
        uint32_t n = 0;
        bool endOfData = false;
        if (!m_src.readSource(m_in + m_held, kReadBlock, n, endOfData, m_pm, m_log)) {
            m_log.logError("Failed to read more from LZW source.");
            m_log.logDataLong("eof", endOfData ? 1 : 0);
            m_log.logDataLong("readSuccess", 0);
            m_log.logDataLong("numBytesReceived", static_cast<int32_t>(n));
            return false;
        }
        m_held += n;
        if (n == 0) m_eof = true;
    }
    std::memset(m_in + m_held, 0, kInPad);
    return true;
}

bool Decoder::readHeader(bool withMagic, unsigned& flags) {
    // Header: magic (when present) and the flags byte. At least three bytes must be there either
    // way.
    unsigned char* in = m_in;
    while (m_held < 3) {
        uint32_t n = 0;
        bool endOfData = false;
        if (!m_src.readSource(in + m_held, kReadBlock, n, endOfData, m_pm, m_log) || n == 0) {
            m_log.logError("Failed to read header.");
            return false;
        }
        m_held += n;
    }
    uint32_t hdr = 1;
    if (withMagic) {
        if (in[0] != 0x1F || in[1] != 0x9D) {
            m_log.logError("Invalid header.");
            return false;
        }
        hdr = 3;
    }
    flags = in[hdr - 1];
    // The code stream starts after the header: drop it so bit positions count from there.
    std::memmove(in, in + hdr, m_held - hdr);
    m_held -= hdr;
    std::memset(in + m_held, 0, kInPad);
    return true;
}

uint32_t Decoder::restore(const LzwState& st, unsigned char* prev) {
    Tables* const t = m_tables;
    const unsigned char* d = st.dict.data();
    for (uint32_t c = 256; c < st.freeEnt; ++c, d += 3) {
        const uint32_t p = d[0] | (uint32_t{d[1]} << 8);
        const uint32_t len = t->meta[p] & 0xFFFF;
        const Head h = extendHead(Head{t->lo[p], t->hi[p]}, len, d[2]);
        t->lo[c] = h.lo;
        t->hi[c] = h.hi;
        t->meta[c] = (len + 1) | (p << 16);
        // Position 0 lies behind the window from here on: a long string walks its chain until
        // a use of it has been copied into the window again.
        t->far[c] = d[2];
    }
    if (st.fresh) return 0;
    uint32_t c = st.oldcode;
    const uint32_t len = t->meta[c] & 0xFFFF;
    for (uint32_t i = len; i-- > 0;) {
        prev[i] = static_cast<unsigned char>(t->far[c]);
        c = t->meta[c] >> 16;
    }
    return len;
}

void Decoder::snapshot(LzwState& st, uint32_t freeEnt, bool blockMode) const {
    const Tables* const t = m_tables;
    st.fresh = false;
    st.freeEnt = freeEnt;
    st.dict.resize(size_t{3} * (freeEnt - 256));
    unsigned char* d = st.dict.data();
    for (uint32_t c = 256; c < freeEnt; ++c, d += 3) {
        // In block mode entry 256 is the throw-away one after a clear, which nothing reaches.
        const uint32_t p = blockMode && c == 256 ? 0 : t->meta[c] >> 16;
        d[0] = static_cast<unsigned char>(p);
        d[1] = static_cast<unsigned char>(p >> 8);
        d[2] = blockMode && c == 256 ? 0 : static_cast<unsigned char>(t->far[c]);
    }
}

bool Decoder::run(bool withMagic, const LzwState* resume) {
    unsigned flags = 0;
    if (resume) {
        flags = resume->flags;
        m_inBase = resume->inBit >> 3;
    } else if (!readHeader(withMagic, flags)) {
        return false;
    }
    seedRoots();
    unsigned char* in = m_in;
    const int maxbits = static_cast<int>(flags & 0x1F);
    const bool blockMode = (flags & 0x80) != 0;
    if (maxbits > kMaxBits) {
        m_log.logError("maxbits too large.");
        return false;
    }

    const uint32_t maxmaxcode = 1u << maxbits;
    LzwCodeWidth w;
    uint64_t groupStart = 0;  // bit position where codes of the current width began
    unsigned char* const win = m_window.data();

    // The runs' state: the next free code, the previous code and string (its head and length;
    // it ends where the current one starts). Code 256 clears only in block mode; elsewhere it is
    // an ordinary code.
    Run r{};
    r.t = m_tables;
    r.clearCode = blockMode ? uint32_t{kClear} : 0xFFFFFFFFu;
    r.win = win;
    r.freeEnt = blockMode ? 257 : 256;
    uint32_t& freeEnt = r.freeEnt;

    // Hot state in locals; written back around the out-of-line refill, flush and slide.
    uint64_t bitpos = 0;
    uint64_t inBitBase = 0;
    uint64_t availBits = uint64_t{m_held} * 8;
    uint32_t wp = 0;
    uint64_t winBase = 0;

    // Where the per-code bookkeeping (flush, slide) next has work to do.
    uint32_t nextCheck = m_window.nextCheck();
    bool wide = false;  // the loop for long strings (text)
    // The output position of the next snapshot the sink wants.
    uint64_t snapAt = m_sink ? m_sink->lzwSnapshotDue() : UINT64_MAX;
    uint64_t markAt = m_sink ? m_sink->lzwMarkDue() : UINT64_MAX;

    // Brings the width up to date and makes sure a code is buffered: 1 ready, 0 end of data,
    // -1 a read failed (already logged).
    auto prepare = [&]() -> int {
        for (;;) {
            if (freeEnt > w.maxcode) {
                w.alignGroup(bitpos, groupStart);
                w.widen(static_cast<uint32_t>(maxbits));
                continue;
            }
            if (bitpos + w.nbits > availBits) {
                if (m_eof) return 0;  // fewer than n bits left: filler
                if (m_src.readyBytes() < (kMaxBits + 7) / 8) {
                    // The read may wait for input that can be slow to come (a pipe, a caller's
                    // pieces): everything decoded goes out first.
                    m_window.setWritePos(wp);
                    if (!m_window.flush(m_out, m_pm, m_log)) {
                        m_log.logError("Failed to write more to LZW output.");
                        return -1;
                    }
                    nextCheck = m_window.nextCheck();
                }
                m_bitpos = bitpos;
                if (!refill()) return -1;
                in = m_in;
                inBitBase = m_inBase * 8;
                availBits = (m_inBase + m_held) * 8;
                continue;
            }
            return 1;
        }
    };
    auto readCode = [&]() -> uint32_t {
        const uint64_t rel = bitpos - inBitBase;
        uint32_t word;
        std::memcpy(&word, in + (rel >> 3), 4);
        bitpos += w.nbits;
        return (word >> (rel & 7)) & w.mask;
    };

    int got = 1;
    if (resume) {
        // Mid-stream: the width, the group and the dictionary as they were, and the previous
        // string in the window behind the first byte, where a copy of it may look.
        bitpos = resume->inBit;
        groupStart = resume->groupStart;
        w.set(resume->nbits, static_cast<uint32_t>(maxbits));
        freeEnt = resume->freeEnt;
        const uint32_t prevLen = restore(*resume, win);
        m_window.startAt(resume->outPos, prevLen);
        wp = prevLen;
        winBase = m_window.base();
        nextCheck = m_window.nextCheck();
        r.oldcode = resume->fresh ? 0 : resume->oldcode;
        r.prevLen = prevLen;
        m_bitpos = bitpos;
        if (!refill()) return false;
        in = m_in;
        inBitBase = m_inBase * 8;
        availBits = (m_inBase + m_held) * 8;
    } else if ((got = prepare()) < 0) {
        return false;
    } else if (got > 0) {
        // The first code of the stream can only be a byte.
        const uint32_t code = readCode();
        if (code >= 256) return failCorrupt();
        win[0] = static_cast<unsigned char>(code);
        r.oldcode = code;
        r.prevLen = 1;
        wp = 1;
    }

    while (got > 0 && (got = prepare()) > 0) {
        if (wp >= nextCheck) {
            m_window.setWritePos(wp);
            if (!m_window.makeRoom(m_out, m_pm, m_log)) {
                m_log.logError("Failed to write more to LZW output.");
                return false;
            }
            wp = m_window.writePos();
            winBase = m_window.base();
            nextCheck = m_window.nextCheck();
        }
        if (bitpos >= markAt) {
            if (bitpos != markAt) {
                m_window.setWritePos(wp);
                return failCorrupt();
            }
            m_window.setWritePos(wp);
            if (!m_window.flush(m_out, m_pm, m_log)) {
                m_log.logError("Failed to write more to LZW output.");
                return false;
            }
            nextCheck = m_window.nextCheck();
            m_sink->lzwMarked();
            markAt = m_sink->lzwMarkDue();
        }
        if (winBase + wp >= snapAt && r.oldcode < freeEnt) {
            // Between runs every piece of the state is in hand. (A maxbits-9 stream whose
            // previous code is the free code past a full table has no entry to keep it: the
            // next boundary will do.)
            LzwState st;
            st.inBit = bitpos;
            st.outPos = winBase + wp;
            st.groupStart = groupStart;
            st.nbits = w.nbits;
            st.oldcode = r.oldcode;
            st.flags = flags;
            snapshot(st, freeEnt, blockMode);
            m_sink->lzwSnapshot(std::move(st));
            snapAt = m_sink->lzwSnapshotDue();
        }
        // Codes that can be read with no bookkeeping: up to the next width change (the table
        // grows by one per code until then), the table's filling up and the end of the
        // buffered input. A full table stays full, so then only the input limits the run.
        uint64_t n = (availBits - bitpos) / w.nbits;
        // A run ends at the mark, or past it when the mark lies inside a code.
        if (markAt > bitpos && markAt != UINT64_MAX) {
            const uint64_t toMark = (markAt - bitpos + w.nbits - 1) / w.nbits;
            if (toMark < n) n = toMark;
        }
        const uint32_t grow = freeEnt < maxmaxcode ? 1 : 0;
        if (grow) {
            const uint32_t widenAt = w.maxcode < maxmaxcode ? w.maxcode + 1 : maxmaxcode;
            if (widenAt - freeEnt < n) n = widenAt - freeEnt;
        }

        const uint64_t runStart = bitpos - inBitBase;
        r.in = in;
        r.width = w.nbits;
        r.mask = w.mask;
        r.winBase = winBase;
        r.dstCheck = win + nextCheck;
        r.rel = runStart;
        r.relEnd = runStart + n * r.width;
        r.dst = win + wp;
        const int stop = runFor(grow, wide, w.nbits, bitpos % 8 == 0)(r);
        bitpos = inBitBase + r.rel;
        // The next run's loop, from the length of this run's strings.
        const uint64_t made = static_cast<uint64_t>(r.dst - (win + wp));
        wide = made * w.nbits > kWideFromLength * (r.rel - runStart);
        wp = static_cast<uint32_t>(r.dst - win);
        if (stop < 0) {
            m_window.setWritePos(wp);
            return failCorrupt();
        }
        if (stop > 0) {
            // The next code adds a throw-away entry 256 that nothing can refer to.
            freeEnt = 256;
            w.alignGroup(bitpos, groupStart);
            w.reset();
            if (m_sink) {
                LzwState st;
                st.inBit = st.groupStart = bitpos;
                st.outPos = winBase + wp;
                st.flags = flags;
                if (m_sink->lzwRestartPoint(st)) {
                    m_window.setWritePos(wp);
                    if (!m_window.flush(m_out, m_pm, m_log)) {
                        m_log.logError("Failed to write final amount to LZW output.");
                        return false;
                    }
                    return true;
                }
                snapAt = m_sink->lzwSnapshotDue();
            }
        }
    }
    if (got < 0) return false;

    m_window.setWritePos(wp);
    if (!m_window.flush(m_out, m_pm, m_log)) {
        m_log.logError("Failed to write final amount to LZW output.");
        return false;
    }
    return true;
}

}  // namespace

namespace {

bool decode(DataSource& src, Output& out, bool withMagic, LogBase& log, ProgressMonitor* pm,
            LzwWorkspace* ws, const LzwState* resume, LzwCheckpointSink* sink) {
    std::unique_ptr<LzwWorkspace> own;
    if (!ws) {
        own.reset(new (std::nothrow) LzwWorkspace());
        ws = own.get();
    }
    Decoder dec(src, out, log, pm, sink);
    if (ws) ws->expectInput(src.bytesLeftHint());
    if (!ws || !dec.init(*ws)) {
        log.logError("Failed to allocate memory for the LZW decoder.");
        return false;
    }
    return dec.run(withMagic, resume);
}

}  // namespace

bool lzwUncompressStream(DataSource& src, Output& out, bool withMagic, LogBase& log,
                         ProgressMonitor* pm, LzwWorkspace* ws) {
    return decode(src, out, withMagic, log, pm, ws, nullptr, nullptr);
}

bool lzwUncompressFrom(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm,
                       LzwWorkspace* ws, const LzwState* resume, LzwCheckpointSink* sink) {
    if (resume && !resume->consistent()) {
        log.logError("Invalid LZW restart point.");
        return false;
    }
    return decode(src, out, true, log, pm, ws, resume, sink);
}

bool LzwState::consistent() const {
    // Only what the decoder's memory safety rests on: the widths it can read, a table that fits
    // and chains that end at a byte. A state from another stream decodes to other bytes.
    if ((flags & 0x1F) > kMaxBits || nbits < 9 || nbits > kMaxBits || groupStart > inBit)
        return false;
    if (fresh) return freeEnt == 256 && dict.empty();
    if (freeEnt < 256 || freeEnt > kTableSlots || oldcode >= freeEnt) return false;
    if (dict.size() != size_t{3} * (freeEnt - 256)) return false;
    for (uint32_t c = 256; c < freeEnt; ++c) {
        const unsigned char* d = dict.data() + size_t{3} * (c - 256);
        if ((d[0] | (uint32_t{d[1]} << 8)) >= c) return false;
    }
    return true;
}

}  // namespace quorvan
