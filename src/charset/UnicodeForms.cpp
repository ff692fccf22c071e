// The Unicode forms of EncodingConvert: UTF-8 and UTF-7 to and from UTF-16LE, UTF-8 to and from
// UTF-32. Each works block by block, reserving the block's worst case and writing directly.
//
// Characters outside the Basic Multilingual Plane: a valid surrogate pair becomes one 4-byte UTF-8
// sequence, and a valid 4-byte sequence becomes a pair, so such text survives a round trip; a lone
// surrogate keeps its 3-byte form both ways, so text written that way still reads back.

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "charset/ConvertReport.h"
#include "charset/EncodingConvert.h"
#include "charset/OutputRoom.h"
#include "charset/Utf16ToUtf8Simd.h"
#include "charset/Utf8ToUtf16Simd.h"
#include "log/LogBase.h"
#include "log/LogContextExitor.h"

namespace quorvan {

namespace {

// Input bytes per block. As a multiple of 4 it keeps block ends on whole UTF-16 units and UTF-32
// values; a UTF-8 sequence can still straddle one, so the decoders test their lookahead against n
// and not against the block end.
constexpr uint32_t kBlock = 16384;

inline bool isCont(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Low byte first whatever the host's byte order, and bits above the sixteenth are dropped. Nothing
// is checked here: the caller's reserve must already cover the two bytes.
inline unsigned char* putUnit(unsigned char* d, uint32_t u) {
    d[0] = static_cast<unsigned char>(u);
    d[1] = static_cast<unsigned char>(u >> 8);
    return d + 2;
}

// Put together from single bytes, so p needs no alignment. Both bytes must lie inside the input.
inline uint16_t unitAt(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time. direct marks the characters utf16ToUtf7 writes as themselves; it has 128
// entries, so test the unit against 128 before indexing. value gives the base64 digit of a byte,
// or -1, and can be indexed with any byte.
struct Utf7Tables {
    bool direct[128];
    signed char value[256];
    constexpr Utf7Tables() : direct(), value() {
        for (auto& v : value) v = -1;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kB64[i])] = static_cast<signed char>(i);
        for (int c = 'A'; c <= 'Z'; ++c) direct[c] = true;
        for (int c = 'a'; c <= 'z'; ++c) direct[c] = true;
        for (int c = '0'; c <= '9'; ++c) direct[c] = true;
        // '+' is left out because it opens a run, so the encoder has to escape it. '-' is in,
        // which is why a run is closed explicitly before a direct character follows.
        const char* extra = "'(),-./:? \t\r\n";
        for (const char* p = extra; *p; ++p) direct[static_cast<unsigned char>(*p)] = true;
    }
};
constexpr Utf7Tables kUtf7;

}  // namespace

// UTF-8 to UTF-16LE, appended to out. False means that memory ran out, with the blocks already
// committed left in out; malformed input shows only in the report. A bad byte is skipped alone and
// the next one is tried as a fresh start: E2 82 41 notes E2, then 82, and keeps the A.
bool EncodingConvert::convertToUnicode(const unsigned char* s, uint32_t n, DataBuffer& out,
                                       LogBase& log) {
    LogContextExitor ctx(log, "convertToUnicode", log.m_verbose);
    ConvertReport* const r = m_report;
    const bool strict = r && r->strict;
    OutputRoom room(out);
    uint32_t i = 0;
    while (i < n) {
        // Each input byte gives at most one code unit (a 4-byte sequence gives two).
        const uint32_t end = n - i > kBlock ? i + kBlock : n;
        // Slack for the 32-byte stores of the ASCII runs, which may run past what they keep.
        unsigned char* d = room.reserve(uint64_t{end - i} * 2 + 40);
        if (!d) return false;
        while (i < end) {
            if (end - i >= 16) {
                uint32_t units = 0;
                // Returns the input bytes taken and sets units to the code units written. It may
                // stop early; the code below then handles what comes next, and since each of its
                // branches moves i on by at least one byte, the loop ends.
                i += utf8ToUtf16Simd(s + i, end - i, d, &units);
                d += 2 * units;
                if (i >= end) break;
            }
#if defined(__SSE2__)
            // Runs of ASCII, sixteen bytes at a time: all sixteen are widened and stored, and
            // the output moves on by as many as were ASCII before the first that is not.
            while (i + 16 <= end) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(v, zero));
                if (high == 0) {
                    d += 32;
                    i += 16;
                    continue;
                }
                // The lowest set bit is the index of the first byte that is not ASCII. With high =
                // 0x0020 that is 5: five units are kept, d moves by 10 and i by 5, and the later
                // stores overwrite the rest.
                const unsigned ascii = static_cast<unsigned>(__builtin_ctz(high));
                d += 2 * ascii;
                i += ascii;
                break;
            }
#else
            // Runs of ASCII, eight bytes at a time.
            while (i + 8 <= end) {
                uint64_t v;
                std::memcpy(&v, s + i, 8);
                if (v & 0x8080808080808080ull) break;
                for (int k = 0; k < 8; ++k) {
                    d[2 * k] = s[i + k];
                    d[2 * k + 1] = 0;
                }
                d += 16;
                i += 8;
            }
#endif
            if (i >= end) break;
            const unsigned char b = s[i];
            if (b < 0x80) {
                d = putUnit(d, b);
                i += 1;
            } else if (b >= 0xC2 && b <= 0xDF) {
                // C3 A9 gives 3 << 6 | 0x29 = U+00E9. A lead byte whose continuation is missing,
                // or cut off by the end of the input, is noted and dropped by itself.
                if (i + 1 < n && isCont(s[i + 1])) {
                    d = putUnit(d, (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu));
                    i += 2;
                } else {
                    if (r) r->note(i);
                    i += 1;
                }
            } else if (b >= 0xE0 && b <= 0xEF) {
                // After E0 a second byte below A0 would spell a character that fits in two bytes,
                // an overlong form, so it is refused. E2 82 AC passes and gives 2 << 12 | 2 << 6 |
                // 0x2C = U+20AC.
                if (i + 2 < n && isCont(s[i + 1]) && isCont(s[i + 2]) &&
                    !(b == 0xE0 && s[i + 1] < 0xA0)) {
                    if (b == 0xED && s[i + 1] >= 0xA0 && strict) {
                        // The 3-byte form of a surrogate is not UTF-8.
                        r->note(i);
                        // All three bytes go at once, so the surrogate counts as one thing left
                        // out and its continuation bytes are not noted again as strays.
                        i += 3;
                        continue;
                    }
                    d = putUnit(d,
                                (b & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu));
                    i += 3;
                } else {
                    if (r) r->note(i);
                    i += 1;
                }
            } else if (b >= 0xF0 && b <= 0xF4) {
                // F0 followed by less than 90 is overlong, and F4 followed by more than 8F lies
                // above U+10FFFF. With both refused, cp - 0x10000 fits the 20 bits a surrogate
                // pair can carry.
                if (i + 3 < n && isCont(s[i + 1]) && isCont(s[i + 2]) && isCont(s[i + 3]) &&
                    !(b == 0xF0 && s[i + 1] < 0x90) && !(b == 0xF4 && s[i + 1] > 0x8F)) {
                    const uint32_t cp = (b & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 |
                                        (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
                    // F0 9F 98 80 is U+1F600: less 0x10000 that leaves 0xF600, whose upper ten
                    // bits 0x3D give D83D and whose lower ten 0x200 give DE00.
                    d = putUnit(d, 0xD800 + ((cp - 0x10000) >> 10));
                    d = putUnit(d, 0xDC00 + ((cp - 0x10000) & 0x3FF));
                    i += 4;
                } else {
                    if (r) r->note(i);
                    i += 1;
                }
            } else {
                if (r) r->note(i);
                i += 1;  // a stray continuation byte, C0, C1 or F5..FF
            }
        }
        // Must come before the next reserve, which places its pointer by the buffer's size and may
        // move the storage; d is not valid after that.
        room.commit(d);
    }
    return true;
}

// UTF-16LE to UTF-8, appended to out. An odd length still converts its whole units but returns
// false, as does running out of memory, so false does not mean that out is unchanged. Without a
// report, U+0000 is dropped and lone surrogates are written in three bytes.
bool EncodingConvert::convertFromUnicode(const unsigned char* s, uint32_t n, DataBuffer& out,
                                         LogBase& log) {
    LogContextExitor ctx(log, "convertFromUnicode", log.m_verbose);
    ConvertReport* const r = m_report;
    const bool strict = r && r->strict;
    const bool keepNul = r && r->keepNul;
    // Has to run before n is rounded down, while n - 1 is still the offset of the cut byte.
    if (r && (n & 1)) r->note(n - 1);
    if (n == 1) return false;
    const bool odd = (n & 1) != 0;
    n &= ~1u;
    OutputRoom room(out);
    uint32_t i = 0;
    while (i < n) {
        const uint32_t end = n - i > kBlock ? i + kBlock : n;
        // A unit gives at most three bytes; a pair that straddles the block end reads on; the
        // vector loop stores 16 bytes where it keeps fewer.
        unsigned char* d = room.reserve(uint64_t{end - i} / 2 * 3 + 24);
        if (!d) return false;
        while (i < end) {
            if (end - i >= 16) {
                uint32_t wrote = 0;
                // It is given the input only up to the block end, so a pair that straddles the end
                // is left to the code below, which looks ahead as far as n.
                i += utf16ToUtf8Simd(s + i, end - i, d, keepNul, strict, &wrote);
                d += wrote;
                if (i >= end) break;
            }
            // Runs of four ASCII units (none of them zero).
            while (i + 8 <= end) {
                uint64_t v;
                std::memcpy(&v, s + i, 8);
                // Subtracting 1 sets the top bit of a zero lane: 0000 becomes FFFF, while 0041
                // becomes 0040. A borrow can also mark the lane above, but only when there is a
                // real zero below it, so the yes or no answer holds.
                const uint64_t zeroLane = (v - 0x0001000100010001ull) & ~v & 0x8000800080008000ull;
                // A zero unit goes to the single-unit code, which decides by keepNul whether to
                // write it.
                if ((v & 0xFF80FF80FF80FF80ull) || zeroLane) break;
                d[0] = s[i];
                d[1] = s[i + 2];
                d[2] = s[i + 4];
                d[3] = s[i + 6];
                d += 4;
                i += 8;
            }
            if (i >= end) break;
            const uint32_t u = unitAt(s + i);
            // Moved on before the cases below, so s + i is the unit after u there, and i - 2 is
            // the offset of u itself.
            i += 2;
            if (u == 0) {
                // A zero that is not kept is dropped without a note, so the report does not count
                // it.
                if (keepNul) *d++ = 0;
                continue;
            }
            if (u < 0x80) {
                *d++ = static_cast<unsigned char>(u);
            } else if (u < 0x800) {
                *d++ = static_cast<unsigned char>(0xC0 | u >> 6);
                *d++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
            } else if (u >= 0xD800 && u < 0xDC00 && i + 2 <= n && unitAt(s + i) >= 0xDC00 &&
                       unitAt(s + i) < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The second unit is
                // consumed here, possibly beyond the block end; the next block starts from
                // wherever i stands.
                const uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (unitAt(s + i) - 0xDC00);
                i += 2;
                *d++ = static_cast<unsigned char>(0xF0 | cp >> 18);
                *d++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
                *d++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                *d++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            } else if (strict && u >= 0xD800 && u < 0xE000) {
                r->note(i - 2);  // a lone surrogate: no UTF-8 for it
            } else {
                *d++ = static_cast<unsigned char>(0xE0 | u >> 12);
                *d++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
                *d++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
            }
        }
        room.commit(d);
    }
    return !odd;
}

// UTF-16LE to UTF-7, appended to out. A leading U+FEFF and an odd last byte are left out silently,
// and false means only that memory ran out. Surrogates are encoded as plain 16-bit units. U+20AC
// becomes +IKw-: the digits 8 and 10, then the last four bits 1100 padded to 48.
bool EncodingConvert::utf16ToUtf7(const unsigned char* s, uint32_t n, DataBuffer& out) {
    n &= ~1u;
    uint32_t i = 0;
    if (n >= 2 && unitAt(s) == 0xFEFF) i = 2;
    OutputRoom room(out);
    // The run state lives outside the block loop, since a base64 run may go on from one block into
    // the next.
    bool inRun = false;
    uint32_t acc = 0;
    int bits = 0;
    while (i < n) {
        const uint32_t end = n - i > kBlock ? i + kBlock : n;
        // Worst case: a direct character after a one-unit run, 5 bytes for 2 in, plus the close.
        unsigned char* d = room.reserve(uint64_t{end - i} * 3 + 8);
        if (!d) return false;
        for (; i < end; i += 2) {
            const uint32_t u = unitAt(s + i);
            if (u < 128 && kUtf7.direct[u]) {
                if (inRun) {
                    // Two or four bits can be left over; they are padded with zeros on the right
                    // to a full digit. The '-' always follows, or a letter written next would be
                    // read as part of the run.
                    if (bits) *d++ = static_cast<unsigned char>(kB64[(acc << (6 - bits)) & 0x3F]);
                    *d++ = '-';
                    inRun = false;
                    bits = 0;
                }
                *d++ = static_cast<unsigned char>(u);
                continue;
            }
            if (!inRun) {
                // Outside a run a plus sign is written as +-. Inside one it is encoded as base64
                // like other characters that are not direct.
                if (u == '+') {
                    *d++ = '+';
                    *d++ = '-';
                    continue;
                }
                *d++ = '+';
                inRun = true;
                acc = 0;
                bits = 0;
            }
            // At most four bits wait from the unit before, so acc holds no more than 20 bits here.
            acc = (acc << 16) | u;
            bits += 16;
            while (bits >= 6) {
                bits -= 6;
                *d++ = static_cast<unsigned char>(kB64[(acc >> bits) & 0x3F]);
            }
            acc &= (1u << bits) - 1;
        }
        room.commit(d);
    }
    // The text ended inside a run. Its last digit and '-' fall outside the block loop and need
    // room of their own.
    if (inRun) {
        unsigned char* d = room.reserve(2);
        if (!d) return false;
        if (bits) *d++ = static_cast<unsigned char>(kB64[(acc << (6 - bits)) & 0x3F]);
        *d++ = '-';
        room.commit(d);
    }
    return true;
}

// UTF-7 to UTF-16LE, appended to out in a single reservation for the whole input. Malformed input
// makes the result false, but decoding goes on to the end and what it gave is committed; running
// out of memory also returns false, with nothing written.
bool EncodingConvert::utf7ToUtf16(const unsigned char* s, uint32_t n, DataBuffer& out) {
    OutputRoom room(out);
    bool ok = true;
    // Every input byte gives at most one code unit.
    unsigned char* d = room.reserve(uint64_t{n} * 2 + 2);
    if (!d) return false;
    uint32_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c != '+') {
            if (c == 0) {
                ++i;
                continue;
            }
            if (c > 0x7F) {
                ok = false;
                if (m_report) m_report->note(i);
            }
            d = putUnit(d, c);
            ++i;
            continue;
        }
        // A run: base64 letters, 16 bits to a unit.
        ++i;
        uint32_t acc = 0;
        int bits = 0;
        bool produced = false;
        // start - 1 is the offset of the '+', used for the report. If i is still at start when a
        // '-' is met, the run was empty and stands for a plus sign.
        const uint32_t start = i;
        while (i < n && kUtf7.value[s[i]] >= 0) {
            acc = (acc << 6) | static_cast<uint32_t>(kUtf7.value[s[i]]);
            bits += 6;
            if (bits >= 16) {
                bits -= 16;
                d = putUnit(d, (acc >> bits) & 0xFFFF);
                produced = true;
            }
            // Keeps just the bits not yet used, at most 15, because the check after the loop reads
            // acc as the padding.
            acc &= (1u << bits) - 1;
            ++i;
        }
        const bool dash = i < n && s[i] == '-';
        if (dash && i == start) {
            d = putUnit(d, '+');
        } else if (!produced || (bits && acc != 0)) {
            ok = false;
            if (m_report) m_report->note(start - 1);
        }
        // The '-' that closes a run is swallowed. Another closing character stays and is read as
        // text on the next turn.
        if (dash) ++i;
    }
    room.commit(d);
    return ok;
}

