/*
 * Finds places where a long input can be cut so that its pieces convert one at a time. The
 * constructor sorts the source page into a few kinds of boundary rule; next() then looks for the
 * last usable cut, testing bytes backwards, or scanning whole tokens forwards for ISO-2022. Once
 * the caller has settled on a cut, consumed() must be given the same bytes and length: it carries
 * the shift state over the piece and leaves in m_prefix the mark or escape that the following
 * piece needs in front. Byte order is learnt from the input until the first consumed().
 */
#include "charset/ConvertCutter.h"

#include <cstring>

#include "charset/CodePageTables.h"
#include "charset/HashConvert.h"
#include "charset/UnicodeLookup.h"

namespace quorvan {

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char SO = 0x0E;
constexpr unsigned char SI = 0x0F;

// '+' counts too, so boundary() also refuses a cut straight after the '+' that opens a UTF-7 run.
bool isBase64(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Pages whose text carries a mode from one character to the next, so that a cut has to fall where
// the mode is back at its start.
bool isStateful(uint32_t cp) {
    return cp == 65000 || cp == 50220 || cp == 50221 || cp == 50222 || cp == 50225;
}

}  // namespace

ConvertCutter::ConvertCutter(uint32_t from, uint32_t to) : m_from(from), m_to(to) {
    m_statefulTarget = from != to && isStateful(to);
    // With the same page on both sides a cut may fall even inside a character, and consumed() sets
    // no prefix.
    if (from == to) {
        m_source = Source::Anywhere;
        m_statefulTarget = false;
    } else if (from == 65001) {
        m_source = Source::Utf8;
    } else if (from == 1200 || from == 1201) {
        m_source = Source::Utf16;
        m_bigEndian = from == 1201;
    } else if (from == 65005 || from == 65006) {
        m_source = Source::Utf32;
        m_bigEndian = from == 65006;
    } else if (from == 65000) {
        m_source = Source::Utf7;
    } else if (from == 50220 || from == 50221 || from == 50222) {
        m_source = Source::Iso2022Jp;
    } else if (from == 50225) {
        m_source = Source::Iso2022Kr;
    } else if (codePageKind(from) == CodePageKind::SingleByte) {
        // Loading must come first, as the getter only reads the slot. The pointer can be kept
        // because installed tables are never freed; if it is null, boundary() takes each byte as
        // its own code unit.
        loadToUnicodeTable(from, nullptr);
        const UnicodeLookup* t = getSingleByteToUnicode(from);
        m_singleByte = t ? t->m_units : nullptr;
        // Mac Arabic reorders runs of its digit bytes, which never include ASCII.
        m_source = from == 10004 ? Source::AfterAscii : Source::Anywhere;
    } else {
        // Multi-byte pages: after an ASCII byte that cannot lead a pair the next character
        // starts afresh (a trail byte that is ASCII ends its pair).
        m_source = Source::AfterAscii;
    }
}

uint32_t ConvertCutter::unitAt(const unsigned char* p) const {
    return m_bigEndian ? (uint32_t{p[0]} << 8 | p[1]) : (uint32_t{p[1]} << 8 | p[0]);
}

// A byte order mark overrides the order implied by the code page number: input given as 1200 that
// opens with FE FF is read big-endian from then on.
void ConvertCutter::learnOrder(const unsigned char* p, uint32_t n) {
    if (m_source == Source::Utf16 && n >= 2) {
        if (p[0] == 0xFE && p[1] == 0xFF) m_bigEndian = true;
        if (p[0] == 0xFF && p[1] == 0xFE) m_bigEndian = false;
    } else if (m_source == Source::Utf32 && n >= 4) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) m_bigEndian = true;
        if (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) m_bigEndian = false;
    }
}

