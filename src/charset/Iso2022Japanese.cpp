/*
 * Turns escape-switched Japanese text into Shift_JIS and back, each in one pass over the input.
 * The decoder keeps the current character set in flags that escapes, shift bytes and line ends
 * change, and reads each following byte or pair according to them. The encoder works the other
 * way: it picks the set from each lead byte and writes an escape only when the set changes. Both
 * send their bytes through a staging object that delivers the remainder when it goes out of scope.
 * One table, filled at compile time, covers the extension rows that plain row arithmetic would map
 * elsewhere.
 */
#include "charset/Iso2022Japanese.h"

#include "charset/ConvertReport.h"
#include "text/DataBuffer.h"

namespace quorvan {

namespace {

// Small staging area, appended when full and at the end.
class Stage {
  public:
    explicit Stage(DataBuffer& out) : m_out(out) {}
    // The converters return from the middle of their loops on cut input; this flush is what still
    // delivers the bytes staged by then. Nothing else may append to the same buffer while a Stage
    // lives, or the order of the output changes.
    ~Stage() { flush(); }
    void put(unsigned char b) {
        // Flushing before the store keeps m_n at 200 or less, so the write below stays inside
        // m_buf.
        if (m_n == sizeof m_buf) flush();
        m_buf[m_n++] = b;
    }
    void put2(unsigned char a, unsigned char b) {
        put(a);
        put(b);
    }
    void flush() {
        if (m_n) m_out.append(m_buf, m_n);
        m_n = 0;
    }

