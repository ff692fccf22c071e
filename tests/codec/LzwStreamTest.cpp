/*
 * Runs the .Z encoder and decoder on small hand-made streams and on fake sources, sinks and
 * monitors that split, refuse, fail or abort. The whole-buffer helpers give results and log text
 * for the plain cases, and their output is also the expected value when the stream functions are
 * driven directly. Failure tests check both the false result and, in most cases, the log line,
 * because that line tells which stage stopped. The tests share no state, and each stream gets its
 * own source, sink and log.
 */
#include <gtest/gtest.h>

#include "codec/Lzw.h"
#include "log/LogNull.h"
#include "log/Logger.h"
#include "stream/MemoryDataSource.h"
#include "stream/OutputDataBuffer.h"
#include "stream/ProgressMonitor.h"
#include "support/CodecHelpers.h"
#include "support/Fakes.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quorvan;

using namespace qvtest;

namespace {
std::string logText(Logger& log) {
    // The text is copied into the returned std::string before sb goes out of scope, so callers can
    // search it freely.
    quorvan::StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}
}  // namespace

TEST(LzwStream, SmallKnownStreams) {
    // The third header byte holds the mode: 0x80 turns on clear codes and the low five bits give
    // maxbits, so 0x90 is block mode with 16 bits.
    EXPECT_EQ(zCompress({}).out, (Bytes{0x1F, 0x9D, 0x90}));
    EXPECT_EQ(zCompress({'a'}).out, (Bytes{0x1F, 0x9D, 0x90, 0x61, 0x00}));
    // Codes are packed from the low bit up: 97 + (97 << 9) = 0xC261, which gives 0x61, 0xC2, and
    // the top two of the 18 bits fill a third byte.
    EXPECT_EQ(zCompress({'a', 'a'}).out, (Bytes{0x1F, 0x9D, 0x90, 0x61, 0xC2, 0x00}));
    EXPECT_EQ(zCompress({}, false).out, (Bytes{0x90}));
    // Three header bytes and no codes make a complete stream that decodes to nothing, whereas two
    // bytes fail as a short header.
    const CodecResult empty = zUncompress({0x1F, 0x9D, 0x90});
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.out.empty());
}

TEST(LzwStream, WithoutMagicRoundTrips) {
    const Bytes data = textLike(30000, 1);
    const CodecResult z = zCompress(data, false);
    ASSERT_TRUE(z.ok);
    // Only the two magic bytes are left out. The mode byte still leads, since the decoder needs it
    // to read the codes.
    EXPECT_EQ(z.out[0], 0x90);
    const CodecResult back = zUncompress(z.out, false);
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(back.out == data);
}

