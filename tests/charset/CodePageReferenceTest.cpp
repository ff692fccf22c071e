// The stored tables against an independent implementation, glibc's iconv: every byte of each
// single-byte page and every lead/trail pair of each multi-byte page decodes as the reference
// says, and every code unit we encode goes back, through the reference, to that unit.
#include <gtest/gtest.h>

#include <vector>

#include "charset/CodePageTables.h"
#include "charset/HashConvert.h"
#include "support/IconvRef.h"

namespace {

bool isPua(int u) { return u >= 0xE000 && u < 0xF900; }

struct Page {
    uint32_t codePage;
    const char* reference;
    // Lead bytes of the multi-byte pages (empty for single-byte ones).
    std::vector<std::pair<int, int>> leads;
};

class CodePageReference : public ::testing::TestWithParam<Page> {};

TEST_P(CodePageReference, EveryCodeMatchesTheReference) {
    const Page& p = GetParam();
    IconvRef ref(p.reference);
    ASSERT_TRUE(ref.ok()) << p.reference;
    const bool multi = !p.leads.empty();
    auto isLead = [&](int b) {
        for (auto [lo, hi] : p.leads)
            if (b >= lo && b <= hi) return true;
        return false;
    };
    // Single bytes.
    for (int byte = 1; byte < 256; ++byte) {
        if (isLead(byte)) continue;
        const uint8_t in = static_cast<uint8_t>(byte);
        int want = ref.decode(&in, 1);
        if (isPua(want)) want = -1;  // fill the stored tables leave out
        const Converted got = convertBytes(p.codePage, 1200, {in});
        if (want < 0) {
            EXPECT_FALSE(got.ok) << p.codePage << " byte " << byte;
            EXPECT_TRUE(got.bytes.empty()) << p.codePage << " byte " << byte;
        } else {
            ASSERT_EQ(got.bytes.size(), 2u) << p.codePage << " byte " << byte;
            EXPECT_EQ(got.bytes[0] | got.bytes[1] << 8, want) << p.codePage << " byte " << byte;
        }
    }
    // Pairs, straight from the loaded structure.
    if (multi) {
        loadToUnicodeTable(p.codePage, nullptr);
        const HashConvert* h = getMultiByteToUnicode(p.codePage);
        ASSERT_NE(h, nullptr);
        int pairs = 0;
        for (int lead = 0x80; lead < 256; ++lead) {
            if (!isLead(lead)) continue;
            for (int t = 0x30; t < 256; ++t) {
                const uint8_t in[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(t)};
                int want = ref.decode(in, 2);
                if (isPua(want)) want = -1;
                const uint32_t v = h->find2(in[0], in[1]);
                if (want < 0) {
                    EXPECT_EQ(v, 0u) << p.codePage << " pair " << lead << " " << t;
                } else {
                    ++pairs;
                    EXPECT_EQ(v, static_cast<uint32_t>(want) | 2u << 16)
                        << p.codePage << " pair " << lead << " " << t;
                }
            }
        }
        EXPECT_GT(pairs, 7000);
    }
    // Every unit we can encode decodes back through the reference.
    loadFromUnicodeTable(p.codePage, nullptr);
    const HashConvert* from = getFromUnicode(p.codePage);
    ASSERT_NE(from, nullptr);
    int encoded = 0;
    for (int u = 1; u < 0x10000; ++u) {
        // Surrogates have no byte anywhere; FEFF and FFFE alone read as byte-order marks.
        if ((u >= 0xD800 && u < 0xE000) || u == 0xFEFF || u == 0xFFFE) continue;
        // us-ascii's one listed pair is one-way: a no-break space is written as a space.
        if (p.codePage == 20127 && u == 0xA0) continue;
        const Converted got = convertBytes(1200, p.codePage, {static_cast<uint8_t>(u),
                                                              static_cast<uint8_t>(u >> 8)});
        if (!got.ok) continue;
        ++encoded;
        EXPECT_EQ(ref.decode(got.bytes.data(), got.bytes.size()), u) << p.codePage << " U+" << u;
    }
    EXPECT_GT(encoded, 120);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, CodePageReference,
    ::testing::Values(Page{1252, "CP1252", {}}, Page{437, "IBM437", {}}, Page{37, "IBM037", {}},
                      Page{1251, "CP1251", {}}, Page{20127, "ASCII", {}},
                      Page{932, "CP932", {{0x81, 0x9F}, {0xE0, 0xFC}}},
                      Page{936, "CP936", {{0x81, 0xFE}}}, Page{949, "CP949", {{0x81, 0xFE}}}),
    [](const auto& param) { return "cp" + std::to_string(param.param.codePage); });

TEST(CodePageReference, SharedDataAgrees) {
    // 936 and 51936 are one table; every pair decodes alike.
    loadToUnicodeTable(936, nullptr);
    loadToUnicodeTable(51936, nullptr);
    const HashConvert* a = getMultiByteToUnicode(936);
    const HashConvert* b = getMultiByteToUnicode(51936);
    ASSERT_TRUE(a && b);
    for (int lead = 0x80; lead < 256; ++lead)
        for (int t = 0; t < 256; ++t)
            ASSERT_EQ(a->find2(static_cast<uint8_t>(lead), static_cast<uint8_t>(t)),
                      b->find2(static_cast<uint8_t>(lead), static_cast<uint8_t>(t)));
    for (int byte = 0; byte < 256; ++byte) {
        const std::vector<uint8_t> in = {static_cast<uint8_t>(byte)};
        EXPECT_EQ(convertBytes(1252, 1200, in).bytes, convertBytes(28591, 1200, in).bytes);
    }
}

}  // namespace
