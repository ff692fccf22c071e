// The gzip member reader against real gzip output, through the component's UncompressMemory
// (whose fallback is the reader) and directly.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "gzip/Crc32.h"
#include "gzip/GzipMemberReader.h"
#include "log/Logger.h"
#include "stream/MemoryDataSource.h"
#include "stream/OutputDataBuffer.h"
#include "support/DataGen.h"
#include "support/Peer.h"

using namespace quorvan;

using namespace qvtest;

namespace {

Bytes gzipOf(const Bytes& data, const std::string& flags = "-n") {
    const PeerResult r = runPeer("gzip -c " + flags, data);
    EXPECT_EQ(r.status, 0);
    return r.out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A member with the optional header fields, written here and confirmed with gzip -t.
Bytes memberWithFields(const Bytes& data, bool extra, const char* name, const char* comment,
                       bool hcrc) {
    Bytes m;
    m.reserve(data.size() + 256);
    auto put = [&m](std::initializer_list<int> v) {
        for (int x : v) m.push_back(static_cast<uint8_t>(x));
    };
    auto putZ = [&m](const char* s) {
        for (const char* p = s;; ++p) {
            m.push_back(static_cast<uint8_t>(*p));
            if (!*p) break;
        }
    };
    put({0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3});
    uint8_t flg = 0;
    if (extra) {
        flg |= 4;
        put({6, 0, 'Q', 'v', 2, 0, 'h', 'i'});
    }
    if (name) {
        flg |= 8;
        putZ(name);
    }
    if (comment) {
        flg |= 0x10;
        putZ(comment);
    }
    m[3] = flg | (hcrc ? 2 : 0);
    if (hcrc) {
        const uint32_t c = crc32Update(0, m.data(), m.size());
        m.push_back(static_cast<uint8_t>(c));
        m.push_back(static_cast<uint8_t>(c >> 8));
    }
    // Raw deflate of the data, from zlib.
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes body(deflateBound(&zs, data.size()) + 16);
    zs.next_in = const_cast<Bytes::value_type*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = body.data();
    zs.avail_out = static_cast<uInt>(body.size());
    deflate(&zs, Z_FINISH);
    body.resize(zs.total_out);
    deflateEnd(&zs);
    m.insert(m.end(), body.begin(), body.end());
    const uint32_t crc = crc32Update(0, data.data(), data.size());
    const uint32_t size = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(size >> (8 * i)));
    return m;
}

struct Outcome {
    bool ok;
    Bytes out;
    std::string log;
};

Outcome uncompress(const Bytes& in) {
    ClsUnixCompress uc;
    DataBuffer src, dst;
    src.append(in.data(), static_cast<uint32_t>(in.size()));
    Outcome r;
    r.ok = uc.UncompressMemory(src, dst);
    r.out.assign(dst.getData(), dst.getData() + dst.getSize());
    XString text;
    uc.LastErrorText(text);
    r.log = text.getUtf8();
    return r;
}

TEST(GzipMemberReader, RealGzipOutput) {
    const Bytes a = textLike(200000, 301);
    const Bytes b = binaryLike(70000, 302);
    const struct {
        const char* what;
        Bytes in;
        Bytes want;
    } cases[] = {
        {"one member", gzipOf(a), a},
        {"gzip -9 with a name", gzipOf(a, "-9 -N"), a},
        {"two members", cat({gzipOf(a), gzipOf(b, "-1")}), cat({a, b})},
        {"empty member", gzipOf({}), {}},
        {"trailing zero bytes", cat({gzipOf(b), Bytes(100, 0)}), b},
        {"garbage prefix", cat({Bytes{'j', 'u', 'n', 'k'}, gzipOf(b)}), b},
        {"trailing non-member", cat({gzipOf(b), Bytes{0x1F, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9}}), b},
        {"all optional fields", memberWithFields(b, true, "caf\xE9.txt", "a comment", true), b},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = uncompress(c.in);
        EXPECT_TRUE(r.ok) << r.log;
        EXPECT_TRUE(r.out == c.want) << r.out.size() << " vs " << c.want.size();
    }
    // gzip agrees the fixture is a valid member.
    EXPECT_EQ(runPeer("gzip -t", memberWithFields(b, true, "n", "c", true)).status, 0);
}

TEST(GzipMemberReader, HeaderFieldsAreKept) {
    const Bytes data = {'h', 'e', 'l', 'l', 'o'};
    const Bytes m = memberWithFields(data, true, "caf\xE9.txt", "note", true);
    MemoryDataSource src(m.data(), m.size());
    DataBuffer db;
    OutputDataBuffer out(&db);
    Logger log;
    GzipMemberReader reader;
    ASSERT_TRUE(reader.unGzipSource(src, out, log, nullptr));
    EXPECT_STREQ(reader.m_fileName.getUtf8(), "caf\xC3\xA9.txt");  // from the ANSI code page
    EXPECT_STREQ(reader.m_comment.getUtf8(), "note");
    EXPECT_EQ(reader.m_extra.getSize(), 6u);
    quorvan::StringBuffer text;
    log.getText(text);
    EXPECT_NE(std::string(text.getString()).find("Filename: caf\xC3\xA9.txt"), std::string::npos);
    EXPECT_NE(std::string(text.getString()).find("storedCrc: 0x"), std::string::npos);
}

TEST(GzipMemberReader, DamagedMembersFail) {
    const Bytes a = textLike(50000, 303);
    Bytes flipped = gzipOf(a);
    flipped[flipped.size() - 6] ^= 0x01;  // a CRC-32 byte
    Outcome r = uncompress(flipped);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.log.find("The CRC-32 of the gzip member does not match its data."),
              std::string::npos);
    EXPECT_NE(r.log.find("expectedCrc32"), std::string::npos);