// Reads the one token at i, updates st and returns the index after it. 0 means the token runs past
// n, and st is then unchanged, so the scan can be repeated with more bytes. before receives the
// ASCII character just read, or -1.
uint32_t ConvertCutter::isoStep(const unsigned char* p, uint32_t n, uint32_t i, Iso& st,
                                int32_t& before) const {
    const unsigned char c = p[i];
    before = -1;
    if (m_source == Source::Iso2022Kr) {
        if (c == ESC) {
            if (i + 3 >= n) return 0;  // perhaps a designator still to come
            if (p[i + 1] == 0x24 && p[i + 2] == 0x29 && p[i + 3] == 0x43) {
                st.shifted = false;
                return i + 4;
            }
            return i + 1;  // an unknown escape: the decoder drops the ESC alone
        }
        if (c == SO || c == SI) {
            st.shifted = c == SO;
            return i + 1;
        }
        if (st.shifted) return i + 1 < n ? i + 2 : 0;
        before = c < 0x80 ? c : -1;
        return i + 1;
    }
    // ISO-2022-JP, as its decoder reads it.
    if (st.shiftOut && c == SI) {
        st.kanji = st.kana = st.shiftOut = false;
        return i + 1;
    }
    if (c == ESC) {
        while (i < n && p[i] == ESC) ++i;
        if (i >= n) return 0;
        const unsigned char a = p[i];
        if (a != 0x24 && a != 0x28) return i + 1;  // dropped with its ESC; the mode stays
        if (i + 1 >= n) return 0;
        const unsigned char f = p[i + 1];
        if (a == 0x24 && (f == 0x40 || f == 0x42)) {
            st.kanji = true;
            st.kana = false;
        } else if (a == 0x28 && (f == 0x42 || f == 0x4A)) {
            st.kanji = st.kana = false;
        } else if (a == 0x28 && f == 0x49) {
            st.kana = true;
            st.kanji = false;
        }
        return i + 2;
    }
    // Tested ahead of the pair rule below, so a line end where a lead byte would stand closes
    // kanji mode instead of swallowing the next byte. Kana mode stays on.
    if (c == '\r' || c == '\n') {
        if (st.kanji) st.kanji = st.kana = false;
        before = c;
        return i + 1;
    }
    if (st.kanji) return i + 1 < n ? i + 2 : 0;
    if (!st.kana && c == SO) {
        st.kana = st.shiftOut = true;
        st.kanji = false;
    } else if (!st.kana) {
        before = c < 0x80 ? c : -1;
    }
    return i + 1;
}

// Tells whether a character can start at k, for k from 1 to n - 1; p[k - 1] and p[k] are both
// read. before is set as in isoStep().
bool ConvertCutter::boundary(const unsigned char* p, uint32_t n, uint32_t k,
                             int32_t& before) const {
    before = -1;
    switch (m_source) {
        case Source::Anywhere: {
            const unsigned char b = p[k - 1];
            const uint32_t u = m_singleByte ? m_singleByte[b] : b;
            // Unit 0 marks a byte without a mapping, so it counts as NUL only for byte 0: an entry
            // of 0 at byte 0x81 gives -1.
            before = u < 0x80 && (u != 0 || b == 0) ? static_cast<int32_t>(u) : -1;
            return true;
        }
        case Source::AfterAscii:
            if (p[k - 1] >= 0x80) return false;
            before = p[k - 1];
            return true;
        case Source::Utf8:
            // A continuation byte belongs to the character before it: in E2 82 AC a cut is refused
            // before 82 and before AC, but allowed before E2.
            if ((p[k] & 0xC0) == 0x80) return false;
            before = p[k - 1] < 0x80 ? p[k - 1] : -1;
            return true;
        case Source::Utf16: {
            if (k & 1) return false;
            const uint32_t u = unitAt(p + k - 2);
            if (u >= 0xD800 && u < 0xDC00) return false;  // a pair goes whole
            before = u < 0x80 ? static_cast<int32_t>(u) : -1;
            return true;
        }
        case Source::Utf32: {
            if (k & 3) return false;
            const unsigned char* q = p + k - 4;
            const uint32_t v = m_bigEndian ? (uint32_t{q[0]} << 24 | q[1] << 16 | q[2] << 8 | q[3])
                                           : (uint32_t{q[3]} << 24 | q[2] << 16 | q[1] << 8 | q[0]);
            before = v < 0x80 ? static_cast<int32_t>(v) : -1;
            return true;
        }
        case Source::Utf7: {
            // Any byte that is not a base64 letter ends a run; after one that is not the run's
            // "-" either, the text is plain again.
            const unsigned char c = p[k - 1];
            // One byte back cannot tell plain letters from a run, so both are refused: "hello
            // world" can be cut only after the space, at k = 6.
            if (isBase64(c) || c == '-') return false;
            (void)n;
            before = c < 0x80 ? c : -1;
            return true;
        }
        case Source::Iso2022Jp:
        case Source::Iso2022Kr:
            return false;  // found by a forward scan in next()
    }
    return false;
}

