/*
 * Checks the in-memory ends of a data transfer: MemoryDataSource hands out a caller's bytes in
 * blocks, and OutputDataBuffer writes into a DataBuffer. Both keep a position that can be moved,
 * and the tests follow it through reads, seeks, gaps and overwrites. AbortedMonitor supplies a
 * monitor that has already aborted, to show that both sides move the bytes first and report the
 * abort afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "log/LogNull.h"
#include "log/Logger.h"
#include "stream/MemoryDataSource.h"
#include "stream/OutputDataBuffer.h"
#include "stream/ProgressMonitor.h"
#include "support/Fakes.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quorvan;

namespace {
std::string text(Logger& log) {
    quorvan::StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}

// A monitor that has already been told to abort.
struct AbortedMonitor {
    // Must be declared before pm, which is given its address: members are constructed in order of
    // declaration. A copy of the struct would leave its pm pointing at the original's event.
    qvtest::AbortingEvent ev;
    ProgressMonitor pm{&ev, 0, 100};
    AbortedMonitor() {
        ev.abortOnPercent = true;
        LogNull log;
        // Going from 0 to 50 percent triggers the callback, and its abort request stays set in pm
        // for later calls.
        pm.consumeProgress(50, log);
    }
};
}  // namespace

TEST(MemoryDataSource, ReadsInBlocks) {
    LogNull log;
    unsigned char buf[512];
    // Starts nonzero so that the 0 expected below proves the call wrote it.
    uint32_t n = 99;
    bool eod = false;
    MemoryDataSource empty(nullptr, 0);
    EXPECT_TRUE(empty.readSource(buf, 512, n, eod, nullptr, log));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(eod);
    EXPECT_TRUE(empty.endOfStream());

    std::string data(1000, 'q');
    MemoryDataSource src(data.data(), data.size());
    EXPECT_TRUE(src.readSource(buf, 512, n, eod, nullptr, log));
    EXPECT_EQ(n, 512u);
    EXPECT_FALSE(eod);
    EXPECT_TRUE(src.readSource(buf, 512, n, eod, nullptr, log));
    EXPECT_EQ(n, 488u);
    // The end is reported by the read that takes the last byte (512 + 488 = 1000), not by the
    // empty read after it, which still succeeds.
    EXPECT_TRUE(eod);
    EXPECT_TRUE(src.readSource(buf, 512, n, eod, nullptr, log));
    EXPECT_EQ(n, 0u);
    src.rewindDataSource();
    EXPECT_TRUE(src.readSource(buf, 512, n, eod, nullptr, log));
    EXPECT_EQ(n, 512u);
    // Rewinding moves the position but not this total: 512 + 488 + 0 + 512.
    EXPECT_EQ(src.getTotalRead(), 1512u);
    EXPECT_FALSE(src.readSource(nullptr, 512, n, eod, nullptr, log));
    EXPECT_FALSE(src.readSource(buf, 0, n, eod, nullptr, log));
}

TEST(MemoryDataSource, SeekSkipAndScan) {
    LogNull log;
    const std::string data = "....PK\x03\x04rest";
    MemoryDataSource src(data.data(), data.size());
    // The value is matched in little-endian order, 50 4B 03 04, which is PK followed by 3 and 4.
    // It starts at offset 4, and the source is left just after it, at 8.
    EXPECT_TRUE(src.scanForSignature32(0x04034B50, log));
    EXPECT_EQ(src.getSourcePosition64(), 8);
    EXPECT_FALSE(src.scanForSignature32(0x04034B50, log));
    // A scan that finds nothing has used up the source, so a caller must seek back to read those
    // bytes again.
    EXPECT_EQ(src.getSourcePosition64(), static_cast<int64_t>(data.size()));
    // Positions are clamped to the data: -5 becomes 0, and skipping 1000 stops at the end.
    src.seekSource64(-5, log);
    EXPECT_EQ(src.getSourcePosition64(), 0);
    src.skipSource64(1000, log);
    EXPECT_TRUE(src.endOfStream());
    src.seekSource64(2, log);
    EXPECT_TRUE(src.discardBytes64(3, nullptr, log));
    EXPECT_EQ(src.getSourcePosition64(), 5);
}

TEST(MemoryDataSource, AbortAfterTransfer) {
    AbortedMonitor am;
    Logger log;
    const std::string data = "abc";
    MemoryDataSource src(data.data(), data.size());
    unsigned char buf[16];
    uint32_t n = 0;
    EXPECT_FALSE(src.readSource(buf, 16, n, &am.pm, log));
    // The three bytes were delivered although the call failed, so n counts even on an abort.
    EXPECT_EQ(n, 3u);
    EXPECT_NE(text(log).find("Source read aborted by application callback."), std::string::npos);
    // The end of the data is never an abort.
    Logger log2;
    EXPECT_TRUE(src.readSource(buf, 16, n, &am.pm, log2));
    EXPECT_EQ(n, 0u);
}

TEST(OutputDataBuffer, AppendsPositionsAndResets) {
    LogNull log;
    DataBuffer db;
    db.append("0123456789", 10);
    OutputDataBuffer out(&db);
    ASSERT_TRUE(out.writeBytes(reinterpret_cast<const unsigned char*>("ab"), 2, nullptr, log));
    EXPECT_EQ(std::string(db.getData(), db.getData() + db.getSize()), "0123456789ab");
    // A reset discards what this sink wrote; what the buffer held before is the caller's.
    out.resetOutput(log);
    ASSERT_TRUE(out.writeBytes(reinterpret_cast<const unsigned char*>("xy"), 2, nullptr, log));
    EXPECT_EQ(std::string(db.getData(), db.getData() + db.getSize()), "0123456789xy");

    DataBuffer gap;
    gap.append("0123456789", 10);
    OutputDataBuffer g(&gap);
    // Position 20 lies past the 10 bytes present. The write fills offsets 10 to 19 with zeros and
    // puts its 5 bytes after them, giving 25.
    ASSERT_TRUE(g.setOutputPosition64(20, log));
    ASSERT_TRUE(g.writeBytes(reinterpret_cast<const unsigned char*>("abcde"), 5, nullptr, log));
    ASSERT_EQ(gap.getSize(), 25u);
    EXPECT_EQ(std::string(gap.getData() + 10, gap.getData() + 20), std::string(10, '\0'));
    ASSERT_TRUE(g.setOutputPosition64(8, log));
    ASSERT_TRUE(g.writeBytes(reinterpret_cast<const unsigned char*>("ZZZ"), 3, nullptr, log));
    // Writing at 8 replaces the digits 8 and 9 and the first zero of the gap; offset 11 keeps its
    // zero. That zero is added as a character because a string literal would end at it.
    EXPECT_EQ(std::string(gap.getData(), gap.getData() + 12), std::string("01234567ZZZ") + '\0');
    EXPECT_FALSE(g.setOutputPosition64(int64_t{1} << 33, log));

    DataBuffer fresh;
    OutputDataBuffer f(&fresh);
    std::string hundred(100, 'h');
    ASSERT_TRUE(
        f.writeBytes(reinterpret_cast<const unsigned char*>(hundred.data()), 100, nullptr, log));
    // Pins the exact capacity, so a change in how the buffer grows shows up here even when the
    // contents are right.
    EXPECT_EQ(fresh.getCapacity(), 162u);
}

TEST(OutputDataBuffer, ZeroWriteAndAbort) {
    AbortedMonitor am;
    Logger log;
    DataBuffer db;
    OutputDataBuffer out(&db);
    // A write of no bytes succeeds and logs nothing even under an aborted monitor.
    EXPECT_TRUE(out.writeBytes(reinterpret_cast<const unsigned char*>("x"), 0, &am.pm, log));
    EXPECT_EQ(text(log).find("aborted"), std::string::npos);
    EXPECT_FALSE(out.writeBytes(reinterpret_cast<const unsigned char*>("x"), 1, &am.pm, log));
    EXPECT_TRUE(out.hasFailed());
    // The byte was stored before the abort was noticed, so a failed write can still have changed
    // the buffer.
    EXPECT_EQ(db.getSize(), 1u);
    EXPECT_NE(text(log).find("Output aborted by application callback."), std::string::npos);
}
