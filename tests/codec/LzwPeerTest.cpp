// The standard tools are the oracle: our encoder must write exactly what compress writes, and our
// decoder must read what compress (and, for the shapes it cannot write, a reference encoder checked
// by gzip) produces.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/Lzw.h"
#include "codec/LzwWorkspace.h"
#include "log/Logger.h"
#include "stream/MemoryDataSource.h"
#include "stream/OutputDataBuffer.h"
#include "support/CodecHelpers.h"
#include "support/DataGen.h"
#include "support/Peer.h"
#include "support/RefLzw.h"
#include "support/RefLzwEncoder.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"  // the logger holds one

using namespace qvtest;

namespace {

struct CorpusCase {
    const char* name;
    Bytes data;
};

Bytes runOf(size_t n, unsigned char b) {
    return Bytes(n, b);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<CorpusCase> corpus() {
    std::vector<CorpusCase> c;
    // Up to 4 KiB the encoder keeps its strings in a small table.
    for (size_t n : {0, 1, 2, 511, 512, 513, 3000, 4096, 4097, 9999, 10000, 10001, 10512})
        c.push_back({"text", textLike(n, 7 + n)});
    c.push_back({"binary 200k", binaryLike(200000, 11)});
    // Random data stops compressing once the table is full, so the ratio test clears it.
    c.push_back({"random 400k", randomBytes(400000, 12)});
    c.push_back({"run 1M", runOf(1000000, 'a')});
    c.push_back({"runs and noise", concat({runOf(70000, 0), randomBytes(50000, 3),
                                           runOf(70000, 0xFF), textLike(90000, 4)})});
    // Text to fill the table, then noise: ratio falls, a CLEAR follows.
    c.push_back({"text then random", concat({textLike(300000, 5), randomBytes(200000, 6)})});
    return c;
}

}  // namespace

TEST(LzwPeer, EncoderMatchesCompressByteForByte) {
    ASSERT_TRUE(haveTool("compress")) << "ncompress is needed as the oracle";
    for (const auto& c : corpus()) {
        SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.data.size()));
        const PeerResult ref = runPeer("compress -c", c.data);
        ASSERT_EQ(ref.status == 0 || ref.status == 2, true) << ref.err;
        const CodecResult ours = zCompress(c.data);
        ASSERT_TRUE(ours.ok);
        EXPECT_EQ(ours.out, ref.out);
        const CodecResult back = zUncompress(ours.out);
        ASSERT_TRUE(back.ok) << back.log;
        EXPECT_EQ(back.out, c.data);
    }
}

// A source may hold more than it said (a file that grew after its size was taken): an input said
// to be short starts in the small table, and its strings move to the whole one as it goes on.
// The bytes stay compress's, with a workspace whose tables an earlier stream left full.
TEST(LzwPeer, InputLongerThanItsSizeSaidMatchesCompress) {
    ASSERT_TRUE(haveTool("compress"));
    class Understated : public quorvan::MemoryDataSource {
      public:
        using MemoryDataSource::MemoryDataSource;
        int64_t bytesLeftHint() override { return 100; }
    };
    const std::vector<Bytes> inputs = {textLike(200000, 61), binaryLike(60000, 62),
                                       concat({textLike(9000, 63), randomBytes(300000, 64)})};
    quorvan::LzwWorkspace ws;
    for (const Bytes& data : inputs) {
        const PeerResult ref = runPeer("compress -c", data);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("size " + std::to_string(data.size()) + " round " + std::to_string(round));
            Understated src(data.data(), data.size());
            quorvan::DataBuffer db;
            quorvan::OutputDataBuffer out(&db);
            quorvan::Logger log;
            ASSERT_TRUE(quorvan::lzwCompressStream(src, out, true, log, nullptr, &ws, 16));
            EXPECT_TRUE(Bytes(db.getData(), db.getData() + db.getSize()) == ref.out);
        }
    }
}

// Past 8,388,607 input bytes the ratio is computed the other way round; mixed content makes sure
// the test fires (and clears) in that range too.
TEST(LzwPeer, LargeInputRatioBranchMatchesCompress) {
    ASSERT_TRUE(haveTool("compress"));
    Bytes data = textLike(8600000, 21);
    const Bytes noise = randomBytes(300000, 22);
    data.insert(data.end(), noise.begin(), noise.end());
    const Bytes tail = binaryLike(400000, 23);
    data.insert(data.end(), tail.begin(), tail.end());
    const PeerResult ref = runPeer("compress -c", data);
    const CodecResult ours = zCompress(data);
    ASSERT_TRUE(ours.ok);
    ASSERT_EQ(ours.out.size(), ref.out.size());
    EXPECT_TRUE(ours.out == ref.out);
    const CodecResult back = zUncompress(ref.out);
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(back.out == data);
}

