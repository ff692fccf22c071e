// The stored tables against independent implementations of the published mappings: glibc's
// iconv, ICU, and Windows' own tables (c_NNN.nls from Debian's libwine, read here by the tests'
// own reader). For each page, every byte (and every lead/trail pair of the multi-byte pages)
// decodes as the reference says, and every code unit the table encodes goes back, through the
// reference, to that unit. Where a table deliberately differs from its reference (the vendor
// file where Windows differs, a published patch), the difference is listed with the page.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "charset/CodePageTables.h"
#include "charset/HashConvert.h"
#include "charset/UnicodeLookup.h"
#include "support/IconvRef.h"
#include "support/IcuRef.h"
#include "support/NlsTable.h"
#include "support/Peer.h"

using namespace quorvan;

namespace {

// Chooses the reference and how strictly it is read. Icu and IcuRoundTrip use the same kind of
// converter but pass a different last argument to decode(); Nls asks a Windows table for
// roundTrip() and NlsDecode asks it for decode().
enum class Ref { Iconv, Icu, IcuRoundTrip, Nls, NlsDecode };

struct Page {
    uint32_t codePage;
    Ref ref;
    const char* name;  // converter name, or the number of the c_NNN.nls file
    // Inclusive ranges of lead bytes. An empty list marks a single-byte page and so decides which
    // decoding table the test asks for.
    std::vector<std::pair<int, int>> leads = {};
    // The first trail byte tested after a lead; the loop runs from here to 0xFF, and pairs below
    // it are not looked at.
    int trailLow = 0x40;
    bool keepC1 = false;  // the standard assigns 0x80-0x9F (ISO 8859)
    // Maps a code, either one byte or lead << 8 | trail, to the unit our table must give, with -1
    // for unassigned. It overrides the reference.
    std::map<uint32_t, int> except = {};
};

// The private use area, U+E000 to U+F8FF. Takes an int so that -1, the mark for unassigned, can be
// passed in and comes out false.
bool isPua(int u) {
    return u >= 0xE000 && u < 0xF900;
}

// Gives the three kinds of reference one form: a code goes in, and a unit or -1 comes out. The
// constructor fills just one of the three pointers, and the other methods choose their path by it
// or by the page's ref.
class Reference {
  public:
    explicit Reference(const Page& p) : m_p(p) {
        switch (p.ref) {
            case Ref::Iconv:
                m_iconv = std::make_unique<IconvRef>(p.name);
                break;
            case Ref::Icu:
            case Ref::IcuRoundTrip:
                m_icu = std::make_unique<IcuRef>(p.name);
                break;
            // Both kinds of Windows table land here. An empty folder or a file that does not load
            // leaves m_nlsOk false, which the test turns into a skip.
            default:
                m_nls = std::make_unique<NlsTable>();
                if (!NlsTable::folder().empty() &&
                    m_nls->load(NlsTable::folder() + "/c_" + p.name + ".nls"))
                    m_nlsOk = true;
        }
    }
    bool ok() const { return m_iconv ? m_iconv->ok() : m_icu ? m_icu->ok() : m_nlsOk; }
    // What the code should decode to in our table: the reference's value, with Windows' fills
    // (private use, same-valued C1 controls) unassigned, and the page's listed differences.
    int expect(uint32_t code) const {
        // Comes first so that a listed difference is taken as it stands, without the two filters
        // below.
        if (auto it = m_p.except.find(code); it != m_p.except.end()) return it->second;
        int u = raw(code);
        if (isPua(u)) return -1;
        // Drops a C1 control only where it has the same value as its byte, such as 0x81 giving
        // U+0081. An EBCDIC page that puts U+0085 at 0x15 keeps it, since the code lies outside
        // 0x80-0x9F.
        if (!m_p.keepC1 && code >= 0x80 && code < 0xA0 && u == static_cast<int>(code)) return -1;
        return u;
    }
    int raw(uint32_t code) const {
        unsigned char b[2];
        size_t n = 0;
        // Lead byte first: 0x8140 becomes the bytes 81 40, while 0x41 stays a single byte.
        if (code > 0xFF) b[n++] = static_cast<unsigned char>(code >> 8);
        b[n++] = static_cast<unsigned char>(code);
        switch (m_p.ref) {
            case Ref::Iconv:
                return m_iconv->decode(b, n);
            case Ref::Icu:
                return m_icu->decode(b, n, false);
            case Ref::IcuRoundTrip:
                return m_icu->decode(b, n, true);
            case Ref::Nls:
                return m_nls->roundTrip(code);
            case Ref::NlsDecode:
                return m_nls->decode(code);
        }
        return -1;
    }
    bool isLead(int b) const {
        // A multi-byte page checked against a Windows table takes the lead bytes from that file;
        // its listed ranges then serve to mark it as multi-byte. Other pages use the ranges.
        if (m_nls && m_nlsOk && !m_p.leads.empty()) return m_nls->isLead(static_cast<unsigned>(b));
        for (auto [lo, hi] : m_p.leads)
            if (b >= lo && b <= hi) return true;
        return false;
    }

