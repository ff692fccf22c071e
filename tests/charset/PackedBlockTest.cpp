/*
 * Checks the unpacking of blocks made of a four-byte magic, a four-byte length and a bzip2 stream.
 * One helper builds such blocks with a length chosen freely, the other unpacks them into a buffer
 * that already holds text. The cases cover the length limit, blocks without a usable stream, and
 * damage.
 */
#include <bzlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/tables/PackedBlock.h"
#include "text/DataBuffer.h"

using namespace quorvan;

namespace {

// A packed block: magic, the declared length, and the bzip2 stream of content.
std::vector<unsigned char> packed(const std::string& content, uint32_t declared) {
    // The length goes in as the room available and comes back as the size used; the texts here
    // repeat and shrink, so 600 spare bytes are ample.
    std::vector<char> bz(content.size() + 600);
    unsigned int len = static_cast<unsigned int>(bz.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(bz.data(), &len, const_cast<char*>(content.data()),
                                       static_cast<unsigned int>(content.size()), 9, 0, 0),
              BZ_OK);
    std::vector<unsigned char> v = {0xE1, 0xA7, 0x94, 0xB3};
    // Low byte first: 1000 is stored as E8 03 00 00.
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<unsigned char>(declared >> (8 * i)));
    v.insert(v.end(), bz.begin(), bz.begin() + len);
    return v;
}

struct Result {
    bool ok;
    std::string out;
};

Result unpack(const std::vector<unsigned char>& block) {
    DataBuffer in;
    in.append(block.data(), static_cast<uint32_t>(block.size()));
    DataBuffer out;
    // Old content lets a test tell an output left alone from one that was cleared.
    out.append("old", 3);
    PackedBlock bz;
    const bool ok = bz.decompressPacked(in, out);
    return {ok, std::string(reinterpret_cast<char*>(out.getData()), out.getSize())};
}

TEST(PackedBlock, UnpacksWithinTheDeclaredLengthPlusSlack) {
    const std::string content(1000, 'q');
    Result r = unpack(packed(content, 1000));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, content);
    r = unpack(packed(content, 1005));  // declares more: fine, the real size counts
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out.size(), 1000u);
    // 980 + 20 is just the 1000 bytes produced, while 979 + 20 leaves room for only 999.
    r = unpack(packed(content, 980));  // exactly length + 20
    EXPECT_TRUE(r.ok);
    r = unpack(packed(content, 979));  // one past the slack
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, "");
}

TEST(PackedBlock, EdgeBlocks) {
    // Too short to hold the magic, yet this counts as success, unlike a full magic that does not
    // match.
    EXPECT_TRUE(unpack({0xE1, 0xA7, 0x94}).ok);
    Result r = unpack({0xE1, 0xA7, 0x94, 0xB3, 5, 0, 0, 0});  // header only
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, "");
    // With a declared length of 0 the junk is not treated as a bzip2 error, but the old output is
    // still cleared.
    r = unpack({0xE1, 0xA7, 0x94, 0xB3, 0, 0, 0, 0, 'j', 'u', 'n', 'k'});  // length 0
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, "");
    r = unpack({0xE1, 0xA7, 0x94, 0xB4, 5, 0, 0, 0, 'B', 'Z'});  // wrong magic: untouched
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, "old");
}

TEST(PackedBlock, DamagedStreamFailsEmpty) {
    std::string content;
    for (int i = 0; i < 3000; ++i) content += static_cast<char>('a' + i * 7 % 26);
    std::vector<unsigned char> block = packed(content, 3000);
    // The middle lies past the 8-byte header, so the flipped bit hits the compressed stream, which
    // bzip2 guards with checksums.
    block[block.size() / 2] ^= 0x10;
    Result r = unpack(block);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, "");
    block = packed(content, 3000);
    block.resize(block.size() - 4);  // cut before the end of the stream
    EXPECT_FALSE(unpack(block).ok);
}

}  // namespace
