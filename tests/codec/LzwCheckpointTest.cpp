// Decoding from the middle of a .Z stream: every clear code and every dictionary snapshot the
// decoder reports must decode on from there to the same bytes as a full decode of the stream.
#include <gtest/gtest.h>

#include <algorithm>

#include "codec/Lzw.h"
#include "log/Logger.h"
#include "stream/MemoryDataSource.h"
#include "stream/OutputDataBuffer.h"
#include "support/DataGen.h"
#include "support/Peer.h"
#include "support/RefLzwEncoder.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quorvan;

using namespace qvtest;

namespace {

struct Collect : LzwCheckpointSink {
    uint64_t spacing;
    uint64_t last = 0;
    std::vector<LzwState> points;
    explicit Collect(uint64_t s) : spacing(s) {}
    bool lzwRestartPoint(const LzwState& s) override {
        points.push_back(s);
        last = s.outPos;
        return false;
    }
    uint64_t lzwSnapshotDue() override { return last + spacing; }
    void lzwSnapshot(LzwState&& s) override {
        last = s.outPos;
        points.push_back(std::move(s));
    }
};

bool decodeFrom(const Bytes& z, const LzwState* from, LzwCheckpointSink* sink, Bytes& out) {
    const size_t at = from ? 3 + (from->inBit >> 3) : 0;
    MemoryDataSource src(z.data() + at, z.size() - at);
    DataBuffer db;
    OutputDataBuffer sinkOut(&db);
    Logger log;
    const bool ok = lzwUncompressFrom(src, sinkOut, log, nullptr, nullptr, from, sink);
    out.assign(db.getData(), db.getData() + db.getSize());
    return ok;
}

Bytes mixed(uint64_t seed) {
    // Text, then noise (compress clears its table when the ratio drops), then text again.
    Bytes d = textLike(1500000, seed);
    const Bytes r = randomBytes(400000, seed + 1);
    d.insert(d.end(), r.begin(), r.end());
    const Bytes t = textLike(900000, seed + 2);
    d.insert(d.end(), t.begin(), t.end());
    return d;
}

}  // namespace

TEST(LzwCheckpoint, EveryPointDecodesOnToTheSameBytes) {
    ASSERT_TRUE(haveTool("compress"));
    struct Case {
        const char* name;
        const char* flags;  // compress's; null: the reference encoder's, with refBits
        int refBits;
        Bytes data;
        uint64_t spacing;
        bool wantClears;
    };
    const Case cases[] = {
        {"text, noise, text", "", 0, mixed(7), 200000, true},
        // Long strings: a resumed decode walks their chains until they are in the window again.
        {"zeros", "", 0, Bytes(3000000, 0), 150000, false},
        {"binary, 12 bits", "-b12", 0, binaryLike(1200000, 3), 100000, true},
        {"mixed, 10 bits", "-b10", 0, mixed(5), 50000, true},
        // Shapes compress itself writes wrongly: maxbits 9 (10-bit codes once the table is full)
        // and no block mode (no clear codes, snapshots only).
        {"text, 9 bits", nullptr, 9, textLike(300000, 4), 40000, false},
        {"text, no block mode", nullptr, 16, textLike(800000, 9), 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerResult z;
        if (c.flags) {
            z = runPeer(std::string("compress -c ") + c.flags, c.data);
            ASSERT_EQ(z.status, 0) << z.err;
        } else {
            z.out = refLzwEncode(c.data, c.refBits, c.refBits == 9);
            ASSERT_TRUE(runPeer("gzip -dc", z.out).out == c.data);
        }
        Collect sink(c.spacing);
        Bytes full;
        ASSERT_TRUE(decodeFrom(z.out, nullptr, &sink, full));
        ASSERT_TRUE(full == c.data);
        const auto clears = std::count_if(sink.points.begin(), sink.points.end(),
                                          [](const LzwState& s) { return s.fresh; });
        EXPECT_EQ(clears > 0, c.wantClears);
        ASSERT_GE(sink.points.size(), 4u);
        for (const LzwState& p : sink.points) {
            ASSERT_TRUE(p.consistent());
            ASSERT_LE(p.outPos, full.size());
            Bytes rest;
            ASSERT_TRUE(decodeFrom(z.out, &p, nullptr, rest)) << p.outPos;
            ASSERT_EQ(rest.size(), full.size() - p.outPos) << p.outPos;
            ASSERT_TRUE(std::equal(rest.begin(), rest.end(), full.begin() + p.outPos)) << p.outPos;
        }
    }
}

// A state that does not fit the decoder's tables is refused before anything is read.
TEST(LzwCheckpoint, InconsistentStatesAreRefused) {
    LzwState good;
    good.flags = 0x90;
    good.fresh = false;
    good.freeEnt = 258;
    good.oldcode = 257;
    good.dict = {'a', 0, 'b', 0, 1, 'c'};
    ASSERT_TRUE(good.consistent());
    auto bad = [&](auto change) {
        LzwState s = good;
        change(s);
        return !s.consistent();
    };
    EXPECT_TRUE(bad([](LzwState& s) { s.dict[3] = 1; }));  // 257 extends 257
    EXPECT_TRUE(bad([](LzwState& s) { s.dict.pop_back(); }));
    EXPECT_TRUE(bad([](LzwState& s) { s.oldcode = 258; }));
    EXPECT_TRUE(bad([](LzwState& s) { s.nbits = 17; }));
    EXPECT_TRUE(bad([](LzwState& s) { s.flags = 0x91; }));
    EXPECT_TRUE(bad([](LzwState& s) { s.groupStart = s.inBit + 1; }));
    EXPECT_TRUE(bad([](LzwState& s) { s.freeEnt = 70000; }));
    Bytes out;
    LzwState s = good;
    s.dict[3] = 1;
    const Bytes z = {0x1F, 0x9D, 0x90, 0x61, 0x00};
    EXPECT_FALSE(decodeFrom(z, &s, nullptr, out));
}
