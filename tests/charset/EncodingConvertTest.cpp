/*
 * Runs byte buffers through EncodingConvert and compares the output bytes, and mostly the returned
 * flag too, with fixed expectations, with iconv or with small reference converters written here.
 * Tables of short cases pin the rules for marks, gaps and bad input. The later tests feed long
 * pseudo-random input, because long and short inputs take different routes that must agree.
 * EncConvert appends to its output buffer, and the tests that convert in pieces rely on this to
 * build one result over many calls. A ConvertReport attached with setReport carries options in and
 * counts out, so it must stay alive while the converter uses it.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "charset/CodePageTables.h"
#include "charset/ConvertReport.h"
#include "charset/EncodingConvert.h"
#include "log/LogNull.h"
#include "support/IconvRef.h"
#include "text/DataBuffer.h"

using namespace quorvan;

namespace {

using Bytes = std::vector<uint8_t>;

// A plain literal turns into a std::string up to its first zero byte, so input holding zeros needs
// a brace list or a string built with an explicit length.
Bytes b(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The expected bytes are compared even where ok is false, because a failed conversion keeps what
// it wrote before or around the trouble.
struct Case {
    const char* what;
    uint32_t from;
    uint32_t to;
    Bytes in;
    bool ok;
    Bytes out;
};

// Bad input is treated differently by route. Towards UTF-16, invalid UTF-8 bytes are skipped and
// the call still succeeds; towards UTF-32, the illegal C0 in "A C0 B" ends the conversion after
// the A and the call fails. An odd byte at the end of UTF-16 also fails, while spare bytes at the
// end of UTF-32 do not.
TEST(EncodingConvert, RoutingAndUnicodeForms) {
    // Equal pages, or a target of 0, copy the input with its mark. In the other cases a leading
    // mark is removed, and for UTF-16 and UTF-32 it overrules the byte order of the page number:
    // under 1200, FE FF 00 41 reads as A.
    const Case cases[] = {
        {"same page", 1252, 1252, b("\xEF\xBB\xBFx"), true, b("\xEF\xBB\xBFx")},
        {"no pages", 0, 0, b("ab"), true, b("ab")},
        {"utf-8 to 0", 65001, 0,
         b("\xEF\xBB\xBF"
           "a"),
         true,
         b("\xEF\xBB\xBF"
           "a")},
        {"mark only", 65001, 1200, b("\xEF\xBB\xBF"), true, {}},
        {"mark then A",
         65001,
         1200,
         b("\xEF\xBB\xBF"
           "A"),
         true,
         {0x41, 0}},
        {"BE mark wins", 1200, 65001, {0xFE, 0xFF, 0x00, 0x41}, true, b("A")},
        {"LE mark in 1201", 1201, 65001, {0xFF, 0xFE, 0x41, 0x00}, true, b("A")},
        {"1201 without mark", 1201, 65001, {0x00, 0x41}, true, b("A")},
        {"U+0000 lost", 1200, 65001, {0x41, 0, 0, 0, 0x42, 0}, true, b("AB")},
        {"odd utf-16", 1200, 65001, {0x41, 0, 0x42}, false, b("A")},
        {"one byte utf-16", 1200, 65001, {0x41}, false, {}},
        {"utf-8 invalid skipped",
         65001,
         1200,
         b("a\x80\xC0\xC1\xF5\xE0\x80\x80\xC3"),
         true,
         {0x61, 0}},
        {"overlong E0",
         65001,
         1200,
         b("\xE0\x9F\xBF"
           "b"),
         true,
         {0x62, 0}},
        {"surrogate as 3 bytes", 65001, 1200, b("\xED\xA0\x80"), true, {0x00, 0xD8}},
        {"F4 above U+10FFFF", 65001, 1200, b("\xF4\x90\x80\x80"), true, {}},
        {"F0 overlong", 65001, 1200, b("\xF0\x8F\xBF\xBF"), true, {}},
        {"utf-7 A+B", 1200, 65000, {0x41, 0, 0x2B, 0, 0x42, 0}, true, b("A+-B")},
        {"utf-7 e acute", 1200, 65000, {0xE9, 0}, true, b("+AOk-")},
        {"utf-7 BOM skipped", 1200, 65000, {0xFF, 0xFE, 0xFF, 0xFE, 0x41, 0}, true, b("A")},
        {"utf-7 run then direct", 1200, 65000, {0xE9, 0, 0xE9, 0, 0x20, 0}, true, b("+AOkA6Q- ")},
        {"utf-7 decode",
         65000,
         1200,
         b("Hi +AOk-!+-"),
         true,
         {'H', 0, 'i', 0, ' ', 0, 0xE9, 0, '!', 0, '+', 0}},
        {"utf-7 bad run still converts", 65000, 1200, b("+!a"), true, {'!', 0, 'a', 0}},
        {"utf-32be A", 65001, 65006, b("A"), true, {0, 0, 0, 0x41}},
        {"utf-32le A", 65001, 65005, b("A"), true, {0x41, 0, 0, 0}},
        {"utf-32 too large", 65005, 65001, {0, 0, 0x20, 0}, true, b("\xEF\xBF\xBD")},
        {"utf-32 BE mark", 65005, 65001, {0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41}, true, b("A")},
        {"utf-32 trailing bytes", 65005, 65001, {0x41, 0, 0, 0, 0x42}, true, b("A")},
        {"illegal utf-8 to utf-32",
         65001,
         65005,
         b("A\xC0"
           "B"),
         false,
         {0x41, 0, 0, 0}},
        {"to 1201", 1200, 1201, {0x41, 0, 0x42, 0, 0x43}, true, {0, 0x41, 0, 0x42}},
        {"unsupported source, pivot", 52936, 65001, b("abc"), true, {}},
        {"unsupported target", 65001, 52936, b("abc"), false, {}},
        {"unsupported to utf-16", 52936, 1200, b("abc"), false, {}},
    };
    for (const Case& c : cases) {
        // For a source converted by way of UTF-16, trouble in the first half is not reported:
        // 52936 to UTF-8 succeeds with no output, but 52936 to 1200 fails, since there the first
        // half is the whole job.
        const Converted r = convertBytes(c.from, c.to, c.in);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.bytes, c.out) << c.what;
    }
}

TEST(EncodingConvert, CharactersBeyondTheBmpSurviveEveryForm) {
    const Bytes utf8 = b("a\xF0\x9F\x98\x80z");  // a U+1F600 z
    // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the unit D83D and its lower
    // ten, 0x200, give DE00, each stored low byte first.
    const Bytes utf16 = {'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 'z', 0};
    EXPECT_EQ(convertBytes(65001, 1200, utf8).bytes, utf16);
    EXPECT_EQ(convertBytes(1200, 65001, utf16).bytes, utf8);
    const Bytes utf32 = {'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0, 'z', 0, 0, 0};
    EXPECT_EQ(convertBytes(1200, 65005, utf16).bytes, utf32);
    EXPECT_EQ(convertBytes(65005, 1200, utf32).bytes, utf16);
    EXPECT_EQ(convertBytes(65005, 65001, utf32).bytes, utf8);
    const Converted u7 = convertBytes(65001, 65000, utf8);
    // UTF-7 puts both surrogates in one base64 run: 32 bits fill six digits of six bits, the last
    // four bits being zero padding. The hyphen has to close the run because z is itself a base64
    // digit and would be read as part of it.
    EXPECT_EQ(std::string(u7.bytes.begin(), u7.bytes.end()), "a+2D3eAA-z");
    EXPECT_EQ(convertBytes(65000, 65001, u7.bytes).bytes, utf8);
    // A lone surrogate keeps its three-byte form both ways.
    const Bytes lone = {0x3D, 0xD8, 'x', 0};
    // D83D is spread over three bytes as ED, A0, BD: the top four bits, then six, then six. Strict
    // UTF-8 forbids this form, but the default mode here writes and reads it.
    EXPECT_EQ(convertBytes(1200, 65001, lone).bytes, b("\xED\xA0\xBDx"));
    EXPECT_EQ(convertBytes(65001, 1200, b("\xED\xA0\xBDx")).bytes, lone);
    // A low surrogate first is no pair.
    EXPECT_EQ(convertBytes(1200, 65001, {0x00, 0xDE, 0x3D, 0xD8}).bytes,
              b("\xED\xB8\x80\xED\xA0\xBD"));
}

// What a page cannot represent is dropped and conversion goes on, with false returned when the
// loss happens in the last stage: "x U+4E00 y" to 1252 gives "xy" and false. A gap met while
// decoding towards UTF-8 is dropped with true, yet the same byte decoded to UTF-16 gives false.
TEST(EncodingConvert, TableDrivenPages) {
    const Case cases[] = {
        {"unmapped 1252 byte to utf-8 (pivot)", 1252, 65001,
         b("a\x81"
           "b"),
         true, b("ab")},
        {"unmapped 1252 byte to utf-16", 1252, 1200, b("a\x81"), false, {'a', 0}},
        {"zero byte decodes", 1252, 1200, b(std::string("\0", 1)), true, {0, 0}},
        {"U+4E00 not in 1252", 65001, 1252, b("x\xE4\xB8\x80y"), false, b("xy")},
        {"euro both ways", 1252, 65001, b("\x80"), true, b("\xE2\x82\xAC")},
        {"iso-8859-1 is 1252 data", 28591, 1200, b("\x80"), true, {0xAC, 0x20}},
        {"iso-8859-1 encodes euro", 1200, 28591, {0xAC, 0x20}, true, b("\x80")},
        {"us-ascii nbsp", 1200, 20127, {0xA0, 0x00, 'A', 0}, true, b(" A")},
        {"us-ascii e acute", 1200, 20127, {0xE9, 0x00}, false, {}},
        {"us-ascii high byte", 20127, 1200, b("\xE9"), false, {}},
        {"EBCDIC 37", 37, 65001, b("\xC1\x81\x40\xF1"), true, b("Aa 1")},
        {"to EBCDIC 37", 65001, 37, b("Aa 1"), true, b("\xC1\x81\x40\xF1")},
        {"pivot 1252 to 437", 1252, 437, b("\xE9"), true, b("\x82")},
        {"lone lead byte", 932, 1200, b("a\x88"), false, {'a', 0}},
        {"shift_jis pair", 932, 65001,
         b("\x88\x9F"
           "A\xB1"),
         true,
         b("\xE4\xBA\x9C"
           "A\xEF\xBD\xB1")},
        {"gbk euro", 936, 1200, b("\x80"), true, {0xAC, 0x20}},
        {"euc-cn shares 936", 51936, 1200, b("\xB0\xA1"), true, {0x4A, 0x55}},
        {"cp949", 949, 65001, b("\xB0\xA1"), true, b("\xEA\xB0\x80")},
        {"mac arabic digits", 10004, 65001, b("\xB1\xB2\xB3"), true, b("321")},
        {"arabic-indic digit folded", 1200, 28596, {0x61, 0x06, 0xF5, 0x06}, true, b("15")},
        {"folded for 1256 too", 1200, 1256, {0x69, 0x06}, true, b("9")},
        {"not for 864", 1200, 864, {0x61, 0x06}, true, b("\xB1")},
        {"mac japanese ascii", 10001, 65001, b("Hello"), true, b("Hello")},
        {"mac japanese copyright", 10001, 65001, b("\xFD"), true, b("\xC2\xA9")},
        {"mac japanese circled one", 1200, 10001, {0x60, 0x24}, true, b("\x85\x40")},
        {"mac japanese kanji as 932", 10001, 1200, b("\x88\x9F"), true, {0x9C, 0x4E}},
    };
    for (const Case& c : cases) {
        const Converted r = convertBytes(c.from, c.to, c.in);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.bytes, c.out) << c.what;
    }
}

// A converter with a report, which keeps U+0000 or drops it.
struct Reporting {
    explicit Reporting(bool keepNul) {
        report.keepNul = keepNul;
        // The converter is given the address of a member of this same object, so a Reporting must
        // not be copied or moved: the copy's converter would still point at the first object's
        // report.
        ec.setReport(&report);
    }
    // Declared before ec so that it is destroyed after it.
    ConvertReport report;
    EncodingConvert ec;
};

// Single-byte pages copy runs of ASCII to UTF-8 sixteen bytes at a time: runs of every length
// broken by letters not ASCII, zero bytes and unmapped bytes, with and without U+0000 kept,
// against the same bytes converted one at a time.
TEST(EncodingConvert, SingleByteAsciiRunsMatchByteByByte) {
    Bytes in;
    uint32_t x = 4242;
    while (in.size() < 40000) {
        // A linear congruential step. Unsigned overflow wraps by definition, so the same seed
        // gives the same input on each run. The lowest bits of such a sequence repeat quickly,
        // which is why the choices below use shifted values.
        x = x * 1103515245u + 12345u;
        // The first half has runs of 0 to 39 letters, enough to fill two sixteen-byte steps and
        // leave a remainder; the second half has runs of 0 to 3, so breaks come faster than a step
        // can fill.
        const uint32_t run = (x >> 16) % (in.size() < 20000 ? 40 : 4);
        for (uint32_t k = 0; k < run; ++k) in.push_back(static_cast<uint8_t>('a' + k % 26));
        // About a quarter of the breaks are zero bytes and a quarter 0x81, which 1252 does not
        // map; the rest range over 0x80 to 0xFF.
        const uint32_t pick = (x >> 8) % 4;
        in.push_back(pick == 0   ? 0
                     : pick == 1 ? 0x81
                                 : static_cast<uint8_t>(0x80 + (x >> 4) % 0x80));
    }
    // Page 37 is EBCDIC, where A is 0xC1, so a byte below 0x80 cannot simply be copied. It shows
    // that the fast copy is held back for pages that do not match ASCII.
    for (uint32_t cp : {1252u, 1251u, 437u, 37u}) {
        for (const bool keepNul : {false, true}) {
            SCOPED_TRACE(std::to_string(cp) + (keepNul ? " keeping U+0000" : ""));
            Reporting conv(keepNul);
            EncodingConvert& ec = conv.ec;
            DataBuffer whole, oneByOne;
            ec.EncConvert(cp, 65001, in.data(), static_cast<uint32_t>(in.size()), whole, nullptr);
            // One byte can never fill a sixteen-byte step, so this takes the plain route and
            // serves as the reference.
            for (const uint8_t c : in) ec.EncConvert(cp, 65001, &c, 1, oneByOne, nullptr);
            // The sizes must be known to match first, since memcmp would otherwise read past the
            // end of the shorter buffer.
            ASSERT_EQ(whole.getSize(), oneByOne.getSize());
            EXPECT_EQ(std::memcmp(whole.getData(), oneByOne.getData(), whole.getSize()), 0);
        }
    }
}

TEST(EncodingConvert, TablesLoadOnceAndStay) {
    // Callers hold a bare pointer into the loaded table, so a later conversion must use this table
    // and not put another in its place.
    loadToUnicodeTable(1251, nullptr);
    const auto* first = getSingleByteToUnicode(1251);
    ASSERT_NE(first, nullptr);
    convertBytes(1251, 65001, b("\xC0"));
    EXPECT_EQ(getSingleByteToUnicode(1251), first);
    EXPECT_EQ(convertBytes(1251, 65001, b("\xC0")).bytes, b("\xD0\x90"));
}

TEST(EncodingConvert, PreambleAndNames) {
    DataBuffer out;
    EncodingConvert ec;
    const unsigned char a16[] = {'A', 0};
    EXPECT_TRUE(ec.EncConvertWithPreamble(1200, 65001, a16, 2, out, nullptr));
    EXPECT_EQ(Bytes(out.getData(), out.getData() + out.getSize()), b("\xEF\xBB\xBF"
                                                                     "A"));
    out.clear();
    // With target 0 the text is copied as it stands, so the mark written is that of the source
    // page, FF FE for 1200, and not the UTF-8 one.
    EXPECT_TRUE(ec.EncConvertWithPreamble(1200, 0, a16, 2, out, nullptr));
    EXPECT_EQ(Bytes(out.getData(), out.getData() + out.getSize()), Bytes({0xFF, 0xFE, 'A', 0}));
    out.clear();
    const unsigned char e9[] = {0xE9};
    // An unknown name fails before anything is written, while the empty name below means 1252,
    // where E9 is e acute.
    EXPECT_FALSE(ec.EncConvertFromName("no-such", 65001, e9, 1, out, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(ec.EncConvertFromName("", 65001, e9, 1, out, nullptr));  // the ANSI page
    EXPECT_EQ(Bytes(out.getData(), out.getData() + out.getSize()), b("\xC3\xA9"));
    out.clear();
    EXPECT_TRUE(ec.EncConvertFromName(" Windows_1251 ", 1200, e9, 1, out, nullptr));
    EXPECT_EQ(Bytes(out.getData(), out.getData() + out.getSize()), Bytes({0x39, 0x04}));  // U+0439
}

TEST(EncodingConvert, LargeInputAcrossBlocks) {
    std::string text;
    // Seven steps add six times 6 bytes and once 7, so 43 in all. Being odd, that period shifts
    // the two-, three- and four-byte characters against any block size that is a power of two, and
    // some get cut by a block edge.
    for (int i = 0; i < 50000; ++i) text += i % 7 ? "abc\xC3\xA9 " : "\xE6\x97\xA5\xF0\x9F\x98\x80";
    const Converted u16 = convertBytes(65001, 1200, b(text));
    EXPECT_TRUE(u16.ok);
    const Converted back = convertBytes(1200, 65001, u16.bytes);
    EXPECT_EQ(std::string(back.bytes.begin(), back.bytes.end()), text);
    // The one two-byte character comes after 100000 single bytes, hence 100002; a lost or doubled
    // byte at a block edge would change the count.
    const Converted sjis = convertBytes(65001, 932, b(std::string(100000, 'x') + "\xE6\x97\xA5"));
    EXPECT_TRUE(sjis.ok);
    EXPECT_EQ(sjis.bytes.size(), 100002u);
}

}  // namespace

namespace {

// glibc iconv on a whole buffer; nullopt-like empty + false when it refuses.
bool iconvAll(const char* from, const char* to, const Bytes& in, Bytes& out) {
    // iconv_open takes the target first, the reverse of this function's own order.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // The worst growth is one ASCII byte becoming four in UTF-32; the spare 64 leave room for
    // closing bytes. Too small a buffer would make iconv fail and look like a refusal.
    out.assign(in.size() * 4 + 64, 0);
    char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
    size_t il = in.size();
    char* op = reinterpret_cast<char*>(out.data());
    size_t ol = out.size();
    // The second call, without input, writes what the encoder still holds back, such as the end of
    // an open UTF-7 run. Without it the last characters could be missing.
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) &&
                    iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
    // ol now counts the unused room, so the difference is what was written. If iconv stops midway,
    // those bytes stay in out beside the false result.
    out.resize(out.size() - ol);
    iconv_close(cd);
    return ok;
}

}  // namespace

TEST(EncodingConvert, UnicodeFormsAgreeWithIconv) {
    // Text from every plane we convert: ASCII with UTF-7's special characters, Latin, CJK,
    // and characters beyond the BMP.
    std::string text;
    const char* parts[] = {"Hi +there- ~\\! ", "caf\xC3\xA9 ",      "\xE6\x97\xA5\xE6\x9C\xAC ",
                           "\xF0\x9F\x98\x80", "\xF0\x90\x8D\x88 ", "A-B.C\r\n"};
    // 7 leaves 1 when divided by 6, so the parts come in their listed order, 50 times each. The
    // fourth has no space after it, which puts two characters beyond the BMP side by side and so
    // two surrogate pairs in one UTF-7 run.
    for (int i = 0; i < 300; ++i) text += parts[(i * 7) % 6];
    const Bytes utf8 = b(text);
    // Names with an explicit byte order keep iconv from adding a mark, which would break the
    // comparison of the text read back.
    const struct {
        uint32_t cp;
        const char* name;
    } forms[] = {{1200, "UTF-16LE"},
                 {1201, "UTF-16BE"},
                 {65005, "UTF-32LE"},
                 {65006, "UTF-32BE"},
                 {65000, "UTF-7"}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        // Ours out, theirs back.
        const Converted ours = convertBytes(65001, f.cp, utf8);
        EXPECT_TRUE(ours.ok);
        Bytes back;
        // The encoded bytes are not compared with iconv's own, since UTF-7 allows more than one
        // spelling of the same text; what counts is that each side can read the other.
        ASSERT_TRUE(iconvAll(f.name, "UTF-8", ours.bytes, back));
        EXPECT_TRUE(back == utf8);
        // Theirs out, ours back.
        Bytes theirs;
        ASSERT_TRUE(iconvAll("UTF-8", f.name, utf8, theirs));
        EXPECT_TRUE(convertBytes(f.cp, 65001, theirs).bytes == utf8);
    }
}

// Long inputs decode to UTF-8 through the table's UTF-8 form, short ones through the index: the
// same bytes and result for every double-byte page, with unmapped pairs, stray and zero bytes,
// pairs across the decoder's blocks and a lead as the last byte; and iconv's bytes back.
TEST(EncodingConvert, LongDecodesToUtf8MatchShortOnes) {
    Bytes bytes;
    uint32_t x = 777;
    while (bytes.size() < 150000) {
        x = x * 1103515245u + 12345u;
        const uint32_t pick = (x >> 16) % 10;
        if (pick < 3) {
            bytes.push_back(static_cast<uint8_t>(0x20 + (x >> 8) % 0x5F));
        } else if (pick < 9) {
            // Leads run from 0x81 to 0xFE and trails from 0x40 to 0xFE, a range wider than any one
            // page fills, so many pairs have no character.
            bytes.push_back(static_cast<uint8_t>(0x81 + (x >> 4) % 0x7E));
            bytes.push_back(static_cast<uint8_t>(0x40 + (x >> 12) % 0xBF));
        } else {
            // A stray high byte may take the next byte as its trail, which throws the pairing out
            // of step with the way the bytes were generated.
            bytes.push_back(static_cast<uint8_t>((x >> 8) % 3 ? 0x80 + (x >> 10) % 0x80 : 0));
        }
    }
    bytes.push_back(0x81);
    for (uint32_t cp : {932u, 936u, 949u, 950u, 51949u}) {
        for (const bool keepNul : {false, true}) {
            SCOPED_TRACE(std::to_string(cp) + (keepNul ? " keeping U+0000" : ""));
            Reporting conv(keepNul);
            EncodingConvert& ec = conv.ec;
            DataBuffer whole;
            const bool okWhole = ec.EncConvert(cp, 65001, bytes.data(),
                                               static_cast<uint32_t>(bytes.size()), whole, nullptr);
            // Pieces cut after a byte below 0x80, which always ends a character.
            DataBuffer pieces;
            bool okPieces = true;
            for (size_t at = 0; at < bytes.size();) {
                // The cut moves forward past high bytes but never past the end, so the final piece
                // ends in the same unfinished lead as the whole input.
                size_t cut = std::min(bytes.size(), at + 20000);
                while (cut < bytes.size() && bytes[cut - 1] >= 0x80) ++cut;
                // &= makes the call even after an earlier piece has failed; && would skip it and
                // leave the output short.
                okPieces &= ec.EncConvert(cp, 65001, bytes.data() + at,
                                          static_cast<uint32_t>(cut - at), pieces, nullptr);
                at = cut;
            }
            EXPECT_EQ(okWhole, okPieces);
            ASSERT_EQ(whole.getSize(), pieces.getSize());
            EXPECT_EQ(std::memcmp(whole.getData(), pieces.getData(), whole.getSize()), 0);
        }
    }
    // iconv's bytes read back as iconv reads them: ASCII and characters all three pages hold.
    const char* const kanji[] = {"\xE6\x97\xA5", "\xE6\x9C\xAC", "\xE8\xAA\x9E", "\xE6\x9D\xB1",
                                 "\xE4\xBA\xAC", "\xE5\xAD\x97", "\xE6\xBC\xA2", "\xE4\xBA\xBA",
                                 "\xE5\xA4\xA7", "\xE4\xB8\xAD", "\xE5\xB1\xB1", "\xE5\xB7\x9D",
                                 "\xE6\xB0\xB4", "\xE7\x81\xAB", "\xE6\x9C\xA8", "\xE9\x87\x91"};
    std::string text;
    // The ASCII characters go from space to z in steps of five, because 95 is a multiple of 5. 7
    // shares no factor with 16, so all sixteen kanji come up.
    for (uint32_t k = 0; text.size() < 200000; ++k)
        text += k % 5 == 0 ? std::string(1, static_cast<char>(0x20 + k % 0x5F)) : kanji[k * 7 % 16];
    const struct {
        uint32_t cp;
        const char* name;
    } pages[] = {{936, "GBK"}, {932, "CP932"}, {949, "CP949"}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        Bytes encoded, utf8;
        ASSERT_TRUE(iconvAll("UTF-8", page.name, b(text), encoded));
        ASSERT_TRUE(iconvAll(page.name, "UTF-8", encoded, utf8));
        const Converted ours = convertBytes(page.cp, 65001, encoded);
        EXPECT_TRUE(ours.ok);
        EXPECT_TRUE(ours.bytes == utf8);
    }
}

// Long UTF-8 goes straight to a page up to the first character the page lacks (or a stray byte,
// a surrogate's form, a character beyond the BMP), the rest through UTF-16, and with a verbose
// log all of it: the same bytes, result, count of what was dropped and first offset.
TEST(EncodingConvert, Utf8ToPagesStraightMatchesThePivot) {
    // Per page, words it holds: ASCII and its own letters.
    const struct {
        uint32_t cp;
        const char* words;
    } pages[] = {{1252, "caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC"},
                 {28591, "caf\xC3\xA9 \xE2\x82\xAC"},
                 {437, "caf\xC3\xA9 na\xC3\xAFve"},
                 {1251, "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
                 {932, "\xE6\x97\xA5\xE6\x9C\xAC"},
                 {936, "\xE6\x97\xA5\xE6\x9C\xAC"},
                 {949, "\xE6\x97\xA5\xE6\x9C\xAC"}};
    // U+4E00 is missing from the single-byte pages but ordinary in 932, 936 and 949, where the
    // straight way can go on past it.
    const std::string ends[] = {"", "\xE4\xB8\x80", "\xFF", "\xED\xA0\x80", "\xF0\x9F\x98\x80"};
    for (const auto& page : pages) {
        std::string text;
        for (int k = 0; text.size() < 100000; ++k)
            text += k % 3 ? std::string("plain words, ") : std::string(page.words) + "\n";
        const uint32_t cp = page.cp;
        for (const std::string& end : ends) {
            SCOPED_TRACE(std::to_string(cp) + " ending in " + std::to_string(end.size()) +
                         " bytes");
            // The odd one in the middle and at the end: the straight way stops at the first, and
            // the route through UTF-16 takes the rest.
            const size_t mid = text.find('\n', 60000) + 1;
            const std::string in = text.substr(0, mid) + end + text.substr(mid) + end + "tail";
            auto run = [&](bool verbose, ConvertReport& report) {
                LogNull log;
                log.m_verbose = verbose;
                EncodingConvert ec;
                ec.setReport(&report);
                DataBuffer out;
                const bool ok =
                    ec.EncConvert(65001, cp, reinterpret_cast<const unsigned char*>(in.data()),
                                  static_cast<uint32_t>(in.size()), out, &log);
                return std::make_pair(ok, Bytes(out.getData(), out.getData() + out.getSize()));
            };
            ConvertReport straight, pivot;
            const auto a = run(false, straight);
            // This local hides the helper function b for the rest of the block.
            const auto b = run(true, pivot);
            EXPECT_EQ(a.first, b.first);
            EXPECT_TRUE(a.second == b.second);
            EXPECT_EQ(straight.dropped, pivot.dropped);
            // For these to match, the route that takes over midway has to count offsets from the
            // start of the input and not from where it took over.
            EXPECT_EQ(straight.firstOffset, pivot.firstOffset);
        }
    }
}

TEST(EncodingConvert, EmptyInputConvertsToNothing) {
    // Empty input succeeds even for 52936, which fails towards UTF-16 when given "abc", so
    // emptiness has to win over the check for a supported page.
    const uint32_t pages[] = {0,  1200, 1201, 65000, 65001, 65005, 65006, 1252,
                              37, 932,  949,  10001, 10004, 50220, 50225, 52936};
    for (uint32_t from : pages) {
        for (uint32_t to : pages) {
            const Converted r = convertBytes(from, to, {});
            EXPECT_TRUE(r.ok) << from << " -> " << to;
            EXPECT_TRUE(r.bytes.empty()) << from << " -> " << to;
        }
    }
}

// Long inputs encode through a flat unit table, short ones through the index: the same bytes
// and the same result for every kind of page, unmappable units and surrogates included.
TEST(EncodingConvert, LongEncodingsMatchShortOnes) {
    Bytes units;
    uint32_t x = 12345;
    for (int i = 0; i < 60000; ++i) {
        x = x * 1103515245u + 12345u;
        const uint32_t pick = (x >> 16) % 10;
        const uint32_t u = pick < 4   ? 0x20 + (x >> 8) % 0x5F      // ASCII
                           : pick < 6 ? 0xA0 + (x >> 8) % 0x60      // Latin-1
                           : pick < 9 ? 0x4E00 + (x >> 8) % 0x800   // CJK
                                      : 0xD800 + (x >> 8) % 0x800;  // surrogates
        units.push_back(static_cast<uint8_t>(u));
        units.push_back(static_cast<uint8_t>(u >> 8));
    }
    for (uint32_t cp : {1252u, 37u, 932u, 950u, 949u, 936u, 864u}) {
        SCOPED_TRACE(cp);
        EncodingConvert ec;
        DataBuffer whole;
        const bool okWhole = ec.EncConvert(1200, cp, units.data(),
                                           static_cast<uint32_t>(units.size()), whole, nullptr);
        DataBuffer pieces;
        bool okPieces = true;
        // 2000 bytes are 1000 whole units. A cut may still part a surrogate pair, but none of
        // these pages has characters beyond the BMP, so both halves are dropped either way.
        for (size_t at = 0; at < units.size(); at += 2000) {
            const size_t n = std::min<size_t>(2000, units.size() - at);
            okPieces &= ec.EncConvert(1200, cp, units.data() + at, static_cast<uint32_t>(n), pieces,
                                      nullptr);
        }
        EXPECT_EQ(okWhole, okPieces);
        ASSERT_EQ(whole.getSize(), pieces.getSize());
        EXPECT_EQ(std::memcmp(whole.getData(), pieces.getData(), whole.getSize()), 0);
    }
}

// UTF-16LE to UTF-8 goes eight units at a time where it can: random mixes of every length, with
// zeros, pairs (every third round often) and lone surrogates at every alignment, against the
// unit-by-unit rule.
TEST(EncodingConvert, Utf16ToUtf8MatchesTheUnitRule) {
    // The plain rule, one unit at a time: a zero is dropped unless keepNul is set, and a surrogate
    // without its partner is written as three bytes unless strict is set.
    auto reference = [](const std::vector<uint16_t>& in, bool keepNul, bool strict) {
        Bytes out;
        for (size_t i = 0; i < in.size(); ++i) {
            uint32_t u = in[i];
            if (u == 0) {
                if (keepNul) out.push_back(0);
                continue;
            }
            if (u >= 0xD800 && u < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
                in[i + 1] < 0xE000) {
                // The ++i also consumes the low half. For D83D DE00 the sum is 0x10000 + 0xF400 +
                // 0x200 = 0x1F600.
                const uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (in[++i] - 0xDC00);
                out.insert(out.end(), {static_cast<uint8_t>(0xF0 | cp >> 18),
                                       static_cast<uint8_t>(0x80 | (cp >> 12 & 0x3F)),
                                       static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F)),
                                       static_cast<uint8_t>(0x80 | (cp & 0x3F))});
                continue;
            }
            // Pairs have already been handled, so a surrogate that gets here stands alone.
            if (strict && u >= 0xD800 && u < 0xE000) continue;
            if (u < 0x80) {
                out.push_back(static_cast<uint8_t>(u));
            } else if (u < 0x800) {
                out.insert(out.end(), {static_cast<uint8_t>(0xC0 | u >> 6),
                                       static_cast<uint8_t>(0x80 | (u & 0x3F))});
            } else {
                out.insert(out.end(), {static_cast<uint8_t>(0xE0 | u >> 12),
                                       static_cast<uint8_t>(0x80 | (u >> 6 & 0x3F)),
                                       static_cast<uint8_t>(0x80 | (u & 0x3F))});
            }
        }
        return out;
    };
    uint32_t x = 99;
    for (int round = 0; round < 200; ++round) {
        std::vector<uint16_t> units;
        // Lengths lie between 1 and 300 and differ in all 200 rounds, so the tail left after
        // groups of eight takes every size.
        const int len = 1 + round * 7 % 300;
        // At 0 the branch for lone surrogates below is never reached, because a pick under 90 is
        // taken before it; at 3 it gets three picks in a hundred. Zeros keep two in a hundred
        // throughout.
        const uint32_t rare = static_cast<uint32_t>(round % 4);  // how often the awkward units come
        for (int i = 0; i < len; ++i) {
            x = x * 1103515245u + 12345u;
            const uint32_t pick = (x >> 16) % 100;
            uint16_t u;
            if (pick < 50)
                u = static_cast<uint16_t>(0x20 + (x >> 8) % 0x5F);
            else if (pick < 70)
                u = static_cast<uint16_t>(0x80 + (x >> 8) % 0x780);
            else if (pick < 85 && round % 3 == 0 && i + 1 < len) {
                // Pairs, often: within groups, across their edges and beside lone halves.
                units.push_back(static_cast<uint16_t>(0xD800 + (x >> 4) % 0x400));
                u = static_cast<uint16_t>(0xDC00 + (x >> 14) % 0x400);
                // Two units are added in this step, and the test on i + 1 made room for both, so
                // the total stays len.
                ++i;
            } else if (pick < 90)
                u = static_cast<uint16_t>(0x800 + (x >> 8) % 0xD000);
            else if (pick < 90 + rare)
                u = static_cast<uint16_t>(0xD800 + (x >> 8) % 0x800);
            else if (pick < 92 + rare)
                u = 0;
            else
                u = static_cast<uint16_t>(0xE000 + (x >> 8) % 0x2000);
            units.push_back(u);
        }
        Bytes in;
        for (uint16_t u : units) {
            in.push_back(static_cast<uint8_t>(u));
            in.push_back(static_cast<uint8_t>(u >> 8));
        }
        for (int mode = 0; mode < 2; ++mode) {
            ConvertReport report;
            // The second mode turns on both options; the first attaches no report and so checks
            // the defaults.
            report.keepNul = report.strict = mode == 1;
            EncodingConvert ec;
            if (mode == 1) ec.setReport(&report);
            DataBuffer out;
            ec.EncConvert(1200, 65001, in.data(), static_cast<uint32_t>(in.size()), out, nullptr);
            const Bytes got(out.getData(), out.getData() + out.getSize());
            ASSERT_EQ(got, reference(units, mode == 1, mode == 1)) << "round " << round;
        }
    }
}

// UTF-8 to UTF-16LE takes windows of up to eight bytes at a time where it can: random mixes of
// one- to four-byte sequences, E0 and ED leads, stray, cut and overlong bytes at every
// alignment, against the byte-by-byte rule.
TEST(EncodingConvert, Utf8ToUtf16MatchesTheByteRule) {
    auto reference = [](const Bytes& s) {
        std::vector<uint16_t> out;
        // The bounds test is part of the check, so a sequence cut off by the end of the input
        // counts as broken and nothing is read beyond it.
        auto cont = [&](size_t k) { return k < s.size() && (s[k] & 0xC0) == 0x80; };
        for (size_t i = 0; i < s.size();) {
            const unsigned b = s[i];
            if (b < 0x80) {
                out.push_back(static_cast<uint16_t>(b));
                i += 1;
            } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
                // Leads start at C2 because C0 and C1 could only spell characters below 0x80,
                // which have a one-byte form.
                out.push_back(static_cast<uint16_t>((b & 0x1F) << 6 | (s[i + 1] & 0x3F)));
                i += 2;
            } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2) &&
                       !(b == 0xE0 && s[i + 1] < 0xA0)) {
                // E0 with a second byte below A0 is overlong and refused. ED has no such limit, so
                // ED A0 80 passes and gives the lone surrogate D800.
                out.push_back(static_cast<uint16_t>((b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 |
                                                    (s[i + 2] & 0x3F)));
                i += 3;
            } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3) &&
                       !(b == 0xF0 && s[i + 1] < 0x90) && !(b == 0xF4 && s[i + 1] > 0x8F)) {
                // The limits on the second byte keep the value between 0x10000 and 0x10FFFF, so
                // the subtraction below cannot wrap and the result fits a surrogate pair.
                const uint32_t cp = (b & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 |
                                    (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
                out.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                out.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
                i += 4;
            } else {
                // Only one byte is skipped, and the next is judged afresh: in E6 97 61 both E6 and
                // 97 are dropped and the letter a is kept.
                i += 1;
            }
        }
        return out;
    };
    const std::vector<std::string> pieces = {"a",
                                             "b c",
                                             "\xC3\xA9",
                                             "\xD0\xAF",
                                             "\xE2\x82\xAC",
                                             "\xE6\x97\xA5",
                                             "\xEF\xBD\xB1",
                                             "\xE0\xA4\x85",
                                             "\xED\x95\x9C",
                                             "\xED\xA0\x80",
                                             "\xF0\x9F\x98\x80",
                                             "\x80",
                                             "\xC3",
                                             "\xE6\x97",
                                             "\xC0\xAF",
                                             "\xE0\x80\xAF",
                                             "\xFF",
                                             "\x00"};
    uint32_t x = 7;
    for (int round = 0; round < 300; ++round) {
        Bytes in;
        const int len = 1 + round % 120;
        for (int k = 0; k < len; ++k) {
            x = x * 1103515245u + 12345u;
            // Mostly clean text, with the awkward pieces more often in later rounds.
            const uint32_t pick = (x >> 16) % 100;
            // The first seven pieces are well formed. Every third round uses just these; in the
            // others six picks in ten do, and the rest draw from the whole list.
            const size_t which = pick < 60 ? (x >> 8) % 7 : (x >> 8) % pieces.size();
            const std::string& p = round % 3 == 0 ? pieces[(x >> 8) % 7] : pieces[which];
            in.insert(in.end(), p.begin(), p.end());
        }
        EncodingConvert ec;
        DataBuffer out;
        ec.EncConvert(65001, 1200, in.data(), static_cast<uint32_t>(in.size()), out, nullptr);
        std::vector<uint16_t> got;
        for (uint32_t k = 0; k + 1 < out.getSize(); k += 2)
            got.push_back(static_cast<uint16_t>(out.getData()[k] | out.getData()[k + 1] << 8));
        // A leading mark is the engine's to take away.
        std::vector<uint16_t> want = reference(in);
        if (in.size() >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF)
            want = reference(Bytes(in.begin() + 3, in.end()));
        ASSERT_EQ(got, want) << "round " << round;
    }
}