  private:
    // Kept by reference, so the Page must outlive this object. In the test it is gtest's
    // parameter, which does.
    const Page& m_p;
    std::unique_ptr<IconvRef> m_iconv;
    std::unique_ptr<IcuRef> m_icu;
    std::unique_ptr<NlsTable> m_nls;
    bool m_nlsOk = false;
};

class CodePageReference : public ::testing::TestWithParam<Page> {};

TEST_P(CodePageReference, EveryCodeMatchesTheReference) {
    const Page& p = GetParam();
    Reference ref(p);
    if (!ref.ok()) {
        // Missing Windows tables are a matter of setup and skip the test. A missing iconv or ICU
        // converter fails it, so that a misspelt converter name in the list cannot pass unnoticed.
        if (p.ref == Ref::Nls || p.ref == Ref::NlsDecode)
            GTEST_SKIP() << "set QVUC_WINE_NLS to the folder of Windows' tables (./run-tests does)";
        FAIL() << "no reference converter " << p.name;
    }
    const bool multi = !p.leads.empty();
    // Both directions are loaded before the getters below are asked for them.
    loadToUnicodeTable(p.codePage, nullptr);
    loadFromUnicodeTable(p.codePage, nullptr);
    const HashConvert* from = getFromUnicode(p.codePage);
    ASSERT_NE(from, nullptr);

    // Decoding.
    int mapped = 0;
    if (!multi) {
        const UnicodeLookup* t = getSingleByteToUnicode(p.codePage);
        ASSERT_NE(t, nullptr);
        // Starts at 1 because a stored 0 means unassigned, so byte 0 decoding to U+0000 could not
        // be told from a gap.
        for (uint32_t b = 1; b < 256; ++b) {
            const int want = ref.expect(b);
            const int got = t->m_units[b] ? t->m_units[b] : -1;
            EXPECT_EQ(got, want) << "cp" << p.codePage << " byte 0x" << std::hex << b;
            mapped += got >= 0;
        }
    } else {
        const HashConvert* to = getMultiByteToUnicode(p.codePage);
        ASSERT_NE(to, nullptr);
        for (uint32_t b = 1; b < 256; ++b) {
            if (ref.isLead(static_cast<int>(b))) {
                // A lead byte must have no mapping of its own, or it could be taken for a whole
                // character and its trail byte for the next one.
                EXPECT_EQ(to->find1(static_cast<unsigned char>(b)), 0u)
                    << "lead 0x" << std::hex << b;
                for (uint32_t t = static_cast<uint32_t>(p.trailLow); t < 256; ++t) {
                    const uint32_t code = b << 8 | t;
                    const int want = ref.expect(code);
                    const uint32_t v =
                        to->find2(static_cast<unsigned char>(b), static_cast<unsigned char>(t));
                    // The unit is in the low 16 bits. A value of 0 means there is no entry and
                    // becomes -1, to match the reference.
                    const int got = v ? static_cast<int>(v & 0xFFFF) : -1;
                    EXPECT_EQ(got, want) << "cp" << p.codePage << " pair 0x" << std::hex << code;
                    mapped += got >= 0;
                }
                continue;
            }
            const int want = ref.expect(b);
            int got = -1;
            // An ASCII-compatible table is not asked for bytes below 0x80: they stand for
            // themselves. The reference must still agree with that.
            if (to->isAsciiCompatible() && b < 0x80)
                got = static_cast<int>(b);
            else if (const uint32_t v = to->find1(static_cast<unsigned char>(b)))
                got = static_cast<int>(v & 0xFFFF);
            EXPECT_EQ(got, want) << "cp" << p.codePage << " byte 0x" << std::hex << b;
            mapped += got >= 0;
        }
    }
    // If the table and the reference both came back empty, every comparison above would match -1
    // with -1. This floor keeps such a run from passing.
    EXPECT_GT(mapped, 100);

    // Encoding: every unit the table holds goes back to itself through the reference.
    for (uint32_t u = 1; u < 0x10000; ++u) {
        // Surrogates are not characters on their own, so no page has a code for them.
        if (u >= 0xD800 && u < 0xE000) continue;
        uint32_t code;
        if (from->isAsciiCompatible() && u < 0x80) {
            code = u;
        } else {
            // The encoding table is keyed by the low byte first: U+20AC is looked up as AC, 20.
            const uint32_t v =
                from->find2(static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8));
            if (!v) continue;
            // The bits from 16 up hold the number of bytes, and the first byte to write is the
            // lowest. 0x0251A4 means two bytes, A4 then 51, and gives the code 0xA451; with a
            // count of 1 the low byte is the whole code.
            code = (v >> 16) == 1 ? (v & 0xFF) : ((v & 0xFF) << 8 | (v >> 8 & 0xFF));
        }
        // us-ascii's one listed pair is one-way: a no-break space is written as a space.
        if (p.codePage == 20127 && u == 0xA0) continue;
        // Where several codes decode to one unit, any of them passes here. Which one the encoder
        // should choose is tested separately for 932 and 950 below.
        EXPECT_EQ(ref.expect(code), static_cast<int>(u))
            << "cp" << p.codePage << " U+" << std::hex << u << " encodes to 0x" << code;
    }
}

