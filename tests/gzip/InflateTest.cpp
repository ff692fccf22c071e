// zlib is the oracle: every stream it writes must come back byte for byte, however the input is
// chunked, and every corrupt stream must fail with its own decodeErrNum.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "gzip/InflateState.h"
#include "gzip/RawInflate.h"
#include "log/LogNull.h"
#include "log/Logger.h"
#include "stream/MemoryDataSource.h"
#include "stream/OutputDataBuffer.h"
#include "stream/ProgressMonitor.h"
#include "support/DataGen.h"
#include "support/Fakes.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quorvan;

using namespace qvtest;

namespace {

Bytes zlibDeflate(const Bytes& in, int level, int strategy) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&zs, in.size()) + 16);
    zs.next_in = const_cast<Bytes::value_type*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

struct Decoded {
    bool ok = false;
    bool done = false;
    Bytes out;
    uint32_t unconsumed = 0;
    std::string log;
};

// Feeds inflateBlock directly with chunks of random size (1 .. maxChunk), each in an allocation of
// its own size, so that under AddressSanitizer a read past a chunk's end is caught.
Decoded inflateChunked(const Bytes& z, uint32_t maxChunk, uint64_t seed) {
    InflateState st;
    DataBuffer db;
    OutputDataBuffer out(&db);
    Logger log;
    Rng rng(seed);
    Decoded d;
    d.ok = true;
    size_t pos = 0;
    while (pos < z.size() && !st.isDone()) {
        size_t n = 1 + rng.below(maxChunk);
        if (n > z.size() - pos) n = z.size() - pos;
        uint32_t unconsumed = 0;
        const std::unique_ptr<unsigned char[]> chunk(new unsigned char[n]);
        std::memcpy(chunk.get(), z.data() + pos, n);
        if (!st.inflateBlock(chunk.get(), static_cast<uint32_t>(n), unconsumed, out, nullptr,
                             log)) {
            d.ok = false;
            break;
        }
        pos += n;
        if (st.isDone()) d.unconsumed = unconsumed + static_cast<uint32_t>(z.size() - pos);
    }
    d.done = st.isDone();
    d.out.assign(db.getData(), db.getData() + db.getSize());
    quorvan::StringBuffer sb;
    log.getText(sb);
    d.log = sb.getString();
    return d;
}

Bytes mixedData(size_t n, uint64_t seed) {
    Bytes d = textLike(n / 2, seed);
    const Bytes b = binaryLike(n / 4, seed + 1);
    d.insert(d.end(), b.begin(), b.end());
    const Bytes r = randomBytes(n / 8, seed + 2);
    d.insert(d.end(), r.begin(), r.end());
    d.insert(d.end(), n - d.size(), 'x');  // a long run: distance-1 matches
    return d;
}

// Raw deflate bits, written LSB first, for crafted streams.
struct BitWriter {
    Bytes bytes;
    int bit = 0;
    void put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            if (bit == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= static_cast<unsigned char>(1 << bit);
            bit = (bit + 1) & 7;
        }
    }
    // A Huffman code is sent most significant bit first.
    void putCode(uint32_t code, int n) {
        for (int i = n - 1; i >= 0; --i) put((code >> i) & 1, 1);
    }
};

// Runs body with each build of the fast loop: the baseline one, then the one this CPU picks.
void withEachFastLoop(const std::function<void()>& body) {
    struct Restore {
        ~Restore() { InflateState::useBaselineLoop(false); }
    } restore;
    for (bool baseline : {true, false}) {
        InflateState::useBaselineLoop(baseline);
        SCOPED_TRACE(baseline ? "baseline loop" : "the CPU's loop");
        body();
    }
}

int decodeErrNum(const std::string& log) {
    const size_t p = log.find("decodeErrNum: ");
    return p == std::string::npos ? -1 : std::stoi(log.substr(p + 14));
}

}  // namespace

