/*
 * Pins down the exact sizes, capacities and null results of a growable byte buffer, so a change to
 * its growth arithmetic fails here even when the contents stay right. Cases build a fresh buffer,
 * bring it to a known fill level by appending or by handing it a block, then compare size,
 * capacity and bytes. Memory reaches the buffer by copy, by loan or by transfer, and the later
 * cases check who holds it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/DataBuffer.h"

using namespace quorvan;

namespace {
std::vector<unsigned char> bytes(const DataBuffer& db) {
    return std::vector<unsigned char>(db.getData(), db.getData() + db.getSize());
}

// Leaves n bytes in a block of n + 4: minimizing keeps four spare bytes, and ensuring n then
// changes nothing, as 100 giving 104 shows. A failed ASSERT returns from this helper only, so the
// calling test runs on.
void fill(DataBuffer& db, uint32_t n) {
    std::vector<unsigned char> v(n, 'x');
    ASSERT_TRUE(db.append(v.data(), n));
    ASSERT_TRUE(db.minimizeMemory());
    ASSERT_TRUE(db.ensureCapacity(n));
}
}  // namespace

// Growth steps: the capacity after one append, from a buffer at full capacity.
TEST(DataBuffer, GrowthTable) {
    struct Case {
        uint32_t start;
        uint32_t add;
        uint32_t capacity;
    };
    // The step depends on the current capacity: 60000 grows by 50000, 150000 by 100000, 1500000 by
    // 1000000, and 12000000 doubles. An empty buffer gets at least 20000, or the appended size if
    // that is larger.
    const Case cases[] = {
        {0, 10, 20000},           {0, 30000, 30000},       {60000, 100, 110000},
        {1500000, 10, 2500000},   {12000000, 5, 24000000}, {150000, 99999, 250000},
        {150000, 100000, 250000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.add));
        DataBuffer db;
        if (c.start) {
            std::vector<unsigned char> v(c.start, 1);
            // The block passes to the buffer with no spare room, so the next append has to grow
            // it; the test must not free it.
            db.takeData(std::malloc(c.start), c.start);
            std::memcpy(db.getData(), v.data(), c.start);
        }
        std::vector<unsigned char> add(c.add, 2);
        ASSERT_TRUE(db.append(add.data(), c.add));
        EXPECT_EQ(db.getCapacity(), c.capacity);
        EXPECT_EQ(db.getSize(), c.start + c.add);
    }
}

TEST(DataBuffer, FixedSlackAppends) {
    DataBuffer db;
    fill(db, 100);
    ASSERT_EQ(db.getCapacity(), 104u);
    ASSERT_TRUE(db.ensureCapacity(100));
    DataBuffer full;
    full.takeData(std::malloc(50), 50);
    ASSERT_TRUE(full.appendByte(7));
    EXPECT_EQ(full.getCapacity(), 50u + 10000u);
    // These appends add a flat 10000 beyond the need instead of using the step table;
    // appendUtf8Char below starts at 20000.
    DataBuffer n;
    ASSERT_TRUE(n.appendCharN('z', 5));
    EXPECT_EQ(n.getCapacity(), 5u + 10000u);
    DataBuffer u;
    EXPECT_EQ(u.appendUtf8Char(0x41), 1u);
    EXPECT_EQ(u.appendUtf8Char(0xE9), 2u);
    EXPECT_EQ(u.appendUtf8Char(0x20AC), 3u);
    EXPECT_EQ(u.getCapacity(), 20000u);
    EXPECT_EQ(bytes(u), (std::vector<unsigned char>{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
}

TEST(DataBuffer, EmptyAppendsAndIndexing) {
    DataBuffer db;
    EXPECT_TRUE(db.append(nullptr, 5));
    EXPECT_TRUE(db.append("x", 0));
    EXPECT_EQ(db.getData(), nullptr);
    EXPECT_EQ(db.getCapacity(), 0u);
    ASSERT_TRUE(db.append("abc", 3));
    EXPECT_EQ(db.getDataAt(3), nullptr);
    EXPECT_EQ(db.getDataAt(-1), nullptr);
    EXPECT_EQ(*db.getDataAt(2), 'c');
}

TEST(DataBuffer, RemoveChunk) {
    struct Case {
        int index, n;
        const char* left;
    };
    // A count past the end is cut to what is there, so {2, 100} leaves "01". A start outside the
    // data or a zero count changes nothing.
    const Case cases[] = {{2, 100, "01"},        {20, 5, "0123456789"}, {2, 3, "0156789"},
                          {-1, 3, "0123456789"}, {3, 0, "0123456789"},  {9, 1, "012345678"}};
    for (const auto& c : cases) {
        DataBuffer db;
        db.append("0123456789", 10);
        db.removeChunk(c.index, c.n);
        EXPECT_EQ(std::string(db.getData(), db.getData() + db.getSize()), c.left);
    }
}

TEST(DataBuffer, Char16Edits) {
    DataBuffer db;
    const unsigned char text[] = {'a', 0, 13, 0, 10, 0, 'b', 0};
    db.append(text, 8);
    db.removeChar16(13);
    EXPECT_EQ(bytes(db), (std::vector<unsigned char>{'a', 0, 10, 0, 'b', 0}));
    db.replaceChar16(10, 'n');
    EXPECT_EQ(bytes(db), (std::vector<unsigned char>{'a', 0, 'n', 0, 'b', 0}));
    // Only whole two-byte units survive: five bytes become four although no unit equals 13.
    DataBuffer odd;
    odd.append("abcde", 5);
    odd.removeChar16(13);
    EXPECT_EQ(odd.getSize(), 4u);

    DataBuffer z;
    const uint16_t u16[] = {'h', 'i', 0};
    // Terminators are stored too: three units give 6 bytes, and the null pointer adds a lone
    // 2-byte terminator, making 8.
    z.appendUtf16Z(u16);
    z.appendUtf16Z(nullptr);
    EXPECT_EQ(z.getSize(), 8u);
    const uint32_t u32[] = {'h', 0};
    z.appendUtf32Z(u32);
    EXPECT_EQ(z.getSize(), 16u);
}

TEST(DataBuffer, BorrowAndTake) {
    unsigned char mem[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    DataBuffer db;
    db.borrowData(mem, 8);
    EXPECT_TRUE(db.isBorrowed());
    // Clearing a loan only forgets the pointer; mem is on the stack and must be neither freed nor
    // wiped.
    db.clear();
    EXPECT_EQ(db.getData(), nullptr);
    EXPECT_EQ(mem[0], 1);

    db.borrowData(mem, 8);
    // Growing a borrowed buffer first copies the bytes into a block of its own.
    ASSERT_TRUE(db.append("\x09", 1));
    EXPECT_FALSE(db.isBorrowed());
    EXPECT_NE(db.getData(), mem);
    EXPECT_EQ(bytes(db), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    DataBuffer other;
    other.takeFrom(db);
    EXPECT_EQ(db.getData(), nullptr);
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_EQ(db.getCapacity(), 0u);
    EXPECT_EQ(other.getSize(), 9u);

    DataBuffer m;
    m.append("0123456789", 10);
    ASSERT_EQ(m.getCapacity(), 20000u);
    m.minimizeMemory();
    EXPECT_EQ(m.getCapacity(), 14u);
    m.minimizeMemory();
    EXPECT_EQ(m.getCapacity(), 14u);
    // setSize is capped at the capacity of 14, and shorten takes a count to remove, so 20 out of
    // 14 leaves zero.
    m.setSize(100);
    EXPECT_EQ(m.getSize(), 14u);
    m.shorten(20);
    EXPECT_EQ(m.getSize(), 0u);
}

TEST(DataBufferDeath, UseAfterDestructionStops) {
    alignas(DataBuffer) unsigned char storage[sizeof(DataBuffer)];
    auto* db = new (storage) DataBuffer();
    db->~DataBuffer();
    // The storage outlives the object, so the call can still reach its memory; the child process
    // must die with "DataBuffer" in its stderr.
    EXPECT_DEATH(db->append("x", 1), "DataBuffer");
}