// The gap from 0xA0 to 0xDF holds the single-byte half-width katakana of Shift-JIS, so those bytes
// go through the one-byte check.
const std::vector<std::pair<int, int>> kSjisLeads = {{0x81, 0x9F}, {0xE0, 0xFC}};
const std::vector<std::pair<int, int>> kGbkLeads = {{0x81, 0xFE}};

// The fields are positional, so rows with exceptions write out {}, 0x40 and false, the defaults,
// to reach the last one. A reference need not carry the page's own number: 38598 is checked
// against the Windows table 28598, and 51936 against CP936.
std::vector<Page> pages() {
    std::vector<Page> v = {
        {37, Ref::Iconv, "IBM037"},
        {437, Ref::Iconv, "IBM437"},
        {500, Ref::Iconv, "IBM500"},
        {708, Ref::Nls, "708"},
        {720, Ref::Nls, "720"},
        {737, Ref::Iconv, "CP737"},
        {775, Ref::Iconv, "IBM775"},
        {850, Ref::Iconv, "IBM850"},
        {852, Ref::Iconv, "IBM852"},
        {855, Ref::Iconv, "IBM855"},
        {857, Ref::Iconv, "IBM857"},
        {858, Ref::Iconv, "IBM858"},
        {860, Ref::Iconv, "IBM860"},
        {861, Ref::Iconv, "IBM861"},
        {862, Ref::Iconv, "IBM862"},
        {863, Ref::Iconv, "IBM863"},
        {864, Ref::Iconv, "IBM864"},
        {865, Ref::Iconv, "IBM865"},
        {866, Ref::Iconv, "IBM866"},
        {869, Ref::Iconv, "IBM869"},
        {870, Ref::Icu, "ibm-870_P100-1995"},
        {874, Ref::Iconv, "WINDOWS-874"},
        {875, Ref::NlsDecode, "875"},
        {1026, Ref::Nls, "1026"},
        {1047, Ref::Icu, "ibm-1047_P100-1995,swaplfnl"},
        {1140, Ref::Iconv, "IBM1140"},
        {1250, Ref::Iconv, "CP1250"},
        {1251, Ref::Iconv, "CP1251"},
        {1252, Ref::Iconv, "CP1252"},
        {1253, Ref::Iconv, "CP1253"},
        {1254, Ref::Iconv, "CP1254"},
        {1255, Ref::Iconv, "CP1255"},
        {1256, Ref::Iconv, "CP1256"},
        {1257, Ref::Iconv, "CP1257"},
        {1258, Ref::Iconv, "CP1258"},
        // The vendor file ROMAN.TXT has the currency sign where Windows has the euro.
        {10000, Ref::Nls, "10000", {}, 0x40, false, {{0xDB, 0x00A4}}},
        {10004, Ref::Nls, "10004", {}, 0x40, false, {{0xA0, 0x00A0}}},
        {10005, Ref::Nls, "10005"},
        {10006, Ref::Nls, "10006"},
        {10007, Ref::Nls, "10007"},
        {10010, Ref::Nls, "10010"},
        {10017, Ref::Iconv, "MAC-UK"},
        {10021, Ref::Nls, "10021"},
        {10029, Ref::Iconv, "MAC-CENTRALEUROPE"},
        {10079, Ref::Nls, "10079"},
        {10081, Ref::Nls, "10081"},
        {10082, Ref::Nls, "10082"},
        // Microsoft's IA5 IRV: currency sign, overline and nabla where ISO 646-US has $ ~ DEL.
        {20105,
         Ref::Iconv,
         "ISO646-US",
         {},
         0x40,
         false,
         {{0x24, 0xA4}, {0x7E, 0x203E}, {0x7F, 0x2207}}},
        {20106, Ref::Iconv, "DIN_66003"},
        {20107, Ref::Iconv, "SEN_850200_C"},
        {20108, Ref::Iconv, "NS_4551-2"},
        {20127, Ref::Iconv, "ASCII"},
        // T.61 assigns the C1 controls.
        {20261, Ref::Iconv, "T.61-8BIT", {}, 0x40, true},
        {20269, Ref::Iconv, "T.61-8BIT", {}, 0x40, true},
        {20273, Ref::Icu, "ibm-273_P100-1995"},
        {20277, Ref::Icu, "ibm-277_P100-1995"},
        {20278, Ref::Icu, "ibm-278_P100-1995"},
        {20280, Ref::Icu, "ibm-280_P100-1995"},
        {20284, Ref::Icu, "ibm-284_P100-1995"},
        {20285, Ref::Icu, "ibm-285_P100-1995"},
        {20290, Ref::Icu, "ibm-290_P100-1995"},
        {20297, Ref::Icu, "ibm-297_P100-1995"},
        {20420, Ref::Icu, "ibm-420_X120-1999"},
        {20423,
         Ref::Iconv,
         "IBM423",
         {},
         0x40,
         false,
         {{0x6A, 0x7C}, {0x74, 0xA0}, {0xCA, 0xAD}, {0xAF, 0x3C3}, {0xBA, 0x3C2}, {0xCC, 0xE2}}},
        {20424, Ref::Icu, "ibm-424_P100-1995"},
        {20838, Ref::IcuRoundTrip, "ibm-838_P100-1995"},
        {20866, Ref::Iconv, "KOI8-R"},
        {20871, Ref::Icu, "ibm-871_P100-1995"},
        {20880,
         Ref::Iconv,
         "IBM880",
         {},
         0x40,
         false,
         {{0x41, 0xA0},
          {0x45, 0x454},
          {0x55, 0x45E},
          {0x64, 0x404},
          {0x73, 0xAD},
          {0x74, 0x40E},
          {0x79, 0x60},
          {0xA1, 0x7E},
          {0xC0, 0x7B},
          {0xD0, 0x7D},
          {0x6A, 0x7C}}},
        {20905,
         Ref::Iconv,
         "IBM905",
         {},
         0x40,
         false,
         {{0x41, 0xA0}, {0xB7, 0xB7}, {0x9D, 0xB8}, {0xB0, 0x2D9}}},
        // IBM CCSID 924: 1047 (with Microsoft's LF/NL order) and the Latin-9 changes.
        {20924,
         Ref::Icu,
         "ibm-1047_P100-1995,swaplfnl",
         {},
         0x40,
         false,
         {{0x4A, 0xDD},
          {0xB0, 0xA2},
          {0xBA, 0xAC},
          {0x6A, 0x160},
          {0x9D, 0x17E},
          {0x9F, 0x20AC},
          {0xB7, 0x152},
          {0xB8, 0x153},
          {0xBB, 0x161},
          {0xBE, 0x17D},
          {0xB9, -1}}},
        {21025, Ref::Icu, "ibm-1025_P100-1995"},
        {21866, Ref::Iconv, "KOI8-U", {}, 0x40, false, {{0xAE, 0x45E}, {0xBE, 0x40E}}},
        // iso-8859-1 converts with the windows-1252 data.
        {28591, Ref::Iconv, "CP1252"},
        {28592, Ref::Iconv, "ISO-8859-2", {}, 0x40, true},
        {28593, Ref::Iconv, "ISO-8859-3", {}, 0x40, true},
        {28594, Ref::Iconv, "ISO-8859-4", {}, 0x40, true},
        {28595, Ref::Iconv, "ISO-8859-5", {}, 0x40, true},
        {28596, Ref::Iconv, "ISO-8859-6", {}, 0x40, true},
        {28597, Ref::Nls, "28597", {}, 0x40, true},
        {28598, Ref::Nls, "28598", {}, 0x40, true},
        {28599, Ref::Iconv, "ISO-8859-9", {}, 0x40, true},
        {28603, Ref::Iconv, "ISO-8859-13", {}, 0x40, true},
        {28605, Ref::Iconv, "ISO-8859-15", {}, 0x40, true},
        {38598, Ref::Nls, "28598", {}, 0x40, true},
        {932, Ref::Iconv, "CP932", kSjisLeads},
        {936, Ref::Iconv, "CP936", kGbkLeads},
        {51936, Ref::Iconv, "CP936", kGbkLeads},
        {949, Ref::Iconv, "CP949", kGbkLeads, 0x41},
        {950, Ref::Icu, "windows-950-2000", kGbkLeads},
        {1361, Ref::Nls, "1361", {{0x84, 0xD3}, {0xD8, 0xF9}}, 0x31},
        {51932, Ref::IcuRoundTrip, "euc-jp-2007", {{0x8E, 0x8E}, {0xA1, 0xFE}}, 0xA1},
        // KS X 1001:2002 added A2E8 after Microsoft's table was made.
        {51949, Ref::Iconv, "EUC-KR", {{0xA1, 0xFE}}, 0xA1, false, {{0xA2E8, -1}}},
    };
    return v;
}