// -b BITS: from 10 bits the same bytes as compress -b BITS; every width reads back with gzip -d
// and our decoder (compress -b 9 assigns a tenth-bit code, so its streams do not, and there the
// bytes differ); widths outside 9..16 are brought inside, as compress does.
TEST(LzwPeer, EncoderMatchesCompressForEveryMaxbits) {
    ASSERT_TRUE(haveTool("compress") && haveTool("gzip"));
    const Bytes data = concat({textLike(150000, 51), randomBytes(60000, 52), binaryLike(90000, 53),
                               textLike(200000, 54)});
    for (int bits = 8; bits <= 17; ++bits) {
        SCOPED_TRACE("maxbits " + std::to_string(bits));
        const CodecResult ours = zCompress(data, true, nullptr, bits);
        ASSERT_TRUE(ours.ok);
        if (bits >= 10) {
            const PeerResult ref = runPeer("compress -c -b " + std::to_string(bits), data);
            EXPECT_TRUE(ours.out == ref.out);
        }
        EXPECT_EQ(ours.out[2] & 0x1F, bits < 9 ? 9 : bits > 16 ? 16 : bits);
        EXPECT_TRUE(runPeer("gzip -dc", ours.out).out == data);
        if (bits >= 10) {
            EXPECT_TRUE(runPeer("compress -dc", ours.out).out == data);
        }
        EXPECT_TRUE(zUncompress(ours.out).out == data);
    }
}

TEST(LzwPeer, DecodesCompressOutputForEveryMaxbits) {
    ASSERT_TRUE(haveTool("compress"));
    const Bytes data =
        concat({textLike(150000, 31), randomBytes(60000, 32), binaryLike(90000, 33)});
    for (int bits = 10; bits <= 16; ++bits) {
        SCOPED_TRACE("maxbits " + std::to_string(bits));
        const PeerResult ref = runPeer("compress -c -b" + std::to_string(bits), data);
        ASSERT_FALSE(ref.out.empty());
        ASSERT_EQ(ref.out[2] & 0x1F, bits);
        const CodecResult ours = zUncompress(ref.out);
        ASSERT_TRUE(ours.ok) << ours.log;
        EXPECT_TRUE(ours.out == data);
    }
}

// The decoder switches between its loop for short strings and its loop for long ones from one
// run of codes to the next, and slides its window every megabyte; strings defined early and
// used again megabytes later have left the window and are rebuilt from the prefix chain. Text,
// noise and runs in turn, several megabytes of them, from compress at a narrow and the full width.
TEST(LzwPeer, DecodesStreamsThatChangeCharacter) {
    ASSERT_TRUE(haveTool("compress"));
    Bytes data;
    for (int i = 0; i < 8; ++i) {
        const Bytes part = concat(
            {textLike(150000, 50 + i % 3), randomBytes(5000 + 3000 * i, 60 + i),
             runOf(1000 * i, static_cast<unsigned char>('a' + i)), binaryLike(20000, 70 + i)});
        data.insert(data.end(), part.begin(), part.end());
    }
    // The same text again after three megabytes of other text (the same words in another
    // order, so the table stays): its long strings were last copied out of reach.
    const Bytes first = textLike(300000, 80);
    data = concat({data, first, textLike(3000000, 81), first});
    for (int bits : {12, 16}) {
        SCOPED_TRACE("maxbits " + std::to_string(bits));
        const PeerResult ref = runPeer("compress -c -b" + std::to_string(bits), data);
        ASSERT_FALSE(ref.out.empty());
        const CodecResult ours = zUncompress(ref.out);
        ASSERT_TRUE(ours.ok) << ours.log;
        EXPECT_TRUE(ours.out == data);
    }
}

// maxbits 9 and non-block streams come from the reference encoder; gzip confirms each fixture
// before it is used against our decoder.
TEST(LzwPeer, DecodesMaxbits9AndNonBlockStreams) {
    ASSERT_TRUE(haveTool("gzip"));
    const Bytes data = concat({textLike(40000, 41), randomBytes(5000, 42), runOf(3000, 'z')});
    struct Shape {
        int maxbits;
        bool block;
    };
    for (Shape s : {Shape{9, true}, Shape{9, false}, Shape{12, false}, Shape{16, false}}) {
        SCOPED_TRACE("maxbits " + std::to_string(s.maxbits) + (s.block ? " block" : " non-block"));
        const Bytes z = refLzwEncode(data, s.maxbits, s.block);
        const PeerResult check = runPeer("gzip -dc", z);
        ASSERT_EQ(check.status, 0) << check.err;
        ASSERT_TRUE(check.out == data) << "fixture rejected by gzip";
        const CodecResult ours = zUncompress(z);
        ASSERT_TRUE(ours.ok) << ours.log;
        EXPECT_TRUE(ours.out == data);
    }
}