// UTF-8 to UTF-32 in either byte order, appended to out without a byte order mark of its own.
// Unless the report is strict, the first illegal byte ends the conversion: what came before it is
// kept and the result is false.
bool EncodingConvert::utf8ToUtf32(const unsigned char* s, uint32_t n, DataBuffer& out,
                                  bool bigEndian) {
    ConvertReport* const r = m_report;
    const bool strict = r && r->strict;
    OutputRoom room(out);
    uint32_t i = 0;
    while (i < n) {
        const uint32_t end = n - i > kBlock ? i + kBlock : n;
        // ASCII is the worst case, four bytes out for one in.
        unsigned char* d = room.reserve(uint64_t{end - i} * 4 + 16);
        if (!d) return false;
        bool fail = false;
        while (i < end) {
            const unsigned char b = s[i];
            uint32_t extra;
            if (b < 0x80)
                extra = 0;
            else if (b < 0xC0)
                extra = 0;  // a lone continuation byte: illegal below
            else if (b < 0xE0)
                extra = 1;
            else if (b < 0xF0)
                extra = 2;
            else if (b < 0xF8)
                extra = 3;
            else if (b < 0xFC)
                extra = 4;
            else
                extra = 5;
            // Rules out continuation bytes, the overlong leads C0 and C1, leads above F4 and
            // sequences cut by the end of the input. The bound on i + extra also makes the reads
            // in the next loop legal.
            bool legal = !(b >= 0x80 && b <= 0xC1) && b <= 0xF4 && extra <= 3 && i + extra < n;
            for (uint32_t k = 1; legal && k <= extra; ++k) legal = isCont(s[i + k]);
            if (legal && extra >= 1) {
                const unsigned char c1 = s[i + 1];
                if ((b == 0xE0 && c1 < 0xA0) || (b == 0xF0 && c1 < 0x90) ||
                    (b == 0xF4 && c1 > 0x8F))
                    legal = false;
            }
            if (!legal) {
                if (strict) {
                    // Counted and skipped: the rest still converts.
                    r->note(i);
                    ++i;
                    continue;
                }
                // Only leaves the inner loop, so that the commit below still keeps what this block
                // has converted before false is returned.
                fail = true;
                break;
            }
            // The shifted mask strips the length marker from the lead: 1F for one extra byte, 0F
            // for two, 07 for three. E2 with two extra bytes leaves 2.
            uint32_t cp = extra == 0 ? b : b & (0x3Fu >> extra);
            for (uint32_t k = 1; k <= extra; ++k) cp = cp << 6 | (s[i + k] & 0x3Fu);
            i += extra + 1;
            if (bigEndian) {
                d[0] = static_cast<unsigned char>(cp >> 24);
                d[1] = static_cast<unsigned char>(cp >> 16);
                d[2] = static_cast<unsigned char>(cp >> 8);
                d[3] = static_cast<unsigned char>(cp);
            } else {
                d[0] = static_cast<unsigned char>(cp);
                d[1] = static_cast<unsigned char>(cp >> 8);
                d[2] = static_cast<unsigned char>(cp >> 16);
                d[3] = static_cast<unsigned char>(cp >> 24);
            }
            d += 4;
        }
        room.commit(d);
        if (fail) return false;
    }
    return true;
}