INSTANTIATE_TEST_SUITE_P(Tables, CodePageReference, ::testing::ValuesIn(pages()),
                         [](const auto& param) {
                             // The name must be unique in the suite, so a code page can be listed
                             // once.
                             return "cp" + std::to_string(param.param.codePage);
                         });

TEST(CodePageReference, MacJapaneseIsWindowsRoundTripTable) {
    // 10001 is stored as 932 plus a difference; what it decodes is what its encoder writes. Every
    // round-trip pair of Windows' table (fills aside) is there, and nothing decodes otherwise
    // than Windows decodes it.
    NlsTable nls;
    if (NlsTable::folder().empty() || !nls.load(NlsTable::folder() + "/c_10001.nls"))
        GTEST_SKIP() << "set QVUC_WINE_NLS to the folder of Windows' tables (./run-tests does)";
    loadToUnicodeTable(10001, nullptr);
    const HashConvert* to = getMultiByteToUnicode(10001);
    ASSERT_NE(to, nullptr);
    int pairs = 0;
    for (uint32_t code = 0x80; code < 0x10000; ++code) {
        // Above 0xFF the code is a lead and a trail byte, and trails below 0x40 are left out:
        // 0x8120 is passed over, 0x8140 is tested.
        if (code >= 0x100 && (code & 0xFF) < 0x40) continue;
        const bool pair = code >= 0x100;
        // Each code is tested in one form: as a pair if its high byte is a lead, or as a single
        // byte if it is not a lead itself.
        if (pair && !nls.isLead(code >> 8)) continue;
        if (!pair && nls.isLead(code)) continue;
        const uint32_t v = pair ? to->find2(static_cast<unsigned char>(code >> 8),
                                            static_cast<unsigned char>(code))
                                : to->find1(static_cast<unsigned char>(code));
        const int got = v ? static_cast<int>(v & 0xFFFF) : -1;
        int want = nls.roundTrip(code);
        // The same fills are removed as in Reference::expect, which this test does not go through.
        if (isPua(want) || (!pair && want == static_cast<int>(code) && code < 0xA0)) want = -1;
        if (want >= 0) {
            EXPECT_EQ(got, want) << std::hex << code;
            ++pairs;
        } else if (got >= 0) {
            // Our table may decode a code that does not round-trip in Windows, but then it must
            // give the unit Windows decodes it to. A code that neither side maps is not checked.
            EXPECT_EQ(got, nls.decode(code)) << std::hex << code;
        }
    }
    // Guards against a Windows table that loads but yields almost nothing, since the loop would
    // then compare next to nothing.
    EXPECT_GT(pairs, 7000);
}