    Bytes badSize = gzipOf(a);
    badSize[badSize.size() - 1] ^= 0x01;
    r = uncompress(badSize);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.log.find("The size of the gzip member does not match its data."),
              std::string::npos);

    // A damaged second member fails the whole, like gzip does.
    r = uncompress(cat({gzipOf(a), flipped}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(runPeer("gzip -dc", cat({gzipOf(a), flipped})).status == 0, false);

    // Deflate data cut before the final block.
    Bytes cut = gzipOf(a);
    cut.resize(cut.size() / 2);
    r = uncompress(cut);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.log.find("The gzip member ends before its last deflate block."), std::string::npos);

    // The trailer alone missing after a complete final block: cut short, as gzip says, with
    // every byte decoded kept.
    Bytes noTrailer = gzipOf(a);
    noTrailer.resize(noTrailer.size() - 8);
    r = uncompress(noTrailer);
    EXPECT_FALSE(r.ok) << r.log;
    EXPECT_TRUE(r.out == a);
    EXPECT_NE(r.log.find("End of stream encountered prior to CRC32 and ISIZE."), std::string::npos);
    EXPECT_NE(r.log.find("Failed to get CRC32 and ISIZE"), std::string::npos);
    // Half a trailer.
    Bytes halfTrailer = gzipOf(a);
    halfTrailer.resize(halfTrailer.size() - 4);
    r = uncompress(halfTrailer);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.log.find("Failed to get CRC32 and ISIZE"), std::string::npos);
}

// A trailer cut at each of its 8 bytes, in the only member and in the second, and bytes after the
// last member: the verdict and the bytes of gzip -dc (which exits 2 for trailing garbage, and
// decodes the rest; here that is a success whose log counts the bytes left).
TEST(GzipMemberReader, CutTrailersAndTrailingBytesAsGzipSaysThem) {
    const Bytes a = textLike(30000, 304), b = binaryLike(20000, 305);
    const Bytes ga = gzipOf(a), gb = gzipOf(b);
    struct Case {
        std::string name;
        Bytes in;
    };
    std::vector<Case> cases;
    for (size_t k = 1; k <= 8; ++k) {
        cases.push_back({"only member less " + std::to_string(k), Bytes(ga.begin(), ga.end() - k)});
        Bytes two = ga;
        two.insert(two.end(), gb.begin(), gb.end() - k);
        cases.push_back({"second member less " + std::to_string(k), two});
    }
    cases.push_back({"junk after", cat({ga, Bytes{'j', 'u', 'n', 'k', '\n'}})});
    cases.push_back({"junk after two", cat({ga, gb, Bytes(700, 'x')})});
    cases.push_back({"zeros after", cat({ga, Bytes(512, 0)})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PeerResult peer = runPeer("gzip -dc", c.in);
        const Outcome r = uncompress(c.in);
        const bool trailing = peer.status == 2;
        EXPECT_EQ(r.ok, peer.status == 0 || trailing) << peer.err << r.log;
        EXPECT_TRUE(r.out == peer.out) << r.out.size() << " vs " << peer.out.size();
        EXPECT_EQ(r.log.find("trailingBytes") != std::string::npos, trailing) << r.log;
    }
}

TEST(GzipMemberReader, ZStreamThenGzipMember) {
    // A .Z stream whose magic the member reader sees: handed to the .Z decoder, magic consumed.
    const Bytes a = textLike(30000, 304);
    const Bytes z = runPeer("compress -c", a).out;
    MemoryDataSource src(z.data(), z.size());
    DataBuffer db;
    OutputDataBuffer out(&db);
    Logger log;
    GzipMemberReader reader;
    EXPECT_TRUE(reader.unGzipSource(src, out, log, nullptr));
    EXPECT_TRUE(Bytes(db.getData(), db.getData() + db.getSize()) == a);
    // A gzip member after a .Z stream: the format has no end marker, so the .Z decoder reads the
    // member's bytes as codes, as the standard tool does; whatever comes out begins with the
    // stream's data and matches compress -d as far as it gets.
    {
        const Bytes zThenGz = cat({z, gzipOf(a)});
        const Outcome r = uncompress(zThenGz);
        ASSERT_GE(r.out.size(), a.size());
        EXPECT_TRUE(std::equal(a.begin(), a.end(), r.out.begin()));
        const Bytes ref = runPeer("compress -dc", zThenGz).out;
        const size_t common = std::min(ref.size(), r.out.size());
        EXPECT_TRUE(
            std::equal(ref.begin(), ref.begin() + static_cast<long>(common), r.out.begin()));
    }
    // And garbage before a .Z stream: the .Z decoder refuses it, the reader finds the stream.
    const Outcome r = uncompress(cat({Bytes{'x', 'y'}, z}));
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_TRUE(r.out == a);
}

}  // namespace