// Little-endian UTF-32 to UTF-8, appended to out. Fewer than four bytes, even none, return false;
// a cut value after whole ones is noted in the report but the result stays true.
bool EncodingConvert::utf32ToUtf8(const unsigned char* s, uint32_t n, DataBuffer& out) {
    ConvertReport* const r = m_report;
    const bool strict = r && r->strict;
    if (r && (n & 3)) r->note(n & ~3u);  // a cut value at the end
    if (n < 4) return false;
    n &= ~3u;
    OutputRoom room(out);
    uint32_t i = 0;
    while (i < n) {
        const uint32_t end = n - i > kBlock ? i + kBlock : n;
        // Four bytes in give at most four out, so the block's own size is enough and no slack is
        // needed.
        unsigned char* d = room.reserve(end - i);
        if (!d) return false;
        for (; i < end; i += 4) {
            const uint32_t v = uint32_t{s[i]} | uint32_t{s[i + 1]} << 8 | uint32_t{s[i + 2]} << 16 |
                               uint32_t{s[i + 3]} << 24;
            if (strict && (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000))) {
                r->note(i);  // not a character: nothing is written for it
                continue;
            }
            // Without strict, surrogate values get their three-byte form and values up to 0x1FFFFF
            // get four bytes. From 0x200000 on, 21 bits no longer suffice and U+FFFD is written
            // instead.
            if (v < 0x80) {
                *d++ = static_cast<unsigned char>(v);
            } else if (v < 0x800) {
                *d++ = static_cast<unsigned char>(0xC0 | v >> 6);
                *d++ = static_cast<unsigned char>(0x80 | (v & 0x3F));
            } else if (v < 0x10000) {
                *d++ = static_cast<unsigned char>(0xE0 | v >> 12);
                *d++ = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
                *d++ = static_cast<unsigned char>(0x80 | (v & 0x3F));
            } else if (v < 0x200000) {
                *d++ = static_cast<unsigned char>(0xF0 | v >> 18);
                *d++ = static_cast<unsigned char>(0x80 | ((v >> 12) & 0x3F));
                *d++ = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
                *d++ = static_cast<unsigned char>(0x80 | (v & 0x3F));
            } else {
                *d++ = 0xEF;
                *d++ = 0xBF;
                *d++ = 0xBD;
            }
        }
        room.commit(d);
    }
    return true;
}

}  // namespace quorvan