TEST(Inflate, ZlibStreamsAllLevelsAndStrategies) {
    const Bytes data = mixedData(300000, 5);
    struct Mode {
        int level, strategy;
    };
    for (Mode m : {Mode{0, Z_DEFAULT_STRATEGY}, Mode{1, Z_DEFAULT_STRATEGY},
                   Mode{6, Z_DEFAULT_STRATEGY}, Mode{9, Z_DEFAULT_STRATEGY}, Mode{6, Z_FIXED},
                   Mode{6, Z_HUFFMAN_ONLY}, Mode{6, Z_RLE}, Mode{9, Z_FILTERED}}) {
        SCOPED_TRACE("level " + std::to_string(m.level) + " strategy " +
                     std::to_string(m.strategy));
        const Bytes z = zlibDeflate(data, m.level, m.strategy);
        for (uint32_t chunk : {1u, 7u, 1000u, 70000u}) {
            SCOPED_TRACE("chunks up to " + std::to_string(chunk));
            const Decoded d = inflateChunked(z, chunk, chunk + 1);
            ASSERT_TRUE(d.ok) << d.log;
            EXPECT_TRUE(d.done);
            EXPECT_EQ(d.unconsumed, 0u);
            ASSERT_EQ(d.out.size(), data.size());
            EXPECT_TRUE(d.out == data);
        }
    }
}

// The fast loop is built twice on x86-64 (for any CPU, and for those with BMI2); both must decode
// every kind of block alike, whichever one this CPU would pick.
TEST(Inflate, BothBuildsOfTheFastLoopDecodeAlike) {
    const Bytes data = mixedData(200000, 11);
    withEachFastLoop([&] {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE, Z_HUFFMAN_ONLY}) {
            SCOPED_TRACE("strategy " + std::to_string(strategy));
            const Decoded d = inflateChunked(zlibDeflate(data, 9, strategy), 70000, 3);
            ASSERT_TRUE(d.ok) << d.log;
            EXPECT_TRUE(d.done);
            EXPECT_TRUE(d.out == data);
        }
    });
}

// Chunks a little longer than the fast loop's input margin: its rounds must stay within the chunk
// whichever symbols they decode (under AddressSanitizer, which sees a read past the allocation).
TEST(Inflate, FastLoopReadsOnlyItsChunk) {
    const Bytes data = mixedData(60000, 5);
    withEachFastLoop([&] {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
            const Bytes z = zlibDeflate(data, 6, strategy);
            for (uint32_t maxChunk : {24u, 40u}) {
                SCOPED_TRACE(std::to_string(strategy) + " " + std::to_string(maxChunk));
                const Decoded d = inflateChunked(z, maxChunk, maxChunk);
                ASSERT_TRUE(d.ok) << d.log;
                EXPECT_TRUE(d.out == data);
            }
        }
    });
}

TEST(Inflate, EmptyAndTinyStreams) {
    for (const Bytes& data : {Bytes{}, Bytes{'a'}, Bytes(300, 'z')}) {
        for (int level : {0, 6}) {
            const Decoded d = inflateChunked(zlibDeflate(data, level, Z_DEFAULT_STRATEGY), 3, 1);
            ASSERT_TRUE(d.ok) << d.log;
            EXPECT_TRUE(d.done);
            EXPECT_TRUE(d.out == data);
        }
    }
}

// The source is left just after the deflate data, whatever follows it and however the chunks fall.
TEST(Inflate, SourceMovesBackToJustAfterTheStream) {
    const Bytes data = textLike(100000, 9);
    Bytes z = zlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
    const size_t deflateLen = z.size();
    const Bytes trailer = {'T', 'R', 'A', 'I', 'L', 'E', 'R', '!'};
    z.insert(z.end(), trailer.begin(), trailer.end());
    for (uint32_t chunk : {0u, 256u, 1000u, 5000u}) {
        SCOPED_TRACE(chunk);
        MemoryDataSource src(z.data(), z.size());
        DataBuffer db;
        OutputDataBuffer out(&db);
        LogNull log;
        InflateState st;
        ASSERT_TRUE(st.inflateSource(src, chunk, out, nullptr, log));
        EXPECT_TRUE(st.isDone());
        EXPECT_EQ(src.getSourcePosition64(), static_cast<int64_t>(deflateLen));
        EXPECT_EQ(db.getSize(), data.size());
    }
    const Decoded d = inflateChunked(z, 300, 4);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.unconsumed, trailer.size());
}

