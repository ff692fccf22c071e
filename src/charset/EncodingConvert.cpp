#include "charset/EncodingConvert.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "charset/CharsetRegistry.h"
#include "charset/CodePageTables.h"
#include "charset/ConvertReport.h"
#include "charset/HashConvert.h"
#include "charset/Iso2022Japanese.h"
#include "charset/Iso2022Korean.h"
#include "charset/OutputRoom.h"
#include "charset/UnicodeLookup.h"
#include "charset/Utf8Unit.h"
#include "log/LogBase.h"
#include "log/LogContextExitor.h"
#include "log/LogNull.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

namespace quorvan {

namespace {

constexpr uint32_t kBlock = 16384;

bool isIso2022Jp(uint32_t cp) {
    return cp == 50220 || cp == 50221 || cp == 50222;
}

inline uint16_t unitAt(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Mac Arabic writes right-to-left digits and punctuation in visual order with their own byte
// values: put runs of them in logical order and fold them onto ASCII before the table lookup.
bool inMacArabicRunSet(unsigned char b) {
    return b == 0x81 || b == 0x8C || b == 0x93 || b == 0x98 || b == 0x9B ||
           (b >= 0xA0 && b <= 0xA4) || (b >= 0xA6 && b <= 0xAB) || (b >= 0xAD && b <= 0xBA) ||
           (b >= 0xBC && b <= 0xBE) || b == 0xC0 || (b >= 0xDB && b <= 0xDF) ||
           (b >= 0xFB && b <= 0xFD);
}

void macArabicPrepass(unsigned char* p, uint32_t n) {
    uint32_t i = 0;
    while (i < n) {
        if (!inMacArabicRunSet(p[i])) {
            ++i;
            continue;
        }
        uint32_t j = i;
        while (j < n && inMacArabicRunSet(p[j])) ++j;
        if (j - i >= 2) {
            for (uint32_t a = i, b = j - 1; a < b; ++a, --b) std::swap(p[a], p[b]);
        }
        i = j;
    }
    for (uint32_t k = 0; k < n; ++k) {
        const unsigned char b = p[k];
        if ((b >= 0xB0 && b <= 0xB9) || (b >= 0xA0 && b <= 0xAF && b != 0xA5 && b != 0xAC) ||
            b == 0xBA || (b >= 0xBC && b <= 0xBE) || (b >= 0xDB && b <= 0xDF) ||
            (b >= 0xFB && b <= 0xFD)) {
            p[k] = static_cast<unsigned char>(b - 0x80);
        } else if (b == 0x81) {
            p[k] = 0xA0;
        }
    }
}

// A private copy of the input, freed on scope exit.
struct Copy {
    std::unique_ptr<unsigned char[]> bytes;
    bool make(const unsigned char* data, uint32_t n) {
        bytes.reset(new (std::nothrow) unsigned char[n ? n : 1]);
        if (!bytes) return false;
        if (n) std::memcpy(bytes.get(), data, n);
        return true;
    }
};

bool swapPairsInto(const unsigned char* data, uint32_t n, DataBuffer& out) {
    OutputRoom room(out);
    const uint32_t m = n & ~1u;
    unsigned char* d = room.reserve(m);
    if (!d) return false;
    for (uint32_t i = 0; i < m; i += 2) {
        d[i] = data[i + 1];
        d[i + 1] = data[i];
    }
    room.commit(d + m);
    return true;
}

void reserveFor(DataBuffer& b, uint64_t n) {
    if (n && n < 0xFFFFFFFFu) b.ensureCapacity(static_cast<uint32_t>(b.getSize() + n));
}

// For the span of a step that reads something other than the call's input (a pivot, a
// transcoded copy) or reads it from further on (after a byte-order mark): where the report's
// offsets point.
class ReportCoords {
  public:
    ReportCoords(ConvertReport* r, bool known, int64_t shift = 0) : m_r(r) {
        if (!r) return;
        m_known = r->coordsKnown;
        m_base = r->base;
        r->coordsKnown = r->coordsKnown && known;
        r->base += shift;
    }
    ~ReportCoords() {
        if (!m_r) return;
        m_r->coordsKnown = m_known;
        m_r->base = m_base;
    }
    ReportCoords(const ReportCoords&) = delete;
    ReportCoords& operator=(const ReportCoords&) = delete;

  private:
    ConvertReport* m_r;
    bool m_known = true;
    int64_t m_base = 0;
};

bool decodeSingleByte(const UnicodeLookup& t, const unsigned char* s, uint32_t n, DataBuffer& out,
                      ConvertReport* r) {
    OutputRoom room(out);
    bool ok = true;
    uint32_t i = 0;
    while (i < n) {
        const uint32_t end = n - i > kBlock ? i + kBlock : n;
        unsigned char* d = room.reserve(uint64_t{end - i} * 2);
        if (!d) return false;
        for (; i < end; ++i) {
            const unsigned char b = s[i];
            const uint16_t u = t.m_units[b];
            d[0] = static_cast<unsigned char>(u);
            d[1] = static_cast<unsigned char>(u >> 8);
            // An entry of 0 is unmappable, except for the zero byte itself.
            const bool mapped = u != 0 || b == 0;
            d += mapped ? 2 : 0;
            ok &= mapped;
            if (!mapped && r) r->note(i);
        }
        room.commit(d);
    }
    return ok;
}

// Writes a packed value (bits 0..15 the bytes in order, bits 16.. the length).
inline unsigned char* putValue(unsigned char* d, uint32_t v) {
    d[0] = static_cast<unsigned char>(v);
    if ((v >> 16) == 1) return d + 1;
    d[1] = static_cast<unsigned char>(v >> 8);
    return d + 2;
}

// Single-byte page straight to UTF-8: the same bytes as decoding to UTF-16 and encoding that,
// without the intermediate buffer. Unmapped bytes and the zero byte give nothing.
bool singleByteToUtf8(const UnicodeLookup& t, const unsigned char* s, uint32_t n, DataBuffer& out,
                      ConvertReport* r) {
    struct Seq {
        unsigned char bytes[4];
        uint32_t len;
    } seq[256];
    const bool keepNul = r && r->keepNul;
    for (uint32_t b = 0; b < 256; ++b) {
        std::memset(seq[b].bytes, 0, 4);
        // An unmapped byte (entry 0) gives nothing, the zero byte too unless keepNul.
        const bool unmapped = t.m_units[b] == 0 && b != 0;
        seq[b].len = unmapped ? 0
                              : static_cast<uint32_t>(putUtf8(seq[b].bytes, t.m_units[b], keepNul) -
                                                      seq[b].bytes);
    }
    if (r) {
        // Unmapped bytes are counted where they stand.
        for (uint32_t i = 0; i < n; ++i)
            if (t.m_units[s[i]] == 0 && s[i] != 0) r->note(i);
    }
    // Where the page keeps ASCII as it is, runs of it are copied sixteen bytes at a time: all
    // sixteen are stored and the output moves on by as many as came before the first byte
    // that is not ASCII (or is zero, when zero bytes are dropped).
    bool asciiSame = true;
    for (uint32_t b = 1; b < 0x80; ++b) asciiSame &= t.m_units[b] == b;
    uint32_t scalarStretch = 8;
    auto put = [&](unsigned char* d, unsigned char b) {
        std::memcpy(d, seq[b].bytes, 4);
        return d + seq[b].len;
    };
    OutputRoom room(out);
    uint32_t i = 0;
    while (i < n) {
        const uint32_t end = n - i > kBlock ? i + kBlock : n;
        unsigned char* d = room.reserve(uint64_t{end - i} * 3 + 16);
        if (!d) return false;
        while (i < end) {
#if defined(__SSE2__)
            if (asciiSame && i + 16 <= end) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
                unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(v));
                if (!keepNul)
                    stops |= static_cast<unsigned>(
                        _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
                const uint32_t run = stops ? static_cast<uint32_t>(__builtin_ctz(stops)) : 16;
                d += run;
                i += run;
                if (run >= 8) scalarStretch = 8;
                if (run == 16 || i >= end) continue;
                // In text with a letter not ASCII every few bytes the runs are short: after
                // each short one, more bytes go through the table before another is tried
                // (8, doubling to 128; a long run starts over).
                if (run < 8) {
                    const uint32_t stop = end - i > scalarStretch ? i + scalarStretch : end;
                    if (scalarStretch < 128) scalarStretch *= 2;
                    for (; i < stop; ++i) d = put(d, s[i]);
                    continue;
                }
            }
#endif
            d = put(d, s[i++]);
        }
        room.commit(d);
    }
    return true;
}

// Where a multi-byte page's decoder writes: UTF-16LE code units, or (for tables whose values are
// no surrogates, so no pairing can arise) UTF-8 straight away, the same bytes as the route
// through UTF-16.
struct Utf16Units {
    static constexpr uint32_t kMaxPerByte = 2;
    static unsigned char* value(unsigned char* d, uint32_t v) { return putValue(d, v); }
    static unsigned char* byte(unsigned char* d, unsigned char b) {
        d[0] = b;
        d[1] = 0;
        return d + 2;
    }
    static bool run8(unsigned char*& d, uint64_t v) {
        for (int k = 0; k < 8; ++k) {
            d[2 * k] = static_cast<unsigned char>(v >> (8 * k));
            d[2 * k + 1] = 0;
        }
        d += 16;
        return true;
    }
};

// As Utf8Bytes, with U+0000 written as the zero byte.
struct Utf8BytesKeepNul {
    static constexpr uint32_t kMaxPerByte = 3;
    static constexpr bool kKeepNul = true;
    static unsigned char* value(unsigned char* d, uint32_t v) {
        return putUtf8(d, HashConvert::unitOf(v), true);
    }
    static unsigned char* byte(unsigned char* d, unsigned char b) { return putUtf8(d, b, true); }
    static bool run8(unsigned char*& d, uint64_t v) {
        std::memcpy(d, &v, 8);
        d += 8;
        return true;
    }
};

struct Utf8Bytes {
    static constexpr uint32_t kMaxPerByte = 3;
    static constexpr bool kKeepNul = false;
    static unsigned char* value(unsigned char* d, uint32_t v) {
        return putUtf8(d, HashConvert::unitOf(v));
    }
    static unsigned char* byte(unsigned char* d, unsigned char b) { return putUtf8(d, b); }
    static bool run8(unsigned char*& d, uint64_t v) {
        // Zero bytes are dropped on the way to UTF-8: such a run goes byte by byte.
        if ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) return false;
        std::memcpy(d, &v, 8);
        d += 8;
        return true;
    }
};

// decodeMultiByte's common case, to UTF-8, for long inputs: bytes below 0x80 standing for
// themselves, keys of one or two bytes, and the table's values already in UTF-8. In such text
// the next character is a byte or a pair with no pattern a branch could learn, so both entries
// are read and the choice, the bytes and the step are computed; only an unmappable byte
// branches away.
template <class Sink>
bool utf8FormToUtf8(const HashConvert::Utf8Form& f, const unsigned char* s, uint32_t n,
                    DataBuffer& out, bool& noMemory, ConvertReport* r) {
    using Form = HashConvert::Utf8Form;
    constexpr bool keepNul = Sink::kKeepNul;
    // An entry's bytes go out with one four-byte store; its count says how many of them stay.
    auto put = [](unsigned char* d, uint32_t e) {
        std::memcpy(d, &e, 4);  // little-endian: the first byte lowest
        return d + (e >> 24 & 3) + (keepNul ? e >> 30 & 1 : 0);
    };
    noMemory = false;
    OutputRoom room(out);
    bool ok = true;
    uint32_t i = 0;
    while (i < n) {
        const uint32_t end = n - i > kBlock ? i + kBlock : n;
        // Three bytes a byte at most, and the four-byte store of the last.
        unsigned char* d = room.reserve(uint64_t{end - i} * 3 + 16);
        if (!d) {
            noMemory = true;
            return false;
        }
        // The input's last byte has no second byte to read with it: the loop stops short of it.
        const uint32_t stop = end < n ? end : n - 1;
        while (i < stop) {
            if (i + 8 <= stop) {
                uint64_t v;
                std::memcpy(&v, s + i, 8);
                if (!(v & 0x8080808080808080ull) && Sink::run8(d, v)) {
                    i += 8;
                    continue;
                }
            }
            const uint32_t b = s[i];
            const uint32_t pair = f.pairs[b << 8 | s[i + 1]];
            // The step comes from whether the byte leads pairs at all (a table in the first-
            // level cache), so the next character's loads need not wait for this one's entry;
            // a lead byte whose second byte makes no pair is the rare case that branches.
            const uint32_t lead = f.lead[b];
            const uint32_t isPair = pair >> 31;
            if (isPair != lead) [[unlikely]] {
                const uint32_t e = f.single[b];
                if (e & Form::kFound) {
                    d = put(d, e);
                } else {
                    ok = false;
                    if (r) r->note(i);
                }
                ++i;
                continue;
            }
            // The pair, else the byte alone: selected by a mask, as arithmetic, not a branch.
            const uint32_t e = pair | (f.single[b] & (lead - 1));
            if (!(e & Form::kFound)) {
                ok = false;
                if (r) r->note(i);
                ++i;
                continue;
            }
            d = put(d, e);
            i += 1 + lead;
        }
        if (i == n - 1) {
            const uint32_t e = f.single[s[i]];
            if (e & Form::kFound) {
                d = put(d, e);
            } else {
                ok = false;
                if (r) r->note(i);
            }
            ++i;
        }
        room.commit(d);
    }
    return ok;
}

// Two-byte keys first, then (when the table has them) three- and four-byte ones, then the byte
// on its own; an unmappable byte is dropped and makes the result false. noMemory tells a failure
// to reserve output apart from unmappable input.
template <class Sink>
bool decodeMultiByte(const HashConvert& h, const unsigned char* s, uint32_t n, DataBuffer& out,
                     bool& noMemory, ConvertReport* r) {
    noMemory = false;
    OutputRoom room(out);
    const bool ascii = h.isAsciiCompatible();
    // In such a table a byte below 0x80 always stands for itself.
    const bool asciiRuns = ascii && h.asciiBytesAreSingle();
    const bool longKeys = h.hasLongKeys();
    const HashConvert::Flat flat = h.flat();
    // A long conversion to UTF-8 repays building the table's UTF-8 form, once.
    if constexpr (Sink::kMaxPerByte == 3 && std::endian::native == std::endian::little) {
        if (asciiRuns && !longKeys && n >= 65536) {
            if (const HashConvert::Utf8Form* f = h.utf8Form())
                return utf8FormToUtf8<Sink>(*f, s, n, out, noMemory, r);
        }
    }
    auto find1 = [&](unsigned char a) { return flat.single ? flat.find1(a) : h.find1(a); };
    auto find2 = [&](unsigned char a, unsigned char b) {
        return flat.pages ? flat.find2(a, b) : h.find2(a, b);
    };
    bool ok = true;
    uint32_t i = 0;
    while (i < n) {
        const uint32_t end = n - i > kBlock ? i + kBlock : n;
        unsigned char* d = room.reserve(uint64_t{end - i} * Sink::kMaxPerByte + 16);
        if (!d) {
            noMemory = true;
            return false;
        }
        while (i < end) {
            if (asciiRuns) {
                while (i + 8 <= end) {
                    uint64_t v;
                    std::memcpy(&v, s + i, 8);
                    if ((v & 0x8080808080808080ull) || !Sink::run8(d, v)) break;
                    i += 8;
                }
                if (i >= end) break;
            }
            const unsigned char b = s[i];
            if (!(asciiRuns && b < 0x80) && i + 1 < n) {
                const uint32_t v = find2(b, s[i + 1]);
                if (v) {
                    d = Sink::value(d, v);
                    i += 2;
                    continue;
                }
                if (longKeys && n - i > 2) {
                    unsigned char val[256];
                    uint32_t len = 0;
                    h.lookup(s + i, 3, val, len);
                    uint32_t used = 3;
                    if (!len && n - i > 3) {
                        h.lookup(s + i, 4, val, len);
                        used = 4;
                    }
                    if (len) {
                        // Long keys only come from tables other than ours; keep the bound.
                        const uint32_t take = len > 2 ? 2 : len;
                        std::memcpy(d, val, take);
                        d += take;
                        i += used;
                        continue;
                    }
                }
            }
            // One byte on its own.
            if (b == 0 || (ascii && b < 0x80)) {
                d = Sink::byte(d, b);
            } else if (const uint32_t v = find1(b)) {
                d = Sink::value(d, v);
            } else {
                ok = false;
                if (r) r->note(i);
            }
            ++i;
        }
        room.commit(d);
    }
    return ok;
}

// An encoder met a unit it has no code for at i: counted, and when it starts a surrogate pair
// whose second unit has no code either, the pair counts as the one character it is and both
// units are left out. Returns how far to move on past the first unit (0 or 2 more bytes).
template <class HasCode>
uint32_t noteUnencodable(ConvertReport* r, const unsigned char* s, uint32_t n, uint32_t i,
                         HasCode hasCode) {
    if (!r) return 0;
    r->note(i);
    const uint32_t u = unitAt(s + i);
    if (u < 0xD800 || u >= 0xDC00 || i + 3 >= n) return 0;
    const uint32_t next = unitAt(s + i + 2);
    return next >= 0xDC00 && next < 0xE000 && !hasCode(next) ? 2 : 0;
}

// encodeByHash through HashConvert::unitTable (n even, at least 2).
bool encodeByTable(const uint16_t* table, const unsigned char* s, uint32_t n, DataBuffer& out,
                   ConvertReport* r) {
    OutputRoom room(out);
    bool ok = true;
    uint32_t i = 0;
    while (i < n) {
        const uint32_t end = n - i > kBlock ? i + kBlock : n;
        unsigned char* d = room.reserve(end - i + 2);
        if (!d) return false;
        for (; i < end; i += 2) {
            const uint32_t u = unitAt(s + i);
            const uint32_t c = table[u];
            // Both bytes are stored and the output moves on by the code's length: no branch on
            // it, which a mix of one- and two-byte codes would mispredict.
            const uint32_t two = (c + 0xFF00) >> 16;  // 1 for a two-byte code, else 0
            d[0] = static_cast<unsigned char>(c >> (two << 3));
            d[1] = static_cast<unsigned char>(c);
            if (c == 0 && u != 0) {
                ok = false;
                i += noteUnencodable(r, s, n, i, [&](uint32_t unit) { return table[unit] != 0; });
                continue;
            }
            d += 1 + two;
        }
        room.commit(d);
    }
    return ok;
}

// UTF-8 straight to a page through its unit table (an ASCII-compatible one), without the UTF-16
// in between: runs of ASCII sixteen bytes at a time, other characters decoded and looked up.
// Only while the text is valid UTF-8 of the BMP, no surrogate form, and the page has every
// character: at the first that is not so it stops, with `done` the input bytes converted (their
// output written), and returns false; the route through UTF-16, with its counting of what it
// drops, converts the rest. The bytes are that route's, character for character.
bool utf8ToPageDirect(const uint16_t* table, const unsigned char* s, uint32_t n, DataBuffer& out,
                      uint32_t& done) {
    done = 0;
    const uint32_t before = out.getSize();
    OutputRoom room(out);
    uint32_t i = 0;
    while (i < n) {
        const uint32_t end = n - i > kBlock ? i + kBlock : n;
        // A byte gives a byte at most (a two-byte code comes from two bytes or more), and the
        // vector stores write 16.
        unsigned char* d = room.reserve(uint64_t{end - i} + 32);
        if (!d) {
            out.setSize(before);
            return false;
        }
        while (i < end) {
#if defined(__SSE2__)
            if (i + 16 <= end) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
                const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
                const uint32_t run = high ? static_cast<uint32_t>(__builtin_ctz(high)) : 16;
                d += run;
                i += run;
                if (run == 16 || i >= end) continue;
            }
#endif
            const uint32_t at = i;
            const uint32_t b = s[i];
            uint32_t u;
            if (b < 0x80) {
                u = b;
                i += 1;
            } else if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
                u = (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
                i += 2;
            } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 &&
                       (s[i + 2] & 0xC0) == 0x80 && !(b == 0xE0 && s[i + 1] < 0xA0) &&
                       !(b == 0xED && s[i + 1] >= 0xA0)) {
                u = (b & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
                i += 3;
            } else {
                room.commit(d);
                done = at;
                return false;
            }
            const uint32_t c = table[u];
            if (c == 0 && u != 0) {
                room.commit(d);
                done = at;
                return false;
            }
            const uint32_t two = (c + 0xFF00) >> 16;  // 1 for a two-byte code, else 0
            d[0] = static_cast<unsigned char>(c >> (two << 3));
            d[1] = static_cast<unsigned char>(c);
            d += 1 + two;
        }
        room.commit(d);
    }
    return true;
}

