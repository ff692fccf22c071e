/*
 * Checks the 7-bit Japanese and Korean encodings, in which escape or shift bytes set a mode that
 * decides how later bytes are read. Small helpers run the Japanese and Korean converters on byte
 * vectors, and the cases compare exact output, including cut-off pairs and stray escapes. Two
 * tests also go through convertBytes to and from UTF-8, so the converters are checked both alone
 * and as steps of a whole conversion.
 */
#include <gtest/gtest.h>

#include <vector>

#include "charset/Iso2022Japanese.h"
#include "charset/Iso2022Korean.h"
#include "log/LogNull.h"
#include "support/IconvRef.h"
#include "support/Peer.h"
#include "text/DataBuffer.h"

using namespace quorvan;

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes are copied into a vector because the buffer dies with the call; input that yields
// nothing compares equal to an empty vector.
Bytes toSjis(const Bytes& in) {
    DataBuffer out;
    LogNull log;
    Japanese().iso2022jpToShiftJis(in.data(), static_cast<uint32_t>(in.size()), out, log);
    return Bytes(out.getData(), out.getData() + out.getSize());
}

Bytes toJis(const Bytes& in) {
    DataBuffer out;
    LogNull log;
    Japanese().shiftJisToIso2022jp(in.data(), static_cast<uint32_t>(in.size()), out, log);
    return Bytes(out.getData(), out.getData() + out.getSize());
}

TEST(Iso2022Japanese, Decodes) {
    const struct {
        Bytes in, out;
    } cases[] = {
        {{0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42, 0x41}, {0x88, 0x9F, 0x41}},
        {{0x1B, 0x24, 0x42, 0x30, 0x21, 0x0A, 0x30, 0x21}, {0x88, 0x9F, 0x0A, 0x30, 0x21}},
        {{0x1B, 0x28, 0x49, 0x31}, {0xB1}},
        {{0x0E, 0x31, 0x0F, 0x31}, {0xB1, 0x31}},
        {{0x1B, 0x24, 0x42, 0x79, 0x21}, {0xFA, 0x5C}},
        {{0x1B, 0x24, 0x42, 0x7C, 0x7B}, {0x81, 0xCA}},
        {{0x1B, 0x1B, 0x24, 0x40, 0x30, 0x21}, {0x88, 0x9F}},  // repeated ESC
        {{0x1B, 0x25, 0x41}, {0x41}},                          // unknown escape dropped
        {{0x1B, 0x24}, {}},
        {{0x1B, 0x24, 0x42, 0x30}, {}},  // half a pair at the end
    };
    for (const auto& c : cases) EXPECT_EQ(toSjis(c.in), c.out);
}

// Half-width katakana is widened, and a following voicing mark is merged where a combined letter
// exists: B6 DE gives the one pair 25 2C. B1 has no voiced form, so B1 DE gives two pairs, 25 22
// and 21 2B. Output that ends in a two-byte mode is closed with ESC ( B, and a lone lead byte
// writes nothing, not even an escape.
TEST(Iso2022Japanese, Encodes) {
    const struct {
        Bytes in, out;
    } cases[] = {
        {{0x88, 0x9F, 0x41}, {0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42, 0x41}},
        {{0xFA, 0x5C}, {0x1B, 0x24, 0x42, 0x79, 0x21, 0x1B, 0x28, 0x42}},
        {{0xFC, 0x40}, {0x1B, 0x24, 0x42, 0x7C, 0x63, 0x1B, 0x28, 0x42}},
        {{0xB6, 0xDE}, {0x1B, 0x24, 0x42, 0x25, 0x2C, 0x1B, 0x28, 0x42}},
        {{0xB3, 0xDE}, {0x1B, 0x24, 0x42, 0x25, 0x74, 0x1B, 0x28, 0x42}},
        {{0xCA, 0xDF}, {0x1B, 0x24, 0x42, 0x25, 0x51, 0x1B, 0x28, 0x42}},
        {{0xB1}, {0x1B, 0x24, 0x42, 0x25, 0x22, 0x1B, 0x28, 0x42}},
        {{0xB1, 0xDE}, {0x1B, 0x24, 0x42, 0x25, 0x22, 0x21, 0x2B, 0x1B, 0x28, 0x42}},
        {{0x88}, {}},
        {{0x88, 0x9F, 0x0A}, {0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42, 0x0A}},
    };
    for (const auto& c : cases) EXPECT_EQ(toJis(c.in), c.out);
}