// Where a character of 932 or 950 has several codes, it encodes to the one Windows encodes it to
// (for 950 the one glibc, ICU and Python write too).
TEST(CodePageReference, DuplicatesEncodeAsWindowsDoes) {
    for (uint32_t cp : {932u, 950u}) {
        SCOPED_TRACE(cp);
        NlsTable nls;
        // The skip leaves the whole test, so the fixed conversions after the loop do not run
        // without the tables either.
        if (NlsTable::folder().empty() ||
            !nls.load(NlsTable::folder() + "/c_" + std::to_string(cp) + ".nls"))
            GTEST_SKIP() << "set QVUC_WINE_NLS to the folder of Windows' tables (./run-tests does)";
        loadFromUnicodeTable(cp, nullptr);
        const HashConvert* from = getFromUnicode(cp);
        ASSERT_NE(from, nullptr);
        int checked = 0;
        for (uint32_t u = 0x80; u < 0x10000; ++u) {
            if (u >= 0xD800 && u < 0xE000) continue;
            const uint32_t v =
                from->find2(static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8));
            if (!v) continue;
            // Unpacks count and bytes as in the encoding check of the parameterised test.
            const uint32_t ours = (v >> 16) == 1 ? (v & 0xFF) : ((v & 0xFF) << 8 | (v >> 8 & 0xFF));
            const uint32_t windows = nls.encode(u);
            // Windows encodes some characters to a mere lookalike, whose code decodes to another
            // unit. Such a code is no answer to compare with, so the unit is passed over.
            if (nls.roundTrip(windows) != static_cast<int>(u)) continue;
            EXPECT_EQ(ours, windows) << "U+" << std::hex << u;
            ++checked;
        }
        EXPECT_GT(checked, 7000);
    }
    // In UTF-8 these are U+5341 and U+5345. Each has a second Big5 code, A2CC and A2CE, which the
    // encoder must not choose.
    const std::vector<uint8_t> shi = {0xE5, 0x8D, 0x81, 0xE5, 0x8D, 0x85};  // 十 卅
    EXPECT_EQ(convertBytes(65001, 950, shi).bytes, (std::vector<uint8_t>{0xA4, 0x51, 0xA4, 0xCA}));
    // Asks the iconv program as well, so the expected bytes do not rest on the literal above
    // alone.
    EXPECT_TRUE(convertBytes(65001, 950, shi).bytes ==
                qvtest::runPeer("iconv -f utf-8 -t cp950", shi).out);
}