bool encodeByHash(const HashConvert* h, const unsigned char* s, uint32_t n, DataBuffer& out,
                  ConvertReport* r) {
    if (!h) return false;
    if (n == 0) return true;
    if (r && (n & 1)) r->note(n - 1);
    if (n == 1) return false;
    n &= ~1u;
    // A long conversion goes through the flat unit table: one load and no branch per unit.
    if (n >= 65536) {
        if (const uint16_t* table = h->unitTable()) return encodeByTable(table, s, n, out, r);
    }
    const bool ascii = h->isAsciiCompatible();
    const HashConvert::Flat flat = h->flat();
    auto find2 = [&](unsigned char a, unsigned char b) {
        return flat.pages ? flat.find2(a, b) : h->find2(a, b);
    };
    OutputRoom room(out);
    bool ok = true;
    uint32_t i = 0;
    while (i < n) {
        const uint32_t end = n - i > kBlock ? i + kBlock : n;
        unsigned char* d = room.reserve(end - i);
        if (!d) return false;
        for (; i < end; i += 2) {
            const unsigned char lo = s[i];
            const unsigned char hi = s[i + 1];
            if (ascii && hi == 0 && lo < 0x80) {
                *d++ = lo;
            } else if (const uint32_t v = find2(lo, hi)) {
                d = putValue(d, v);
            } else if (lo == 0 && hi == 0) {
                *d++ = 0;
            } else {
                ok = false;
                i += noteUnencodable(r, s, n, i, [&](uint32_t unit) {
                    return find2(static_cast<unsigned char>(unit),
                                 static_cast<unsigned char>(unit >> 8)) != 0;
                });
            }
        }
        room.commit(d);
    }
    return ok;
}

}  // namespace

