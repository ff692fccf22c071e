// One .Z stream decoded on several threads against the single-threaded decoder: the same bytes,
// verdict and log for streams with and without clear codes, damaged and cut short ones, with
// the pieces made tiny so every path runs (segments handed to workers, workers waiting for
// output chunks, long stretches without a clear code decoded on the calling thread).
#include <gtest/gtest.h>

#include <string>

#include "codec/LzwParallel.h"
#include "support/CodecHelpers.h"
#include "support/DataGen.h"
#include "support/Peer.h"

using namespace qvtest;
using namespace quorvan;

namespace {

Bytes mixed(uint64_t seed, int rounds) {
    Bytes d;
    for (int i = 0; i < rounds; ++i) {
        const Bytes t = i % 3 == 2 ? randomBytes(30000, seed + i) : textLike(120000, seed + i);
        d.insert(d.end(), t.begin(), t.end());
    }
    return d;
}

}  // namespace

TEST(LzwParallel, SameBytesVerdictAndLogAsOneThread) {
    ASSERT_TRUE(haveTool("compress"));
    const Bytes plain = mixed(3, 30);
    const Bytes z = runPeer("compress -c", plain).out;
    Bytes corrupt = z;
    for (size_t i = corrupt.size() * 6 / 10; i < corrupt.size() * 6 / 10 + 40; ++i)
        corrupt[i] = 0xFF;
    const Bytes cut(z.begin(), z.begin() + static_cast<long>(z.size() * 3 / 4));
    struct Case {
        const char* name;
        Bytes z;
    };
    const Case cases[] = {
        {"clear codes", z},
        {"damaged at 60%", corrupt},
        {"a bad code after 2 MB",
         readFile(std::string(QVUC_TEST_DATA) + "/hostile/z-bad-code-after-2mb.Z")},
        {"cut at 75%", cut},
        {"no clear code", runPeer("compress -c", Bytes(2000000, 'a')).out},
        // No clear code over many segments' worth: decoded on the calling thread from the start.
        {"no clear code, long", runPeer("base64 -w 76 | compress -c", randomBytes(300000, 31)).out},
        {"12 bits", runPeer("compress -c -b12", plain).out},
        {"header only", Bytes(z.begin(), z.begin() + 3)},
        {"clear codes 9 bits apart",
         readFile(std::string(QVUC_TEST_DATA) + "/hostile/z-clears-9-bits-apart.Z")},
        {"a clear code first", Bytes{0x1F, 0x9D, 0x90, 0x00, 0x01}},
        {"not .Z", {0x1F, 0x8B, 0x08, 0x00}},
        {"empty", {}},
    };
    // Each with segments read where they lie (workers read the source) and held by the caller.
    // Pieces of 0 leave a stretch with a full table whole.
    auto shape = [](size_t minSegment, size_t maxSegment, size_t held, size_t chunk, size_t piece,
                    bool positional, size_t readBlock = 256u << 10) {
        return LzwSplit{minSegment, maxSegment, held, chunk, piece, positional, readBlock};
    };
    const LzwSplit shapes[] = {
        {},                                                  // as it ships
        shape(4096, 1u << 20, 1u << 20, 1u << 16, 0, true),  // many small segments
        shape(4096, 1u << 20, 4096, 1024, 0, true),  // few small chunks: workers wait for them
        shape(4096, 60000, 1u << 20, 1u << 16, 0,
              true),  // long stretches, which workers take whole
        shape(4096, 1u << 20, 1u << 20, 1u << 16, 0, false),  // the same, held
        shape(4096, 1u << 20, 4096, 1024, 0, false),          //
        shape(4096, 60000, 1u << 20, 1u << 16, 0, false),  // long stretches decoded by the caller
        // Stretches with a full table in pieces, read where they lie and held.
        shape(4096, 1u << 20, 1u << 20, 1u << 16, 3000, true),
        shape(4096, 1u << 20, 8192, 1024, 700, true),
        shape(4096, 60000, 1u << 20, 1u << 16, 3000, false),
        shape(4096, 1u << 20, 8192, 1024, 700, false),
        // The scan reads 64 bytes at a time and drops them.
        shape(64, 4096, 1u << 16, 4096, 2000, true, 64),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CodecResult one = zUncompress(c.z);
        if (std::string(c.name) == "clear codes") {
            ASSERT_TRUE(one.ok);
            ASSERT_TRUE(one.out == plain);
        }
        for (const LzwSplit& sh : shapes) {
            for (unsigned threads : {2u, 5u}) {
                SCOPED_TRACE(std::to_string(threads) + " threads, segments from " +
                             std::to_string(sh.minSegment) + " to " +
                             std::to_string(sh.maxSegment) + ", pieces of " +
                             std::to_string(sh.piece) + (sh.positional ? "" : ", held"));
                const CodecResult many = zUncompressParallel(c.z, threads, sh);
                EXPECT_EQ(many.ok, one.ok);
                EXPECT_TRUE(many.out == one.out) << many.out.size() << " vs " << one.out.size();
                EXPECT_EQ(many.log, one.log);
            }
        }
    }
}