// Each corrupt or short input fails with its own line, never a crash.
TEST(LzwStream, BadInputFailsWithItsMessage) {
    struct Case {
        const char* name;
        Bytes in;
        bool withMagic;
        const char* message;
    };
    // The low five bits of the third byte give 17 for 0x91 and 31 for 0x9F, both above the limit
    // of 16. In "first code 300" the byte 0x10 leaves block mode off, and 0x2C, 0x01 reads as
    // 0x12C = 300, which is no single byte value and so cannot start a stream.
    const Case cases[] = {
        {"empty", {}, true, "Failed to read header."},
        {"one byte", {0x1F}, true, "Failed to read header."},
        {"two bytes", {0x1F, 0x9D}, true, "Failed to read header."},
        {"one byte without magic", {0x90}, false, "Failed to read header."},
        {"gzip magic", {0x1F, 0x8B, 0x08, 0x00}, true, "Invalid header."},
        {"maxbits 17", {0x1F, 0x9D, 0x91, 0x61, 0x00}, true, "maxbits too large."},
        {"maxbits 31", {0x1F, 0x9D, 0x9F}, true, "maxbits too large."},
        // 9-bit code 0x100 (CLEAR) as the first code, then 0x1FF.
        {"first code 256", {0x1F, 0x9D, 0x90, 0x00, 0x01}, true, "Internal LZW failure."},
        {"first code 300", {0x1F, 0x9D, 0x10, 0x2C, 0x01}, true, "Internal LZW failure."},
        // 'a' then code 0x1FF, far beyond the next free code 257.
        {"code beyond next free",
         {0x1F, 0x9D, 0x90, 0x61, 0xFE, 0x07},
         true,
         "Internal LZW failure."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CodecResult r = zUncompress(c.in, c.withMagic);
        EXPECT_FALSE(r.ok);
        // A substring search, so the log may hold other lines around the expected one.
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
    }
}

TEST(LzwStream, CorruptStreamKeepsWhatDecodedBeforeTheBadCode) {
    // 'a', 'b', then code 0x1FF while the next free code is 258.
    const Bytes bad = {0x1F, 0x9D, 0x90, 0x61, 0xC4, 0xFC, 0x0F};  // 'a', 'b', 0x1FF
    const CodecResult r = zUncompress(bad);
    EXPECT_FALSE(r.ok);
    // Output decoded ahead of the bad code must still reach the sink although the call returns
    // false.
    EXPECT_EQ(r.out, (Bytes{'a', 'b'}));
}

// The output must not depend on how the source splits its bytes.
TEST(LzwStream, OutputIndependentOfSourceChunking) {
    // Text first, then noise, so the stream covers both strings that compress well and a stretch
    // where the ratio drops.
    const Bytes data = [] {
        Bytes d = textLike(250000, 61);
        const Bytes r = randomBytes(150000, 62);
        d.insert(d.end(), r.begin(), r.end());
        return d;
    }();
    const Bytes expected = zCompress(data).out;
    // One-byte pieces make even a 9-bit code straddle two reads, so leftover bits must carry over
    // from one read to the next.
    for (uint32_t piece : {1u, 7u, 300u, 512u, 5000u}) {
        SCOPED_TRACE(piece);
        ChunkedSource src(data, piece, piece);
        DataBuffer db;
        OutputDataBuffer out(&db);
        LogNull log;
        ASSERT_TRUE(lzwCompressStream(src, out, true, log, nullptr));
        EXPECT_TRUE(Bytes(db.getData(), db.getData() + db.getSize()) == expected);

        // The decoder is fed the expected stream, not the one just written, so a fault in one
        // direction cannot hide or cause one in the other.
        ChunkedSource zsrc(expected, piece, piece + 1);
        DataBuffer plain;
        OutputDataBuffer pout(&plain);
        ASSERT_TRUE(lzwUncompressStream(zsrc, pout, true, log, nullptr));
        EXPECT_TRUE(Bytes(plain.getData(), plain.getData() + plain.getSize()) == data);
    }
}

TEST(LzwStream, RefusingSinkFailsBothDirections) {
    const Bytes data = textLike(400000, 71);
    const Bytes z = zCompress(data).out;
    {
        MemoryDataSource src(data.data(), data.size());
        // The cap is far below what either direction produces here, so the sink refuses while the
        // stream is still running. The encoder's log shows the sink's own message, the decoder's
        // adds its own line.
        CappedSink sink(1000);
        Logger log;
        EXPECT_FALSE(lzwCompressStream(src, sink, true, log, nullptr));
        EXPECT_NE(logText(log).find("Fake sink is full."), std::string::npos);
    }
    {
        MemoryDataSource src(z.data(), z.size());
        CappedSink sink(1000);
        Logger log;
        EXPECT_FALSE(lzwUncompressStream(src, sink, true, log, nullptr));
        EXPECT_NE(logText(log).find("Failed to write more to LZW output."), std::string::npos);
    }
    {
        // Small enough to need only the final write.
        const Bytes small = zCompress(textLike(3000, 72)).out;
        MemoryDataSource src(small.data(), small.size());
        // About 3000 decoded bytes are held back until the end of the stream, so the refusal comes
        // from the last write, which has its own message.
        CappedSink sink(10);
        Logger log;
        EXPECT_FALSE(lzwUncompressStream(src, sink, true, log, nullptr));
        EXPECT_NE(logText(log).find("Failed to write final amount to LZW output."),
                  std::string::npos);
    }
}

TEST(LzwStream, FailingSourceFailsBothDirections) {
    const Bytes data = textLike(100000, 81);
    const Bytes z = zCompress(data).out;
    {
        ChunkedSource src(data, 512, 1, 20000);
        DataBuffer db;
        OutputDataBuffer out(&db);
        Logger log;
        EXPECT_FALSE(lzwCompressStream(src, out, true, log, nullptr));
    }
    {
        ChunkedSource src(z, 512, 1, 5000);
        DataBuffer db;
        OutputDataBuffer out(&db);
        Logger log;
        EXPECT_FALSE(lzwUncompressStream(src, out, true, log, nullptr));
        // The format has no end marker, so running out of input is a normal end. A failed read
        // must be told apart from it, or a truncated result would pass as success.
        const std::string t = logText(log);
        EXPECT_NE(t.find("Failed to read more from LZW source."), std::string::npos) << t;
        EXPECT_NE(t.find("readSuccess: 0"), std::string::npos) << t;
        EXPECT_NE(t.find("numBytesReceived: 0"), std::string::npos) << t;
    }
}

// An abort answered through the monitor stops both directions with a false result.
TEST(LzwStream, AbortThroughMonitorFails) {
    const Bytes data = textLike(200000, 91);
    const Bytes z = zCompress(data).out;
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compress" : "uncompress");
        AbortingEvent ev(0);
        // Heartbeat of 1 ms: each poll after the first millisecond asks the callback.
        ProgressMonitor pm(&ev, 1, static_cast<int64_t>(data.size()));
        const Bytes& in = compress ? data : z;
        MemoryDataSource src(in.data(), in.size());
        DataBuffer db;
        OutputDataBuffer out(&db);
        Logger log;
        // Make sure the first poll already sees the heartbeat due.
        while (!pm.checkAbort()) {
        }
        // The monitor has already answered with an abort by now, so a codec that polls it cannot
        // finish first, however fast the machine is.
        const bool ok = compress ? lzwCompressStream(src, out, true, log, &pm)
                                 : lzwUncompressStream(src, out, true, log, &pm);
        EXPECT_FALSE(ok);
        // Both directions notice the abort while reading their source, hence one message for the
        // two.
        EXPECT_NE(logText(log).find("Source read aborted by application callback."),
                  std::string::npos);
    }
}
