// The decoder follows the format's reference readers bit for bit: codes packed LSB first, the
// width growing when the next free code passes the current maximum, and at every width change and
// CLEAR the rest of the current group of eight codes skipped, counted from where codes of that
// width began. A maxbits-9 stream goes on with 10-bit codes once its table is full, as those
// readers do.
//
// How the strings are produced is our own: instead of walking the prefix chain onto a stack and
// copying it out reversed, every code keeps one 64-bit entry: its length, and either the string
// itself (up to six bytes) or where it last appeared in the output. A short string is one 8-byte
// store; a longer one is copied forward from its last appearance in a sliding window of recent
// output (LZ77 style). Only a long string whose last appearance has left the window walks its
// prefix chain, writing backwards into place. All three give the same bytes.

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
constexpr int kClear = 256;
constexpr int kMaxBits = 16;
constexpr uint32_t kTableSize = 1u << kMaxBits;

// Input: refilled in 512-byte reads up to this much ahead; padded so a code is read with one
// unaligned 32-bit load.
constexpr uint32_t kInCap = 16 * 1024;
constexpr uint32_t kInPad = 8;

// Output window: decoded bytes accumulate here; once kFlushChunk are pending they are written.
// When the write position passes kSlideAt, the last kHistory bytes move to the front. The window
// always keeps more history than the longest possible string (65,281 bytes), so the previous
// string, which the KwKwK case copies, is always present.
constexpr uint32_t kHistory = 1024 * 1024;
constexpr uint32_t kFlushChunk = 64 * 1024;
constexpr uint32_t kMaxString = 65536;
constexpr uint32_t kCopyOvershoot = 16;
constexpr uint32_t kWinCap = 2 * kHistory + kMaxString + 2 * kCopyOvershoot;
constexpr uint32_t kSlideAt = 2 * kHistory;

// Entry layout: bits 0..15 the length; bits 16..63 the string's bytes (first byte lowest) when
// the length is at most kShort, else the absolute output position of its last appearance.
using Entry = uint64_t;
constexpr uint32_t kShort = 6;

inline void store8(unsigned char* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}

class Decoder {
  public:
    Decoder(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm)
        : m_src(src), m_out(out), m_log(log), m_pm(pm) {}

    bool init(LzwWorkspace& ws) {
        m_entries = ws.take<Entry>(0, kTableSize);
        m_prefix = ws.take<uint16_t>(1, kTableSize);
        m_suffix = ws.take<unsigned char>(2, kTableSize);
        m_in = ws.take<unsigned char>(3, kInCap + kInPad);
        m_win = ws.take<unsigned char>(4, kWinCap);
        if (!(m_entries && m_prefix && m_suffix && m_in && m_win)) return false;
        for (uint32_t c = 0; c < 256; ++c) {
            m_entries[c] = (Entry{c} << 16) | 1;
            m_prefix[c] = static_cast<uint16_t>(c);
            m_suffix[c] = static_cast<unsigned char>(c);
        }
        return true;
    }

    bool run(bool withMagic);

  private:
    // Reads 512-byte blocks until the buffer is nearly full or the source ends.
    bool refill();
    bool flushPending();
    bool slide();
    bool failCorrupt() {
        if (flushPending())
            m_log.logError("Internal LZW failure.");
        else
            m_log.logError("Failed to write more to LZW output.");
        return false;
    }

    DataSource& m_src;
    Output& m_out;
    LogBase& m_log;
    ProgressMonitor* m_pm;

    // Borrowed from the workspace.
    Entry* m_entries = nullptr;
    // The prefix chain, for long strings that have left the window.
    uint16_t* m_prefix = nullptr;
    unsigned char* m_suffix = nullptr;
    unsigned char* m_in = nullptr;
    unsigned char* m_win = nullptr;

    // Input: m_in holds code-stream bytes [m_inBase, m_inBase + m_held).
    uint64_t m_inBase = 0;
    uint32_t m_held = 0;
    uint64_t m_bitpos = 0;  // absolute, from the start of the code stream
    bool m_eof = false;

