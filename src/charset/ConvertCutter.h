// Where a stream being converted may be cut into pieces that convert, one by one, to the bytes
// the whole would, and what each piece must be prefixed with so the converter starts it in the
// state the whole is in at that point: the byte order found at the start (as its mark, which the
// converter takes away again, so a U+FEFF inside the text stays a character), the UTF-8 mark
// for the same reason, the ISO-2022 shift state (an escape sequence or SO). Cuts fall between
// characters, never inside a unit, pair, run or escape sequence; for stateful targets (UTF-7,
// ISO-2022) only after an ASCII character, where the target's encoder is back in its initial
// state, so the pieces' output joins exactly.
#pragma once

#include <cstdint>

namespace quorvan {

class ConvertCutter {
  public:
    ConvertCutter(uint32_t fromCodePage, uint32_t toCodePage);

    // How many of the n held bytes (the start of what is not converted yet) to convert now; 0
    // to wait for more. At the end of the input everything goes. force takes the last
    // character boundary even where the target would rather not be cut (a long stretch with no
    // better place): the output is still a faithful conversion.
    uint32_t next(const unsigned char* p, uint32_t n, bool endOfInput, bool force);
    // What to put before the bytes next() chose.
    const unsigned char* prefix() const { return m_prefix; }
    uint32_t prefixLength() const { return m_prefixLen; }
    // The k bytes chosen were converted: learn the state at their end for the next piece.
    void consumed(const unsigned char* p, uint32_t k);

  private:
    enum class Source { Anywhere, AfterAscii, Utf8, Utf16, Utf32, Utf7, Iso2022Jp, Iso2022Kr };
    struct Iso {
        bool kanji = false, kana = false, shiftOut = false;  // ISO-2022-JP
        bool shifted = false;                                // ISO-2022-KR
    };
    // Whether k (0 < k < n) is between two characters; *before is the character ending at k
    // when it is ASCII, else -1.
    bool boundary(const unsigned char* p, uint32_t n, uint32_t k, int32_t& before) const;
    bool accepts(int32_t before, const unsigned char* p, uint32_t n, uint32_t k) const;
    // Steps over one ISO-2022 token at i (a character, a shift byte, an escape sequence),
    // updating st; before is the token's character when it is ASCII in the plain state, else
    // -1. Returns the index after it, or 0 when the token does not end within n.
    uint32_t isoStep(const unsigned char* p, uint32_t n, uint32_t i, Iso& st,
                     int32_t& before) const;
    uint32_t unitAt(const unsigned char* p) const;
    void learnOrder(const unsigned char* p, uint32_t n);

    uint32_t m_from;
    uint32_t m_to;
    Source m_source = Source::Anywhere;
    const uint16_t* m_singleByte = nullptr;  // a single-byte source's table, for the target rule
    bool m_statefulTarget = false;
    bool m_first = true;
    bool m_bigEndian = false;
    unsigned char m_prefix[4] = {};
    uint32_t m_prefixLen = 0;
    void setPrefix(const char* bytes, uint32_t n);
    Iso m_iso;
};

}  // namespace quorvan
