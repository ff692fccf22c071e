#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "charset/CodePageTables.h"
#include "charset/HashConvert.h"
#include "charset/UnicodeLookup.h"
#include "charset/tables/PackedTables.h"
#include "text/DataBuffer.h"

using namespace quorvan;

namespace {

const unsigned char* u8(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

std::string find(const HashConvert& h, const char* key, uint32_t n) {
    unsigned char v[256];
    uint32_t len = 0;
    h.lookup(u8(key), n, v, len);
    return std::string(reinterpret_cast<char*>(v), len);
}

TEST(HashConvert, DuplicatesLookupFirstRemoveAll) {
    HashConvert h;
    ASSERT_TRUE(h.initBuckets(7));
    // Same bucket for keys that agree modulo 7, to walk entries within one block.
    EXPECT_TRUE(h.insert(u8("\x01"), 1, u8("AB"), 2));
    EXPECT_TRUE(h.insert(u8("\x08"), 1, u8("C"), 1));
    EXPECT_TRUE(h.insert(u8("\x01"), 1, u8("XY"), 2));
    EXPECT_TRUE(h.insert(u8("\x01\x00"), 2, u8("L"), 1));  // same bytes, other length
    EXPECT_EQ(find(h, "\x01", 1), "AB");
    EXPECT_EQ(find(h, "\x01\x00", 2), "L");
    EXPECT_EQ(h.find1(1), uint32_t{'A'} | 'B' << 8 | 2u << 16);
    ASSERT_TRUE(h.buildDirectIndex());
    EXPECT_EQ(h.find1(1), uint32_t{'A'} | 'B' << 8 | 2u << 16);
    EXPECT_EQ(h.find2(1, 0), uint32_t{'L'} | 1u << 16);
    EXPECT_EQ(h.find2(2, 0), 0u);
    h.remove(u8("\x01"), 1);
    EXPECT_EQ(find(h, "\x01", 1), "");
    EXPECT_EQ(find(h, "\x08", 1), "C");
    EXPECT_EQ(find(h, "\x01\x00", 2), "L");
    EXPECT_EQ(h.find1(1), 0u);  // the index went with the change
    h.remove(u8("\x08"), 1);
    h.remove(u8("\x01\x00"), 2);
    EXPECT_EQ(find(h, "\x08", 1), "");

    HashConvert empty;
    EXPECT_FALSE(empty.insert(u8("\x01"), 1, u8("A"), 1));
    EXPECT_EQ(find(empty, "\x01", 1), "");
}

TEST(HashConvert, CopyReversedSwapsKeysAndValues) {
    HashConvert h;
    ASSERT_TRUE(h.initBuckets(11));
    h.insert(u8("\x81\x40"), 2, u8("\x00\x30"), 2);
    h.insert(u8("\xA1"), 1, u8("\x61\xFF"), 2);
    HashConvert r;
    ASSERT_TRUE(r.initBuckets(13));
    ASSERT_TRUE(h.copyReversed(r));
    EXPECT_EQ(find(r, "\x00\x30", 2), "\x81\x40");
    EXPECT_EQ(find(r, "\x61\xFF", 2), "\xA1");
}

TEST(CodePageTables, PackedTextDirections) {
    // 'x' storage, ASCII-compatible, one single pair 0x80 <-> U+20AC and one double pair
    // 0x8140 <-> U+3000: "au" 80 AC 20 00 | 40 81 00 30 00 00.
    const char* text = "xYXWArCAAQIEAMAAA";
    HashConvert fwd;
    ASSERT_TRUE(fwd.initBuckets(283));
    unpackCodePageTable(text, fwd, TableDirection::Forward);
    EXPECT_TRUE(fwd.isAsciiCompatible());
    EXPECT_EQ(find(fwd, "\x80", 1), std::string("\xAC\x20"));
    EXPECT_EQ(find(fwd, "\x81\x40", 2), std::string("\x00\x30", 2));
    HashConvert rev;
    ASSERT_TRUE(rev.initBuckets(269));
    unpackCodePageTable(text, rev, TableDirection::Reverse);
    EXPECT_EQ(find(rev, "\xAC\x20", 2), "\x80");
    EXPECT_EQ(find(rev, std::string("\x00\x30", 2).c_str(), 2), "\x81\x40");

    UnicodeLookup lookup;
    buildUnicodeLookup(fwd, lookup);
    EXPECT_EQ(lookup.m_units[0], 0);
    EXPECT_EQ(lookup.m_units[0x41], 0x41);
    EXPECT_EQ(lookup.m_units[0x80], 0x20AC);
    EXPECT_EQ(lookup.m_units[0x81], 0);  // a lead byte is no single character

    // A difference record ("ad"): forward it adds nothing but the flag.
    HashConvert diff;
    ASSERT_TRUE(diff.initBuckets(5));
    unpackCodePageTable("xYWQAAAAAA", diff, TableDirection::Forward);
    EXPECT_TRUE(diff.isAsciiCompatible());
    EXPECT_EQ(find(diff, "\x80", 1), "");

    // Text that does not decode leaves the structure empty.
    HashConvert bad;
    ASSERT_TRUE(bad.initBuckets(5));
    unpackCodePageTable("c!!!!", bad, TableDirection::Forward);
    unpackCodePageTable("cAAAAAAAAAAAAAAAAAAAA", bad, TableDirection::Forward);
    EXPECT_FALSE(bad.isAsciiCompatible());
}

}  // namespace

// The tables the build unpacked are byte for byte what unpacking at run time gives.
TEST(CodePageTables, BuildUnpackedTablesMatchTheirPackedTexts) {
    int unpacked = 0;
    for (uint32_t cp = 1; cp < 70000; ++cp) {
        const char* text = packedCodePageText(cp);
        if (!text) continue;
        uint32_t size = 0;
        const unsigned char* built = unpackedTableData(text, size);
        if (!built) continue;
        ++unpacked;
        DataBuffer runtime;
        ASSERT_TRUE(decodePackedText(text, runtime, false)) << cp;
        ASSERT_EQ(runtime.getSize(), size) << cp;
        EXPECT_EQ(std::memcmp(runtime.getData(), built, size), 0) << cp;
    }
    // Every bzip2-packed table is there when the build had Python.
    EXPECT_TRUE(unpacked == 0 || unpacked >= 90) << unpacked;
}
