// Streams written in segments: compress -d and gzip -d are the oracles of every join (a clear
// code after the segment's last code, at the width a decoder has reached by then, and the group
// padding), and the bytes must not depend on the threads.

#include <gtest/gtest.h>

#include <string>

#include "codec/LzwParallel.h"
#include "support/CodecHelpers.h"
#include "support/DataGen.h"
#include "support/Peer.h"

using namespace qvtest;

namespace {

Bytes mixedData(size_t n, uint32_t seed) {
    Bytes d;
    while (d.size() < n) {
        const Bytes t = d.size() % 3 == 0 ? textLike(70000, seed) : binaryLike(40000, seed);
        d.insert(d.end(), t.begin(), t.end());
        ++seed;
    }
    d.resize(n);
    return d;
}

}  // namespace

TEST(LzwSegments, PeersReadEveryJoin) {
    ASSERT_TRUE(haveTool("compress") && haveTool("gzip"));
    struct Case {
        const char* name;
        Bytes data;
        uint64_t segment;
        int maxBits;
    };
    std::vector<Case> cases;
    // Segment sizes that end around the first widenings (9 to 10 bits and on) and in the
    // middle of strings, on text and on binary data.
    for (uint64_t seg = 180; seg < 2200; seg += 97) {
        cases.push_back({"text", textLike(9000, static_cast<uint32_t>(seg)), seg, 16});
        cases.push_back({"binary", binaryLike(9000, static_cast<uint32_t>(seg)), seg, 16});
    }
    // Hundreds of joins in one stream, so that some segment ends with its table one string
    // short of the next width.
    for (uint64_t seg : {255, 600, 700, 800, 900, 1400}) {
        cases.push_back({"many text joins", textLike(250000, static_cast<uint32_t>(seg)), seg, 16});
        cases.push_back({"many binary joins", binaryLike(250000, 1), seg, 16});
        cases.push_back({"many random joins", randomBytes(100000, 2), seg, 16});
    }
    // Long segments, where the table fills and the ratio test clears inside a segment too.
    cases.push_back({"mixed, 300k segments", mixedData(1500000, 3), 300000, 16});
    cases.push_back({"random, 200k segments", randomBytes(700000, 4), 200000, 16});
    cases.push_back({"a run, 100k segments", Bytes(450000, 'a'), 100000, 16});
    cases.push_back({"12 bits", mixedData(400000, 5), 50000, 12});
    cases.push_back({"9 bits", textLike(60000, 6), 7000, 9});
    cases.push_back({"an exact multiple", textLike(40000, 7), 10000, 16});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " segment " + std::to_string(c.segment));
        const CodecResult one = zCompressSegments(c.data, c.segment, 1, c.maxBits);
        ASSERT_TRUE(one.ok) << one.log;
        const CodecResult four = zCompressSegments(c.data, c.segment, 4, c.maxBits);
        ASSERT_TRUE(four.ok) << four.log;
        EXPECT_TRUE(one.out == four.out) << "the bytes depend on the threads";
        for (const char* peer : {"compress -dc", "gzip -dc"}) {
            const PeerResult back = runPeer(peer, one.out);
            EXPECT_EQ(back.status, 0) << peer << ": " << back.err;
            EXPECT_TRUE(back.out == c.data) << peer;
        }
        const CodecResult ours = zUncompress(one.out);
        ASSERT_TRUE(ours.ok) << ours.log;
        EXPECT_TRUE(ours.out == c.data);
        const CodecResult parallel = zUncompressParallel(one.out, 3, {1024, 1u << 20, 1u << 20});
        ASSERT_TRUE(parallel.ok) << parallel.log;
        EXPECT_TRUE(parallel.out == c.data);
    }
}

// Input no longer than one segment is the stream compress writes; nothing, its header alone.
TEST(LzwSegments, OneSegmentIsCompressOwnStream) {
    ASSERT_TRUE(haveTool("compress"));
    for (const Bytes& data : {Bytes{}, Bytes{'x'}, textLike(30000, 8), textLike(65536, 9)}) {
        SCOPED_TRACE(data.size());
        const PeerResult ref = runPeer("compress -c", data);
        const CodecResult ours = zCompressSegments(data, 65536, 2);
        ASSERT_TRUE(ours.ok) << ours.log;
        EXPECT_TRUE(ours.out == ref.out);
    }
}