// The format has no end marker: a cut stream decodes to what its whole codes hold, exactly as the
// standard tool decodes it.
TEST(LzwPeer, CutStreamDecodesLikeCompress) {
    ASSERT_TRUE(haveTool("compress"));
    const Bytes data = concat({textLike(120000, 51), randomBytes(40000, 52)});
    const Bytes z = zCompress(data).out;
    for (size_t cut :
         {size_t{3}, size_t{4}, size_t{100}, size_t{4097}, z.size() / 2, z.size() - 1}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Bytes part(z.begin(), z.begin() + static_cast<long>(cut));
        const PeerResult ref = runPeer("compress -dc", part);
        const CodecResult ours = zUncompress(part);
        EXPECT_TRUE(ours.ok) << ours.log;
        EXPECT_TRUE(ours.out == ref.out) << "ours " << ours.out.size() << " ref " << ref.out.size();
    }
}

// Code streams built code by code (clears anywhere, in a row, at a width change; the next free
// code; one past it), decoded here, by the plain reference decoder and by compress -dc: all
// three agree on the bytes, and on failure where compress fails.
TEST(LzwPeer, CodeStreamsDecodeLikeCompress) {
    ASSERT_TRUE(haveTool("compress"));
    constexpr uint32_t kClear = 256;
    struct Case {
        const char* what;
        int maxbits;
        bool block;
        std::vector<uint32_t> codes;
        // compress reads a 9-bit table past its end for the free code beyond a full one, and
        // writes zeros for it: there only the reference decoder says what the bytes are.
        bool peerReadsIt = true;
    };
    std::vector<Case> cases = {
        {"a clear right after a clear", 9, true, {97, kClear, kClear, 98}},
        {"three clears, then a string", 12, true, {97, 98, kClear, kClear, kClear, 99, 257}},
        {"the next free code after a clear", 16, true, {97, kClear, 98, 257}},
        {"the free code at once", 16, true, {97, 257, 258}},
        {"one past the free code", 16, true, {97, 98, 259}},
        {"256 as a string without block mode", 12, false, {97, 98, 256, 257}},
        {"a clear as the first code", 16, true, {kClear, 97}},
    };
    // A clear just before and just after the width grows to 10 bits, and at 16 bits with a full
    // table.
    for (uint32_t before : {253u, 254u, 255u, 256u}) {
        Case c{"a clear near the width change", 16, true, {}};
        for (uint32_t i = 0; i < before; ++i) c.codes.push_back(i % 256);
        c.codes.insert(c.codes.end(), {kClear, 97, kClear, 98, 258, 259});
        cases.push_back(c);
    }
    Case full{"a full table at 9 bits, then a clear", 9, true, {}};
    for (uint32_t i = 0; i < 600; ++i) full.codes.push_back(i % 7 + 97);
    full.codes.insert(full.codes.end(), {kClear, kClear, 65, 66, 257});
    cases.push_back(full);
    // Past a full 9-bit table the codes are 10 bits wide and the free code stays 512: taken again
    // and again, each time the string before it plus its first byte, then across a clear.
    Case past{"the free code again and again past a full 9-bit table", 9, true, {}, false};
    for (uint32_t i = 0; i < 600; ++i) past.codes.push_back(i % 5 + 97);
    past.codes.insert(past.codes.end(), {512, 512, 300, 512, 512, 512, kClear, 65, 257, 258});
    cases.push_back(past);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LzwCodeWriter w(c.maxbits, c.block);
        for (uint32_t code : c.codes) w.put(code);
        const Bytes z = w.finish();
        const PeerResult peer = runPeer("compress -dc", z);
        const RefDecoded ref = refLzwDecode(z);
        const CodecResult ours = zUncompress(z);
        EXPECT_EQ(ref.ok, peer.status == 0) << peer.err;
        EXPECT_EQ(ours.ok, peer.status == 0) << ours.log;
        // compress -dc writes nothing of a stream it finds corrupt; the two here keep what
        // decoded before the bad code.
        if (peer.status == 0 && c.peerReadsIt) {
            EXPECT_TRUE(ref.out == peer.out) << ref.out.size() << " " << peer.out.size();
        }
        EXPECT_TRUE(ours.out == ref.out) << std::string(ours.out.begin(), ours.out.end());
    }
}