// Adds the target's demands to a boundary already found; a target without modes has none.
bool ConvertCutter::accepts(int32_t before, const unsigned char* p, uint32_t n, uint32_t k) const {
    if (!m_statefulTarget) return true;
    if (before < 0) return false;
    if (m_to == 65000) {
        // The encoder closes a run at the end of a piece, so cut only where the whole closes
        // one too: after a character it writes as itself. And the next piece must not start
        // with U+FEFF, which the encoder would take for a mark.
        const bool direct = (before >= 'A' && before <= 'Z') || (before >= 'a' && before <= 'z') ||
                            (before >= '0' && before <= '9') || before == ' ' || before == '\t' ||
                            before == '\r' || before == '\n';
        if (!direct) return false;
        // EF is the first byte of U+FEFF in UTF-8. Testing it alone also refuses the other
        // characters from U+F000 to U+FFFF, which costs no more than an earlier cut.
        if (m_source == Source::Utf8 && p[k] == 0xEF) return false;
        if (m_source == Source::Utf16 && k + 1 < n && unitAt(p + k) == 0xFEFF) return false;
    }
    return true;
}

// Returns the length of the next piece, or 0 when more input is needed. Before the end of input
// the result stays below n, since the byte after the cut has to be seen. force drops the target's
// demands but not the character boundary, so 0 is still possible.
uint32_t ConvertCutter::next(const unsigned char* p, uint32_t n, bool endOfInput, bool force) {
    if (m_first) learnOrder(p, n);
    if (endOfInput) return n;
    if (n < 2) return 0;
    // The scan works on a copy of the state, because the caller may come back with more bytes
    // before calling consumed().
    if (m_source == Source::Iso2022Jp || m_source == Source::Iso2022Kr) {
        // Forward over whole tokens, keeping the last place that works.
        Iso st = m_iso;
        int32_t before = -1;
        uint32_t best = 0;
        uint32_t any = 0;
        for (uint32_t i = 0; i < n;) {
            const uint32_t j = isoStep(p, n, i, st, before);
            if (j == 0 || j >= n) break;
            i = j;
            any = i;
            const bool plain = !st.kanji && !st.kana && !st.shifted;
            // For 41 1B 24 42 30 21 30 in ISO-2022-JP, tokens end at 1, 4 and 6 and the last byte
            // is half a pair. The cut is 6, but 1 for a stateful target, which needs plain mode
            // after an ASCII character.
            if (!m_statefulTarget || (plain && before >= 0)) best = i;
        }
        return best ? best : force ? any : 0;
    }
    for (uint32_t k = n - 1; k > 0; --k) {
        int32_t before;
        if (!boundary(p, n, k, before)) continue;
        if (force || accepts(before, p, n, k)) return k;
    }
    return 0;
}

void ConvertCutter::consumed(const unsigned char* p, uint32_t k) {
    m_first = false;
    if (m_source == Source::Iso2022Jp || m_source == Source::Iso2022Kr) {
        int32_t before;
        for (uint32_t i = 0; i < k;) {
            const uint32_t j = isoStep(p, k, i, m_iso, before);
            if (j == 0) break;
            i = j;
        }
    }
    m_prefixLen = 0;
    switch (m_source) {
        case Source::Utf8:
            setPrefix("\xEF\xBB\xBF", 3);
            break;
        case Source::Utf16:
            // The order may have come from a mark in the first piece, so later pieces have to
            // state it again.
            setPrefix(m_bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
            break;
        case Source::Utf32:
            setPrefix(m_bigEndian ? "\0\0\xFE\xFF" : "\xFF\xFE\0\0", 4);
            break;
        case Source::Iso2022Jp:
            // Kana begun by SO is resumed with SO rather than an escape, so that a later SI still
            // ends it.
            if (m_iso.shiftOut)
                setPrefix("\x0E", 1);
            else if (m_iso.kanji)
                setPrefix("\x1B$B", 3);
            else if (m_iso.kana)
                setPrefix("\x1B(I", 3);
            break;
        case Source::Iso2022Kr:
            if (m_iso.shifted) setPrefix("\x0E", 1);
            break;
        default:
            break;
    }
}

// The length is passed in because the UTF-32 marks contain zero bytes, where a string copy would
// stop.
void ConvertCutter::setPrefix(const char* bytes, uint32_t n) {
    std::memcpy(m_prefix, bytes, n);
    m_prefixLen = n;
}

}  // namespace quorvan