  private:
    DataBuffer& m_out;
    unsigned char m_buf[200];
    uint32_t m_n = 0;
};

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char SO = 0x0E;
constexpr unsigned char SI = 0x0F;

// JIS X 0201 katakana 0xA1-0xDF and their JIS X 0208 counterparts, as Shift_JIS.
constexpr uint16_t kFullwidthKana[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348,
    0x8383, 0x8385, 0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A,
    0x834C, 0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360,
    0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C, 0x836D, 0x836E, 0x8371, 0x8374,
    0x8377, 0x837A, 0x837D, 0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B};

// The IBM extension rows 0x79-0x7C of JIS: each cell's Shift_JIS code. The cells follow the IBM
// codes FA40-FC4B in the order the encoder below maps them; the three cells no IBM code covers
// keep the NEC-selected code of their row (0x7C6F, 0x7C70) or, for the not sign (0x7C7B), its
// JIS X 0208 code.
struct IbmExtension {
    // Row-major, 94 cells to a row: cell 0x7A21 is at (0x7A - 0x79) * 94 + 0 = 94.
    uint16_t code[4 * 94];
    constexpr IbmExtension() : code() {
        // Evaluated at compile time for kIbm, so a range edited to run past the array fails to
        // build.
        auto set = [this](int row, int cell, int sjis) {
            code[(row - 0x79) * 94 + (cell - 0x21)] = static_cast<uint16_t>(sjis);
        };
        for (int t = 0x40; t <= 0x49; ++t) set(0x7C, t + 0x31, 0xFA00 | t);
        for (int t = 0x55; t <= 0x57; ++t) set(0x7C, t + 0x27, 0xFA00 | t);
        // Trails skip 0x7F while cells do not, hence the offset that grows by one: 0xFA7E goes to
        // cell 0x43 and 0xFA80 to cell 0x44. Row 0x79 ends at 0xFABA (cell 0x7E), and 0xFABB
        // starts row 0x7A at cell 0x21.
        for (int t = 0x5C; t <= 0x7E; ++t) set(0x79, t - 0x3B, 0xFA00 | t);
        for (int t = 0x80; t <= 0xBA; ++t) set(0x79, t - 0x3C, 0xFA00 | t);
        for (int t = 0xBB; t <= 0xFC; ++t) set(0x7A, t - 0x9A, 0xFA00 | t);
        for (int t = 0x40; t <= 0x5B; ++t) set(0x7A, t + 0x23, 0xFB00 | t);
        for (int t = 0x5C; t <= 0x7E; ++t) set(0x7B, t - 0x3B, 0xFB00 | t);
        for (int t = 0x80; t <= 0xBA; ++t) set(0x7B, t - 0x3C, 0xFB00 | t);
        for (int t = 0xBB; t <= 0xFC; ++t) set(0x7C, t - 0x9A, 0xFB00 | t);
        for (int t = 0x40; t <= 0x4B; ++t) set(0x7C, t + 0x23, 0xFC00 | t);
        set(0x7C, 0x6F, 0xEEED);
        set(0x7C, 0x70, 0xEEEE);
        set(0x7C, 0x7B, 0x81CA);
    }
};
constexpr IbmExtension kIbm;

// Shift_JIS lead and trail to JIS row and cell.
inline void sjisToJis(unsigned b, unsigned t, unsigned char& first, unsigned char& second) {
    // One lead byte covers two JIS rows: trails below 0x9F belong to the odd row, the others to
    // the even row after it. For example 0x8341 gives 0x13 * 2 - 1 = 0x25 and 0x41 - 0x1F = 0x22,
    // while 0x82A0 gives 0x24 and 0xA0 - 0x7E = 0x22.
    const unsigned adjust = t < 0x9F ? 1 : 0;
    first = static_cast<unsigned char>(((b - (b < 0xA0 ? 0x70 : 0xB0)) * 2) - adjust);
    second = static_cast<unsigned char>(t - (adjust ? (t < 0x80 ? 0x1F : 0x20) : 0x7E));
}

}  // namespace

uint16_t Japanese::halfwidthKanaToFullwidth(unsigned char k, const unsigned char* next,
                                            uint32_t nextLen, uint32_t& consumed) {
    consumed = 0;
    // k must lie in 0xA1-0xDF, since the index is not checked; the encoder below calls this only
    // for that range.
    uint16_t code = kFullwidthKana[k - 0xA1];
    if (nextLen == 0) return code;
    const unsigned char m = next[0];
    const unsigned lo = code & 0xFF;
    // Only kana with a voiced form take the mark. Their voiced code directly follows the plain
    // one, so 0xB6 0xDE becomes 0x834A + 1 = 0x834B. 0xB3 is the exception, with its voiced form
    // at 0x8394.
    if (m == 0xDE && ((k >= 0xB6 && k <= 0xC4) || (k >= 0xCA && k <= 0xCE) || k == 0xB3)) {
        consumed = 1;
        if ((lo >= 0x4A && lo <= 0x67) || (lo >= 0x6E && lo <= 0x7A))
            code = static_cast<uint16_t>(code + 1);
        else if (code == 0x8345)
            code = 0x8394;
    } else if (m == 0xDF && k >= 0xCA && k <= 0xCE) {
        consumed = 1;
        // In this group the plain, voiced and semi-voiced codes are consecutive: 0xCA 0xDF becomes
        // 0x836E + 2 = 0x8370.
        code = static_cast<uint16_t>(code + 2);
    }
    return code;
}

void Japanese::iso2022jpToShiftJis(const unsigned char* s, uint32_t n, DataBuffer& out, LogBase&,
                                   ConvertReport* r) {
    if (!s || n == 0) return;
    Stage st(out);
    bool kanji = false;
    bool kana = false;
    // Remembers that SO opened the kana mode, so that SI is swallowed only then; without it SI is
    // handled like any other byte. Escapes leave this flag set.
    bool shiftOut = false;
    for (uint32_t i = 0; i < n; ++i) {
        unsigned char c = s[i];
        if (shiftOut && c == SI) {
            kanji = kana = shiftOut = false;
            continue;
        }
        if (c == ESC) {
            // A run of ESC bytes counts as one escape, reported at the position of its first byte.
            const uint32_t at = i;
            while (i < n && s[i] == ESC) ++i;
            if (i >= n) {
                if (r) r->note(at);
                return;
            }
            const unsigned char a = s[i];
            if (a != 0x24 && a != 0x28) {
                if (r) r->note(at);
                continue;  // dropped; the mode stays
            }
            if (++i >= n) {
                if (r) r->note(at);
                return;
            }
            const unsigned char f = s[i];
            if (a == 0x24 && (f == 0x40 || f == 0x42)) {
                kanji = true;
                kana = false;
            } else if (a == 0x28 && (f == 0x42 || f == 0x4A)) {
                kanji = kana = false;
            } else if (a == 0x28 && f == 0x49) {
                kana = true;
                kanji = false;
            } else if (r) {
                // An unknown final byte is consumed with its escape and the current mode stays in
                // force.
                r->note(at);
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            // A line end cancels double-byte mode even without an escape, so a lost one garbles at
            // most the rest of its line. Single-byte kana mode carries on into the next line.
            if (kanji) kanji = kana = false;
            st.put(c);
            continue;
        }
        if (kanji) {
            if (i + 1 >= n) {
                if (r) r->note(i);
                return;
            }
            const unsigned char t = s[++i];
            // Must come before the arithmetic, which would turn 0x7921 into 0xED40 instead of the
            // table's 0xFA5C.
            if (c >= 0x79 && c <= 0x7C && t >= 0x21 && t <= 0x7E) {
                const uint16_t code = kIbm.code[(c - 0x79) * 94 + (t - 0x21)];
                st.put2(static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code));
                continue;
            }
            // The inverse of sjisToJis: 0x2422 gives 0x12 + 0x70 = 0x82 and 0x22 + 0x7E = 0xA0. In
            // odd rows, cells from 0x60 on add 0x20 rather than 0x1F to step over trail 0x7F. Rows
            // from 0x5F on use leads starting at 0xE0.
            const unsigned first = ((c + 1u) >> 1) + (c < 0x5F ? 0x70u : 0xB0u);
            const unsigned second = t + ((c & 1) == 0 ? 0x7Eu : (t < 0x60 ? 0x1Fu : 0x20u));
            st.put2(static_cast<unsigned char>(first), static_cast<unsigned char>(second));
        } else if (kana) {
            st.put(static_cast<unsigned char>(c + 0x80));
        } else if (c == SO) {
            kana = true;
            kanji = false;
            shiftOut = true;
        } else {
            st.put(c);
        }
    }
}

void Japanese::shiftJisToIso2022jp(const unsigned char* s, uint32_t n, DataBuffer& out, LogBase&) {
    if (!s || n == 0) return;
    Stage st(out);
    bool kanji = false;
    // Both switches do nothing when the set is already current, so a run of double-byte characters
    // costs one escape.
    auto toKanji = [&]() {
        if (!kanji) {
            st.put(ESC);
            st.put2(0x24, 0x42);
            kanji = true;
        }
    };
    auto toAscii = [&]() {
        if (kanji) {
            st.put(ESC);
            st.put2(0x28, 0x42);
            kanji = false;
        }
    };
    uint32_t i = 0;
    while (i < n) {
        const unsigned char b = s[i++];
        if (b >= 0xFA && b <= 0xFC) {
            if (i >= n) return;
            const unsigned t = s[i];
            int first = 0;
            int second = 0;
            if (b == 0xFA) {
                // These ranges mirror the ones in IbmExtension, so the two must change together.
                // Example: 0xFA5C becomes 0x7921.
                if (t >= 0x40 && t <= 0x49)
                    first = 0x7C, second = t + 0x31;
                else if (t >= 0x55 && t <= 0x57)
                    first = 0x7C, second = t + 0x27;
                else if (t >= 0x5C && t <= 0x7E)
                    first = 0x79, second = t - 0x3B;
                else if (t >= 0x80 && t <= 0xBA)
                    first = 0x79, second = t - 0x3C;
                else if (t >= 0xBB && t <= 0xFC)
                    first = 0x7A, second = t - 0x9A;
            } else if (b == 0xFB) {
                if (t >= 0x40 && t <= 0x5B)
                    first = 0x7A, second = t + 0x23;
                else if (t >= 0x5C && t <= 0x7E)
                    first = 0x7B, second = t - 0x3B;
                else if (t >= 0x80 && t <= 0xBA)
                    first = 0x7B, second = t - 0x3C;
                else if (t >= 0xBB && t <= 0xFC)
                    first = 0x7C, second = t - 0x9A;
            } else if (t >= 0x40 && t <= 0x4B) {
                first = 0x7C, second = t + 0x23;
            }
            ++i;  // the trail is taken either way
            if (first) {
                toKanji();
                st.put2(static_cast<unsigned char>(first), static_cast<unsigned char>(second));
                continue;
            }
            // Not an IBM extension pair: the trail is dropped and the lead handled below.
        }
        if (b == '\r' || b == '\n') {
            // Lines are closed in ASCII, which matches the decoder's reset at a line end.
            toAscii();
            st.put(b);
        } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) {
            if (i >= n) return;
            const unsigned char t = s[i++];
            if (t >= 0x40 && t <= 0xFC) {
                unsigned char f, g;
                sjisToJis(b, t, f, g);
                toKanji();
                st.put2(f, g);
            } else {
                st.put2(b, t);
            }
        } else if (b >= 0xA1 && b <= 0xDF) {
            uint32_t consumed = 0;
            // At the end of the input n - i is 0, which keeps the call from reading a following
            // byte. A merged mark is skipped through consumed: 0xB6 0xDE comes out as the single
            // pair 0x252C.
            const uint16_t code = halfwidthKanaToFullwidth(b, s + i, n - i, consumed);
            i += consumed;
            unsigned char f, g;
            sjisToJis(code >> 8, code & 0xFF, f, g);
            toKanji();
            // Leads that no range above covers (0xA0, 0xF0-0xFF) start a pair only while
            // double-byte mode is on; otherwise they are written as single bytes in ASCII mode.
            st.put2(f, g);
        } else if (b > 0x80 && kanji) {
            if (i >= n) return;
            const unsigned char t = s[i++];
            unsigned char f, g;
            sjisToJis(b, t, f, g);
            st.put2(f, g);
        } else {
            toAscii();
            st.put(b);
        }
    }
    // Writes the closing escape for a text whose last character was double-byte, and nothing when
    // ASCII is already current.
    toAscii();
}

}  // namespace quorvan