TEST(Inflate, TruncatedStreamIsNotAnErrorButNotDone) {
    const Bytes data = textLike(50000, 10);
    const Bytes z = zlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
    const Bytes cut(z.begin(), z.begin() + static_cast<long>(z.size() / 2));
    MemoryDataSource src(cut.data(), cut.size());
    DataBuffer db;
    OutputDataBuffer out(&db);
    LogNull log;
    bool reached = true;
    EXPECT_TRUE(RawInflate::inflateFromSource(src, out, nullptr, log, &reached));
    EXPECT_FALSE(reached);
    EXPECT_GT(db.getSize(), 0u);
    EXPECT_TRUE(std::equal(db.getData(), db.getData() + db.getSize(), data.begin()));
}

TEST(Inflate, CorruptStreamsReportTheirErrorNumber) {
    struct Case {
        const char* name;
        Bytes stream;
        int errNum;
    };
    std::vector<Case> cases;
    {
        BitWriter w;  // stored block, LEN 5, NLEN not its complement
        w.put(1, 1);
        w.put(0, 2);
        w.bytes.insert(w.bytes.end(), {5, 0, 0, 0});
        cases.push_back({"stored LEN/NLEN", w.bytes, 7});
    }
    {
        BitWriter w;
        w.put(1, 1);
        w.put(3, 2);
        w.put(0, 16);
        cases.push_back({"block type 3", w.bytes, 9});
    }
    {
        BitWriter w;  // fixed block, literal/length symbol 286 (code 11000110, 8 bits)
        w.put(1, 1);
        w.put(1, 2);
        w.putCode(0xC6, 8);
        w.put(0, 16);
        cases.push_back({"symbol 286", w.bytes, 10});
    }
    {
        BitWriter w;  // fixed block, length 3 (symbol 257 = 0000001), distance code 30
        w.put(1, 1);
        w.put(1, 2);
        w.putCode(1, 7);
        w.putCode(30, 5);
        w.put(0, 16);
        cases.push_back({"distance code 30", w.bytes, 5});
    }
    {
        BitWriter w;  // fixed block: literal 'a' (0x61 -> code 0x30 + 0x61), then distance 2
        w.put(1, 1);
        w.put(1, 2);
        w.putCode(0x30 + 'a', 8);
        w.putCode(1, 7);  // length 3
        w.putCode(1, 5);  // distance 2, one byte written so far
        w.put(0, 16);
        cases.push_back({"distance too far back", w.bytes, 11});
    }
    {
        BitWriter w;  // dynamic header with HLIT = 287
        w.put(1, 1);
        w.put(2, 2);
        w.put(30, 5);
        w.put(0, 5);
        w.put(0, 4);
        w.put(0, 32);
        cases.push_back({"too many codes", w.bytes, 12});
    }
    {
        BitWriter w;  // dynamic header whose code-length code is over-subscribed (all 1 bit)
        w.put(1, 1);
        w.put(2, 2);
        w.put(0, 5);
        w.put(0, 5);
        w.put(15, 4);
        for (int i = 0; i < 19; ++i) w.put(1, 3);
        w.put(0, 32);
        cases.push_back({"bad code-length code", w.bytes, 2});
    }
    {
        BitWriter w;  // dynamic header: code-length code {0: len 1, 18: len 1}; all lengths 0
        w.put(1, 1);
        w.put(2, 2);
        w.put(0, 5);   // HLIT 257
        w.put(0, 5);   // HDIST 1
        w.put(14, 4);  // HCLEN 18: order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
        const int lens[18] = {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (int l : lens) w.put(static_cast<uint32_t>(l), 3);
        // symbol 18 (code 1) with 127 extra: 138 zeros, twice, fills past 258: a repeat overrun
        w.putCode(1, 1);
        w.put(127, 7);
        w.putCode(1, 1);
        w.put(127, 7);
        w.put(0, 32);
        cases.push_back({"repeat past the end", w.bytes, 2});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // zlib must agree that the stream is corrupt.
        z_stream zs{};
        ASSERT_EQ(inflateInit2(&zs, -15), Z_OK);
        Bytes sink(1 << 16);
        zs.next_in = const_cast<Bytes::value_type*>(c.stream.data());
        zs.avail_in = static_cast<uInt>(c.stream.size());
        zs.next_out = sink.data();
        zs.avail_out = static_cast<uInt>(sink.size());
        EXPECT_EQ(inflate(&zs, Z_FINISH), Z_DATA_ERROR);
        inflateEnd(&zs);
        for (uint32_t chunk : {1u, 100u}) {
            const Decoded d = inflateChunked(c.stream, chunk, 3);
            EXPECT_FALSE(d.ok);
            EXPECT_EQ(decodeErrNum(d.log), c.errNum) << d.log;
            EXPECT_NE(d.log.find("inflate decode error."), std::string::npos);
        }
    }
}

// The same corrupt symbols after a run of literals, padded so that fed whole they fail inside the
// fast loop (which runs while 16 bytes of input are left) and fed a byte at a time inside the
// careful loop: both give the same error and the same output, the literals before the bad
// symbol included.
TEST(Inflate, FastAndCarefulLoopsAgreeOnCorruptStreams) {
    struct Case {
        const char* name;
        std::function<void(BitWriter&)> bad;
        int errNum;
    };
    const Case cases[] = {
        {"literal/length symbol 286", [](BitWriter& w) { w.putCode(0xC6, 8); }, 10},
        {"distance code 30",
         [](BitWriter& w) {
             w.putCode(1, 7);  // length 3
             w.putCode(30, 5);
         },
         5},
        {"distance past the output",
         [](BitWriter& w) {
             w.putCode(1, 7);   // length 3
             w.putCode(11, 5);  // distances 49..64
             w.put(0, 4);
         },
         11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);  // fixed Huffman codes
        Bytes literals;
        for (int i = 0; i < 40; ++i) {
            const uint32_t lit = 'a' + static_cast<uint32_t>(i % 26);
            w.putCode(0x30 + lit, 8);
            literals.push_back(static_cast<unsigned char>(lit));
        }
        c.bad(w);
        for (int i = 0; i < 8; ++i) w.put(0, 32);  // padding past the fast loop's margin
        Decoded whole;
        {
            InflateState st;
            DataBuffer db;
            OutputDataBuffer out(&db);
            Logger log;
            uint32_t unconsumed = 0;
            whole.ok = st.inflateBlock(w.bytes.data(), static_cast<uint32_t>(w.bytes.size()),
                                       unconsumed, out, nullptr, log);
            whole.out.assign(db.getData(), db.getData() + db.getSize());
            quorvan::StringBuffer sb;
            log.getText(sb);
            whole.log = sb.getString();
        }
        const Decoded bytewise = inflateChunked(w.bytes, 1, 5);
        for (const Decoded* d : {static_cast<const Decoded*>(&whole), &bytewise}) {
            EXPECT_FALSE(d->ok);
            EXPECT_EQ(decodeErrNum(d->log), c.errNum) << d->log;
            EXPECT_TRUE(d->out == literals) << d->out.size();
        }
    }
}

TEST(Inflate, RefusedOutputAndAbortFail) {
    const Bytes data = textLike(400000, 12);
    const Bytes z = zlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
    {
        MemoryDataSource src(z.data(), z.size());
        CappedSink sink(100000);
        Logger log;
        EXPECT_FALSE(RawInflate::inflateFromSource(src, sink, nullptr, log));
        quorvan::StringBuffer sb;
        log.getText(sb);
        const std::string t = sb.getString();
        EXPECT_TRUE(decodeErrNum(t) == 4 || decodeErrNum(t) == 6) << t;
        EXPECT_NE(t.find("Inflate from source failed."), std::string::npos);
    }
    {
        // Big chunks, so the refusal comes inside a stored block rather than at a chunk's end.
        const Bytes stored = zlibDeflate(data, 0, Z_DEFAULT_STRATEGY);
        MemoryDataSource src(stored.data(), stored.size());
        CappedSink sink(100000);
        Logger log;
        InflateState st;
        EXPECT_FALSE(st.inflateSource(src, 262144, sink, nullptr, log));
        quorvan::StringBuffer sb;
        log.getText(sb);
        EXPECT_EQ(decodeErrNum(sb.getString()), 8) << sb.getString();
    }
    {
        // An abort between chunks is a failure: the output is incomplete.
        AbortingEvent ev;
        ev.abortOnPercent = true;
        ProgressMonitor pm(&ev, 0, 100);
        LogNull nolog;
        pm.consumeProgress(50, nolog);
        MemoryDataSource src(z.data(), z.size());
        DataBuffer db;
        OutputDataBuffer out(&db);
        Logger log;
        EXPECT_FALSE(RawInflate::inflateFromSource(src, out, &pm, log));
    }
}