bool EncodingConvert::isSupportedCodePage(uint32_t cp) {
    switch (cp) {
        case 1200:
        case 1201:
        case 65000:
        case 65001:
        case 65005:
        case 65006:
        case 50220:
        case 50221:
        case 50222:
        case 50225:
            return true;
        default:
            return codePageKind(cp) != CodePageKind::None;
    }
}

bool EncodingConvert::convertToUnicodeByTable(uint32_t from, const unsigned char* data, uint32_t n,
                                              DataBuffer& out, LogBase& log) {
    if (n == 0) return true;
    LogContextExitor ctx(log, "convertToUnicodeHC", log.m_verbose);
    if (log.m_verbose) {
        log.logDataLong("fromCodePage", static_cast<int32_t>(from));
        log.logDataLong("inDataLen", static_cast<int32_t>(n));
    }
    loadToUnicodeTable(from, &log);
    switch (codePageKind(from)) {
        case CodePageKind::SingleByte: {
            LogContextExitor inner(log, "convertToUnicodeByLookup", log.m_verbose);
            const UnicodeLookup* t = getSingleByteToUnicode(from);
            return t && decodeSingleByte(*t, data, n, out, m_report);
        }
        case CodePageKind::MultiByte: {
            const HashConvert* h = getMultiByteToUnicode(from);
            bool noMemory;
            return h && decodeMultiByte<Utf16Units>(*h, data, n, out, noMemory, m_report);
        }
        default:
            return false;
    }
}