TEST(CodePageReference, MacArabicNoBreakSpaceRoundTrips) {
    // 0x81 is NO-BREAK SPACE: it decodes (the pre-pass folds it onto 0xA0) and U+00A0 encodes
    // back to it.
    EXPECT_EQ(convertBytes(10004, 1200, {0x41, 0x81, 0x42}).bytes,
              (std::vector<uint8_t>{0x41, 0, 0xA0, 0, 0x42, 0}));
    // Code page 1200 is UTF-16 with the low byte first, so A0 00 is U+00A0. In this page 0xA0
    // decodes to that unit too, yet the encoder must write 0x81.
    EXPECT_EQ(convertBytes(1200, 10004, {0xA0, 0}).bytes, (std::vector<uint8_t>{0x81}));
    // The folded byte must count as converted, not as a character left out.
    EXPECT_TRUE(convertBytes(10004, 1200, {0x81}).ok);
}

TEST(CodePageReference, SharedDataAgrees) {
    // 936 and 51936 are one table; every pair decodes alike.
    loadToUnicodeTable(936, nullptr);
    loadToUnicodeTable(51936, nullptr);
    const HashConvert* a = getMultiByteToUnicode(936);
    const HashConvert* b = getMultiByteToUnicode(51936);
    ASSERT_TRUE(a && b);
    // Lead bytes start at 0x80 because lower ones are ASCII in both pages. ASSERT stops at the
    // first difference instead of reporting thousands.
    for (int lead = 0x80; lead < 256; ++lead)
        for (int t = 0; t < 256; ++t)
            ASSERT_EQ(a->find2(static_cast<uint8_t>(lead), static_cast<uint8_t>(t)),
                      b->find2(static_cast<uint8_t>(lead), static_cast<uint8_t>(t)));
    // Two more pairs of pages share their data and are compared through the whole conversion.
    // Bytes that a page does not assign are included: both pages of a pair must give the same
    // output for them.
    for (int byte = 0; byte < 256; ++byte) {
        const std::vector<uint8_t> in = {static_cast<uint8_t>(byte)};
        EXPECT_EQ(convertBytes(1252, 1200, in).bytes, convertBytes(28591, 1200, in).bytes);
        EXPECT_EQ(convertBytes(20261, 1200, in).bytes, convertBytes(20269, 1200, in).bytes);
    }
}

}  // namespace