TEST(Iso2022Japanese, IbmExtensionRowsRoundTrip) {
    // Every IBM extension code FA40-FC4B that the encoder maps comes back through the decoder.
    for (int lead = 0xFA; lead <= 0xFC; ++lead) {
        for (int t = 0x40; t <= 0xFC; ++t) {
            // 7F is not a valid Shift_JIS trail byte, and the last lead byte, FC, is used only up
            // to 4B.
            if (t == 0x7F || (lead == 0xFC && t > 0x4B)) continue;
            if (lead == 0xFA && t >= 0x4A && t <= 0x54) continue;
            if (lead == 0xFA && t >= 0x58 && t <= 0x5B) continue;
            const Bytes sjis = {static_cast<uint8_t>(lead), static_cast<uint8_t>(t)};
            // The code must come back unchanged, not merely as an equivalent character, so the two
            // skipped ranges above must stay out of this check.
            EXPECT_EQ(toSjis(toJis(sjis)), sjis) << std::hex << lead << " " << t;
        }
    }
}

TEST(Iso2022Japanese, ThroughTheEngineMatchesIconv) {
    // Text with kanji, kana and ASCII, encoded by glibc as ISO-2022-JP, decodes here to the
    // same Shift_JIS-derived text.
    const Bytes utf8 = {0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, 'a', 0xE3, 0x81, 0x8B, '\n', 'z'};
    const Converted jis = convertBytes(65001, 50220, utf8);
    EXPECT_TRUE(jis.ok);
    // Two kanji in a row share one ESC $ B, and the text is back in ASCII before both 'a' and the
    // newline.
    const Bytes expect = {0x1B, 0x24, 0x42, 0x46, 0x7C, 0x4B, 0x5C, 0x1B, 0x28, 0x42, 'a',
                          0x1B, 0x24, 0x42, 0x24, 0x2B, 0x1B, 0x28, 0x42, '\n', 'z'};
    EXPECT_EQ(jis.bytes, expect);
    // Decoding goes through 50222 although 50220 encoded the text; the escapes used here mean the
    // same in both.
    EXPECT_EQ(convertBytes(50222, 65001, jis.bytes).bytes, utf8);
}

TEST(Iso2022Korean, BothWays) {
    auto toIso = [](const Bytes& in) {
        DataBuffer out;
        Korean().eucKrToIso2022kr(in.data(), static_cast<uint32_t>(in.size()), out);
        return Bytes(out.getData(), out.getData() + out.getSize());
    };
    auto toEuc = [](const Bytes& in) {
        DataBuffer out;
        Korean().iso2022krToEucKr(in.data(), static_cast<uint32_t>(in.size()), out);
        return Bytes(out.getData(), out.getData() + out.getSize());
    };
    // Text that ends in Korean is closed with SI (RFC 1557), as iconv writes it too.
    const Bytes iso1 = {0x1B, 0x24, 0x29, 0x43, 0x0E, 0x30, 0x21, 0x0F};
    // The four-byte header comes first, then B0 A1 loses its high bits to become 30 21 between 0E
    // and 0F.
    EXPECT_EQ(toIso({0xB0, 0xA1}), iso1);
    EXPECT_TRUE(qvtest::runPeer("iconv -f euc-kr -t iso-2022-kr", Bytes{0xB0, 0xA1}).out == iso1);
    EXPECT_EQ(toEuc(iso1), Bytes({0xB0, 0xA1}));
    const Bytes iso2 = {0x1B, 0x24, 0x29, 0x43, 0x41, 0x0E, 0x30, 0x21, 0x0F, 0x42};
    EXPECT_EQ(toIso({'A', 0xB0, 0xA1, 'B'}), iso2);
    EXPECT_EQ(toEuc(iso2), Bytes({'A', 0xB0, 0xA1, 'B'}));
    // The unfinished pair is dropped before any shift is written, so no 0E or 0F appears.
    EXPECT_EQ(toIso({'A', 0xB0}), Bytes({0x1B, 0x24, 0x29, 0x43, 'A'}));
    // An ESC that does not start the header is dropped alone and the 'A' after it is kept; the
    // half pair after 0E is lost.
    EXPECT_EQ(toEuc({0x1B, 'A', 0x0E, 0x30}), Bytes({'A'}));
    // Through the engine, to and from UTF-8.
    const Bytes utf8 = {'A', 0xEA, 0xB0, 0x80, 'B'};
    const Converted iso = convertBytes(65001, 50225, utf8);
    EXPECT_TRUE(iso.ok);
    EXPECT_EQ(iso.bytes, iso2);
    EXPECT_EQ(convertBytes(50225, 65001, iso.bytes).bytes, utf8);
}

}  // namespace