bool EncodingConvert::convertFromUnicodeByTable(uint32_t to, const unsigned char* data, uint32_t n,
                                                DataBuffer& out, LogBase& log) {
    if (n == 0) return true;
    LogContextExitor ctx(log, "convertFromUnicodeHC", log.m_verbose);
    if (log.m_verbose) {
        log.logDataLong("toCodePage", static_cast<int32_t>(to));
        log.logDataLong("inDataLen", static_cast<int32_t>(n));
    }
    if (codePageKind(to) == CodePageKind::None) return false;
    loadFromUnicodeTable(to, &log);
    const HashConvert* h = getFromUnicode(to);
    if (to == 28596 || to == 1256) {
        // Arabic-Indic digits have no byte in these pages: write them as ASCII digits.
        Copy c;
        if (!c.make(data, n)) return false;
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            const uint16_t u = unitAt(c.bytes.get() + i);
            if ((u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9)) {
                c.bytes[i] = static_cast<unsigned char>('0' + (u & 0x0F));
                c.bytes[i + 1] = 0;
            }
        }
        return encodeByHash(h, c.bytes.get(), n, out, m_report);
    }
    return encodeByHash(h, data, n, out, m_report);
}

bool EncodingConvert::convertAny(uint32_t from, uint32_t to, const unsigned char* data, uint32_t n,
                                 DataBuffer& out, LogBase& log) {
    if (!data || n == 0) return true;
    LogContextExitor ctx(log, "convert_a", log.m_verbose);
    const unsigned char* const start = data;

    // A byte-order mark of the source form goes; in UTF-16 and UTF-32 it decides the order.
    bool bigEndian = false;
    if (from == 65001) {
        if (n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
            data += 3;
            n -= 3;
        }
    } else if (from == 1200 || from == 1201) {
        bigEndian = from == 1201;
        if (n >= 2) {
            if (data[0] == 0xFE && data[1] == 0xFF) {
                bigEndian = true;
                data += 2;
                n -= 2;
            } else if (data[0] == 0xFF && data[1] == 0xFE) {
                bigEndian = false;
                data += 2;
                n -= 2;
            }
        }
    } else if (from == 65005 || from == 65006) {
        bigEndian = from == 65006;
        if (n >= 4) {
            if (data[0] == 0 && data[1] == 0 && data[2] == 0xFE && data[3] == 0xFF) {
                bigEndian = true;
                data += 4;
                n -= 4;
            } else if (data[0] == 0xFF && data[1] == 0xFE && data[2] == 0 && data[3] == 0) {
                bigEndian = false;
                data += 4;
                n -= 4;
            }
        }
    }
    if (n == 0) return true;
    // Offsets count from the call's input, mark included.
    ReportCoords afterMark(m_report, true, static_cast<int64_t>(data - start));
    if (from == to) return from == 1200 ? appendUtf16(data, n, out) : out.append(data, n);

    // Bring the source to UTF-8 or UTF-16LE.
    DataBuffer norm;
    bool normalised = false;
    bool sameCoords = true;  // the normalised form keeps the input's offsets (a byte swap)
    if (from == 1200 || from == 1201) {
        if (bigEndian) {
            if (m_report && (n & 1)) m_report->note(n - 1);
            if (n < 2) return true;
            if (!swapPairsInto(data, n, norm)) return false;
            normalised = true;
        }
        // A little-endian mark in 1201 data wins over the code page.
        from = 1200;
    } else if (from == 65005 || from == 65006) {
        if (n < 4) return true;
        if (bigEndian) {
            Copy c;
            const uint32_t m = n & ~3u;
            if (!c.make(data, m)) return false;
            for (uint32_t i = 0; i < m; i += 4) {
                std::swap(c.bytes[i], c.bytes[i + 3]);
                std::swap(c.bytes[i + 1], c.bytes[i + 2]);
            }
            utf32ToUtf8(c.bytes.get(), m, norm);
        } else {
            utf32ToUtf8(data, n, norm);
        }
        from = 65001;
        normalised = true;
        sameCoords = false;
    } else if (from == 65000) {
        utf7ToUtf16(data, n, norm);
        from = 1200;
        normalised = true;
        sameCoords = false;
    }
    // From here on a normalised source is no longer the call's input.
    ReportCoords normalisedCoords(m_report, sameCoords);
    if (normalised) {
        data = norm.getData();
        n = norm.getSize();
        if (n == 0) return true;
    }

    if (from == 1200 && to == 1200) return appendUtf16(data, n, out);
    if (from == 1200 && to == 65001) {
        reserveFor(out, n / 2 + 4);
        return convertFromUnicode(data, n, out, log);
    }
    if (from == 1200) {
        reserveFor(out, n / 2 + 4);
        return convertFromUnicodeByTable(to, data, n, out, log);
    }
    if (to == 1200 && from == 65001) {
        reserveFor(out, uint64_t{n} * 2);
        return convertToUnicode(data, n, out, log);
    }
    if (to == 1200) {
        reserveFor(out, uint64_t{n} * 2);
        return convertToUnicodeByTable(from, data, n, out, log);
    }
    if (from == 65001 && to == 65001) return out.append(data, n);

    uint32_t straight = 0;
    if (from == 65001 && !log.m_verbose && n >= 32768 && to != 28596 && to != 1256 &&
        codePageKind(to) != CodePageKind::None) {
        // Long text the page holds whole goes straight across (no pivot, same bytes).
        loadFromUnicodeTable(to, &log);
        const HashConvert* h = getFromUnicode(to);
        const uint16_t* table = h && h->isAsciiCompatible() ? h->unitTable() : nullptr;
        if (table && utf8ToPageDirect(table, data, n, out, straight)) return true;
        data += straight;
        n -= straight;
    }
    // The rest through UTF-16, its offsets counted from where it starts.
    ReportCoords rest(m_report, true, straight);
    DataBuffer pivot;
    reserveFor(pivot, uint64_t{n} * 2 + 4);
    if (from != 65001 && to != 65001) {
        if (log.m_verbose) log.logInfo("Converting by using utf-16 as a pivot table...");
        convertToUnicodeByTable(from, data, n, pivot, log);
        ReportCoords inPivot(m_report, false);
        return convertFromUnicodeByTable(to, pivot.getData(), pivot.getSize(), out, log);
    }
    if (to == 65001 && !log.m_verbose) {
        // The pivot route's result is that of its second step, which cannot fail on what a
        // table decodes to; going straight to UTF-8 gives the same bytes.
        loadToUnicodeTable(from, &log);
        const CodePageKind kind = codePageKind(from);
        if (kind == CodePageKind::SingleByte) {
            const UnicodeLookup* t = getSingleByteToUnicode(from);
            return !t || singleByteToUtf8(*t, data, n, out, m_report);
        }
        if (kind == CodePageKind::MultiByte) {
            const HashConvert* h = getMultiByteToUnicode(from);
            if (!h) return true;
            if (!h->hasSurrogateValues() && !h->hasLongKeys()) {
                bool noMemory;
                if (m_report && m_report->keepNul)
                    decodeMultiByte<Utf8BytesKeepNul>(*h, data, n, out, noMemory, m_report);
                else
                    decodeMultiByte<Utf8Bytes>(*h, data, n, out, noMemory, m_report);
                return !noMemory;
            }
        }
    }
    if (to == 65001) {
        if (log.m_verbose) log.logInfo("Converting to utf-8 using utf-16 as a pivot table...");
        convertToUnicodeByTable(from, data, n, pivot, log);
        reserveFor(out, pivot.getSize() / 2 + 4);
        ReportCoords inPivot(m_report, false);
        return convertFromUnicode(pivot.getData(), pivot.getSize(), out, log);
    }
    if (log.m_verbose) log.logInfo("Converting from utf-8 using utf-16 as a pivot table...");
    convertToUnicode(data, n, pivot, log);
    ReportCoords inPivot(m_report, false);
    return convertFromUnicodeByTable(to, pivot.getData(), pivot.getSize(), out, log);
}