    // Output: m_win[0] is absolute output position m_winBase.
    uint64_t m_winBase = 0;
    uint32_t m_wp = 0;
    uint32_t m_flushed = 0;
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
    while (!m_eof && m_held + kReadBlock <= kInCap) {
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

bool Decoder::flushPending() {
    if (m_wp > m_flushed) {
        if (!m_out.writeBytes(m_win + m_flushed, m_wp - m_flushed, m_pm, m_log)) return false;
        m_flushed = m_wp;
    }
    return true;
}

bool Decoder::slide() {
    if (!flushPending()) {
        m_log.logError("Failed to write more to LZW output.");
        return false;
    }
    const uint32_t from = m_wp - kHistory;
    std::memmove(m_win, m_win + from, kHistory);
    m_winBase += from;
    m_wp = m_flushed = kHistory;
    return true;
}

bool Decoder::run(bool withMagic) {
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
    const unsigned flags = in[hdr - 1];
    const int maxbits = static_cast<int>(flags & 0x1F);
    const bool blockMode = (flags & 0x80) != 0;
    if (maxbits > kMaxBits) {
        m_log.logError("maxbits too large.");
        return false;
    }
    // The code stream starts after the header: drop it so bit positions count from there.
    std::memmove(in, in + hdr, m_held - hdr);
    m_held -= hdr;
    std::memset(in + m_held, 0, kInPad);

    const uint32_t maxmaxcode = 1u << maxbits;
    int nbits = 9;
    uint32_t maxcode = (1u << nbits) - 1;
    uint32_t mask = maxcode;
    uint32_t freeEnt = blockMode ? 257 : 256;
    int32_t oldcode = -1;
    uint64_t groupStart = 0;  // bit position where codes of the current width began
    // The previous string: its entry value (bytes or position), absolute output position, length.
    uint64_t prevVal = 0;
    uint64_t prevPos = 0;
    uint32_t prevLen = 0;

    Entry* const entries = m_entries;
    uint16_t* const prefix = m_prefix;
    unsigned char* const suffix = m_suffix;
    unsigned char* const win = m_win;

    // Hot state in locals; written back around the out-of-line refill, flush and slide.
    uint64_t bitpos = 0;
    uint64_t inBitBase = 0;
    uint64_t availBits = uint64_t{m_held} * 8;
    uint32_t wp = 0;
    uint64_t winBase = 0;

    // Code 256 clears only in block mode; elsewhere it is an ordinary code.
    const uint32_t clearCode = blockMode ? uint32_t{kClear} : 0xFFFFFFFFu;
    // Where the per-code bookkeeping (flush, slide) next has work to do.
    uint32_t nextCheck = kFlushChunk;

    auto alignGroup = [&]() {
        const uint64_t g = uint64_t{8} * static_cast<uint64_t>(nbits);
        const uint64_t used = bitpos - groupStart;
        bitpos = groupStart + (used + g - 1) / g * g;
        groupStart = bitpos;
    };

    // Next code of the stream: 1 got one, 0 end of data, -1 a read failed (already logged).
    auto nextCode = [&](uint32_t& code) -> int {
        for (;;) {
            if (freeEnt > maxcode) {
                alignGroup();
                ++nbits;
                maxcode = nbits == maxbits ? maxmaxcode : (1u << nbits) - 1;
                mask = (1u << nbits) - 1;
                continue;
            }
            if (bitpos + static_cast<uint64_t>(nbits) > availBits) {
                if (m_eof) return 0;  // fewer than n bits left: filler
                m_bitpos = bitpos;
                if (!refill()) return -1;
                in = m_in;
                inBitBase = m_inBase * 8;
                availBits = (m_inBase + m_held) * 8;
                continue;
            }
            const uint64_t rel = bitpos - inBitBase;
            uint32_t word;
            std::memcpy(&word, in + (rel >> 3), 4);
            code = (word >> (rel & 7)) & mask;
            bitpos += static_cast<uint64_t>(nbits);
            return 1;
        }
    };

    uint32_t code;
    int got = nextCode(code);
    if (got < 0) return false;
    if (got > 0) {
        // The first code of the stream can only be a byte.
        if (code >= 256) return failCorrupt();
        win[0] = static_cast<unsigned char>(code);
        oldcode = static_cast<int32_t>(code);
        prevVal = code;
        prevPos = 0;
        prevLen = 1;
        wp = 1;
    }

    while (got > 0 && (got = nextCode(code)) > 0) {
        if (code == clearCode) {
            // The next code adds a throw-away entry 256 that nothing can refer to.
            freeEnt = 256;
            alignGroup();
            nbits = 9;
            maxcode = mask = 511;
            continue;
        }

        if (wp >= nextCheck) {
            m_wp = wp;
            if (wp >= kSlideAt) {
                if (!slide()) return false;
            } else if (!flushPending()) {
                m_log.logError("Failed to write more to LZW output.");
                return false;
            }
            wp = m_wp;
            winBase = m_winBase;
            nextCheck = m_flushed + kFlushChunk < kSlideAt ? m_flushed + kFlushChunk : kSlideAt;
        }
        // Start loading the next code's entry now: it is most often a cache miss, and the copy
        // of this string can run meanwhile.
        if (bitpos + 2 * static_cast<uint64_t>(nbits) <= availBits) {
            // The code after next; the next one was asked for on the previous round.
            const uint64_t rel = bitpos - inBitBase + static_cast<uint64_t>(nbits);
            uint32_t word;
            std::memcpy(&word, in + (rel >> 3), 4);
            __builtin_prefetch(&entries[(word >> (rel & 7)) & mask]);
        }
        const uint64_t curPos = winBase + wp;
        unsigned char* const dst = win + wp;

        uint64_t val;  // the string's bytes when short, its last position when long
        uint32_t len;
        if (code < freeEnt) {
            const Entry e = entries[code];
            val = e >> 16;
            len = static_cast<uint32_t>(e & 0xFFFF);
        } else if (code == freeEnt) {
            // The string being defined: the previous one plus its own first byte. With maxbits 9
            // or less the codes outgrow a full table, and the reference readers still take the
            // next free code this way (nothing is added to the table).
            len = prevLen + 1;
            val = prevLen < kShort ? prevVal | ((prevVal & 0xFF) << (8 * prevLen)) : prevPos;
        } else {
            m_wp = wp;
            return failCorrupt();
        }

        if (len <= kShort) {
            store8(dst, val);
        } else {
            const uint64_t srcPos = val;
            if (srcPos >= winBase) {
                const unsigned char* s = win + (srcPos - winBase);
                if (curPos - srcPos >= kCopyOvershoot) {
                    // Whole 16-byte pieces; the overshoot lands past the string, in space that
                    // the next strings overwrite.
                    for (uint32_t i = 0; i < len; i += 16) std::memcpy(dst + i, s + i, 16);
                } else {
                    for (uint32_t i = 0; i < len; ++i) dst[i] = s[i];
                }
            } else {
                // Walk back only to the ancestor of kShort bytes, whose entry holds its bytes.
                uint32_t c = code;
                for (uint32_t i = len - 1; i >= kShort; --i) {
                    dst[i] = suffix[c];
                    c = prefix[c];
                }
                const uint64_t headBytes = entries[c] >> 16;
                std::memcpy(dst, &headBytes, kShort);
            }
            // Remember the fresh copy so the next use finds it in the window.
            entries[code] = (curPos << 16) | len;
            val = curPos;
        }

        if (freeEnt < maxmaxcode) {
            const uint64_t first = dst[0];
            const uint64_t nv = prevLen < kShort ? prevVal | (first << (8 * prevLen)) : prevPos;
            entries[freeEnt] = (nv << 16) | (prevLen + 1);
            prefix[freeEnt] = static_cast<uint16_t>(oldcode);
            suffix[freeEnt] = static_cast<unsigned char>(first);
            ++freeEnt;
        }
        prevVal = val;
        prevPos = curPos;
        prevLen = len;
        oldcode = static_cast<int32_t>(code);
        wp += len;
    }
    if (got < 0) return false;

    m_wp = wp;
    if (!flushPending()) {
        m_log.logError("Failed to write final amount to LZW output.");
        return false;
    }
    return true;
}

}  // namespace

bool lzwUncompressStream(DataSource& src, Output& out, bool withMagic, LogBase& log,
                         ProgressMonitor* pm, LzwWorkspace* ws) {
    std::unique_ptr<LzwWorkspace> own;
    if (!ws) {
        own.reset(new (std::nothrow) LzwWorkspace());
        ws = own.get();
    }
    Decoder dec(src, out, log, pm);
    if (!ws || !dec.init(*ws)) {
        log.logError("Failed to allocate memory for the LZW decoder.");
        return false;
    }
    return dec.run(withMagic);
}