// UTF-16LE as it is; with a strict report, lone surrogates are counted and left out.
bool EncodingConvert::appendUtf16(const unsigned char* data, uint32_t n, DataBuffer& out) {
    if (!m_report || !m_report->strict) return out.append(data, n);
    if (n & 1) m_report->note(n - 1);
    n &= ~1u;
    OutputRoom room(out);
    unsigned char* d = room.reserve(n);
    if (!d) return false;
    for (uint32_t i = 0; i < n; i += 2) {
        const uint16_t u = unitAt(data + i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
            const uint16_t next = unitAt(data + i + 2);
            if (next >= 0xDC00 && next < 0xE000) {
                std::memcpy(d, data + i, 4);
                d += 4;
                i += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u < 0xE000) {
            m_report->note(i);
            continue;
        }
        d[0] = data[i];
        d[1] = data[i + 1];
        d += 2;
    }
    room.commit(d);
    return true;
}

bool EncodingConvert::EncConvert(uint32_t from, uint32_t to, const unsigned char* data, uint32_t n,
                                 DataBuffer& out, LogBase* logp) {
    LogNull nullLog;
    LogBase& log = logp ? *logp : nullLog;
    LogContextExitor ctx(log, "EncConvert", log.m_verbose);
    if (log.m_verbose) {
        log.logDataLong("fromCodePage", static_cast<int32_t>(from));
        log.logDataLong("toCodePage", static_cast<int32_t>(to));
    }
    if (to == 0) to = from;
    if (from == 0) from = to;
    if (from == to) return !data || n == 0 || out.append(data, n);

    Copy arabic;
    if (from == 10004 && data && n) {
        if (!arabic.make(data, n)) return false;
        macArabicPrepass(arabic.bytes.get(), n);
        data = arabic.bytes.get();
    }
    if (isIso2022Jp(from)) {
        if (log.m_verbose) log.logInfo("Converting from iso-2022-*");
        DataBuffer sjis;
        Japanese jp;
        jp.iso2022jpToShiftJis(data, n, sjis, log, m_report);
        if (sjis.getSize() == 0) return true;
        if (to == 932) return out.appendDb(sjis);
        ReportCoords transcoded(m_report, false);
        return EncConvert(932, to, sjis.getData(), sjis.getSize(), out, &log);
    }
    if (from == 50225) {
        DataBuffer euc;
        Korean kr;
        kr.iso2022krToEucKr(data, n, euc, m_report);
        if (euc.getSize() == 0) return true;
        ReportCoords transcoded(m_report, false);
        return EncConvert(949, to, euc.getData(), euc.getSize(), out, &log);
    }

    // With a report, what the first step converted goes on even when it dropped something.
    const bool keepGoing = m_report != nullptr;
    if (to == 65000) {
        DataBuffer u16;
        if (!convertAny(from, 1200, data, n, u16, log) && !keepGoing) return false;
        return utf16ToUtf7(u16.getData(), u16.getSize(), out);
    }
    if (to == 65005 || to == 65006) {
        DataBuffer u8;
        const bool ok = convertAny(from, 65001, data, n, u8, log);
        if (!ok && !keepGoing) return false;
        ReportCoords inPivot(m_report, false);
        return utf8ToUtf32(u8.getData(), u8.getSize(), out, to == 65006) && ok;
    }
    if (to == 1201) {
        DataBuffer u16;
        convertAny(from, 1200, data, n, u16, log);
        return swapPairsInto(u16.getData(), u16.getSize(), out);
    }
    if (isIso2022Jp(to)) {
        DataBuffer sjis;
        const bool ok = convertAny(from, 932, data, n, sjis, log);
        if (sjis.getSize()) {
            Japanese jp;
            jp.shiftJisToIso2022jp(sjis.getData(), sjis.getSize(), out, log);
        }
        return ok;
    }
    if (to == 50225) {
        DataBuffer euc;
        const bool ok = convertAny(from, 949, data, n, euc, log);
        if (euc.getSize()) {
            Korean kr;
            kr.eucKrToIso2022kr(euc.getData(), euc.getSize(), out);
        }
        return ok;
    }
    return convertAny(from, to, data, n, out, log);
}

bool EncodingConvert::EncConvertWithPreamble(uint32_t from, uint32_t to, const unsigned char* data,
                                             uint32_t n, DataBuffer& out, LogBase* log) {
    if (to == 0) to = from;
    static const unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};
    static const unsigned char kBeBom[] = {0xFE, 0xFF};
    static const unsigned char kLeBom[] = {0xFF, 0xFE};
    if (to == 65001)
        out.append(kUtf8Bom, 3);
    else if (to == 1201)
        out.append(kBeBom, 2);
    else if (to == 1200)
        out.append(kLeBom, 2);
    return EncConvert(from, to, data, n, out, log);
}

bool EncodingConvert::EncConvertFromName(quorvan::StringBuffer& charset, uint32_t to,
                                         const unsigned char* data, uint32_t n, DataBuffer& out,
                                         LogBase* log) {
    const uint32_t from = charsetNameToCodePage(charset);
    if (from == 0) return false;
    return EncConvert(from, to, data, n, out, log);
}

bool EncodingConvert::EncConvertFromName(const char* charset, uint32_t to,
                                         const unsigned char* data, uint32_t n, DataBuffer& out,
                                         LogBase* log) {
    quorvan::StringBuffer name(charset ? charset : "");
    return EncConvertFromName(name, to, data, n, out, log);
}

}  // namespace quorvan
