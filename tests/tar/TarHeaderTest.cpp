// Header blocks and PAX records, built by hand so each field's edge can be set exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "log/Logger.h"
#include "support/LogText.h"
#include "support/TarBuild.h"
#include "tar/TarHeader.h"

using namespace quorvan;

using namespace qvtest;

namespace {

struct Parsed {
    bool ok = false;
    bool end = false;
    std::string log;
};

Parsed parse(TarHeader& h, const Bytes& block) {
    Logger log;
    Parsed p;
    p.ok = h.parseTarHeader(block.data(), p.end, log, false);
    p.log = logText(log);
    return p;
}

// One PAX record, its length counting its own digits.
std::string rec(const std::string& key, const std::string& value) {
    const std::string body = " " + key + "=" + value + "\n";
    size_t len = body.size() + 1;
    while (std::to_string(len).size() + body.size() != len) ++len;
    return std::to_string(len) + body;
}

void setField(Bytes& b, size_t at, const char* bytes, size_t n) {
    std::memcpy(b.data() + at, bytes, n);
    fixChecksum(b);
}

}  // namespace

TEST(TarHeader, EndBlockAndLayouts) {
    TarHeader h;
    Parsed p = parse(h, Bytes(512, 0));
    EXPECT_TRUE(p.ok && p.end);
    // A zero first byte with anything else set is a header, not the end.
    TarFields f;
    f.name = "";
    f.size = 3;
    p = parse(h, tarHeader(f));
    EXPECT_TRUE(p.ok) << p.log;
    EXPECT_FALSE(p.end);
    EXPECT_EQ(h.m_size, 3u);

    // ustar: prefix + "/" + name.
    f.name = "file.txt";
    f.prefix = "dir/sub";
    ASSERT_TRUE(parse(h, tarHeader(f)).ok);
    EXPECT_STREQ(h.m_path.getString(), "dir/sub/file.txt");
    // The same bytes under the GNU magic are other fields, never part of the path.
    Bytes gnu = tarHeader(f);
    setField(gnu, 257, "ustar  \0", 8);
    ASSERT_TRUE(parse(h, gnu).ok);
    EXPECT_STREQ(h.m_path.getString(), "file.txt");
    // Under any other magic (another writer's, or none) the prefix is part of the path.
    for (const char* magic : {"ustar\0"
                              "00",
                              "ustar 00", "\0\0\0\0\0\0\0\0"}) {
        Bytes other = tarHeader(f);
        setField(other, 257, magic, 8);
        ASSERT_TRUE(parse(h, other).ok);
        EXPECT_STREQ(h.m_path.getString(), "dir/sub/file.txt");
    }
    // v7: a NUL type, no data and a trailing '/' is a directory.
    TarFields v7;
    v7.name = "docs/";
    v7.type = 0;
    v7.ustar = false;
    ASSERT_TRUE(parse(h, tarHeader(v7)).ok);
    EXPECT_TRUE(h.m_isDirectory);
    // A name of the whole 100 bytes, with no terminator, is read within its field.
    Bytes full = tarHeader(f);
    std::memset(full.data(), 'a', 100);
    fixChecksum(full);
    ASSERT_TRUE(parse(h, full).ok);
    EXPECT_EQ(h.m_name.getSize(), 100u);
}

TEST(TarHeader, NumberFields) {
    TarHeader h;
    TarFields f;
    f.name = "big";
    f.size = uint64_t{8589934592};
    ASSERT_TRUE(parse(h, tarHeader(f)).ok);
    EXPECT_EQ(h.m_size, uint64_t{8589934592});
    Bytes b = tarHeader(f);
    // Base-256 mtime before 1970, as GNU tar writes it: -1 is all ones.
    const char minusOne[12] = {'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF',
                               '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'};
    setField(b, 136, minusOne, 12);
    ASSERT_TRUE(parse(h, b).ok);
    EXPECT_EQ(h.m_mtime, -1);
    // Blank fields read as 0; mode, uid and gid as "%o" reads them (a sign, digits, then
    // anything); a field with no digit at all fails with its line.
    setField(b, 100, "        ", 8);
    EXPECT_TRUE(parse(h, b).ok);
    EXPECT_EQ(h.m_mode, 0u);
    struct Loose {
        size_t at;
        const char* bytes;
        size_t n;
        uint64_t TarHeader::*field;
        uint64_t value;
    };
    const Loose loose[] = {{108, "12 4567", 8, &TarHeader::m_uid, 012},
                           {116, "  17x", 6, &TarHeader::m_gid, 017}};
    for (const Loose& c : loose) {
        Bytes l = tarHeader(f);
        setField(l, c.at, c.bytes, c.n);
        ASSERT_TRUE(parse(h, l).ok) << c.bytes;
        EXPECT_EQ(h.*c.field, c.value) << c.bytes;
    }
    const char modes[][8] = {{'+', '0', '0', '0', '6', '4', '4', 0},
                             {'6', '4', '4', 'a', 'b', 'c', 0, 0},
                             {'0', '6', '4', '4', ' ', 0, 0, 0}};
    for (const char* mode : modes) {
        Bytes l = tarHeader(f);
        setField(l, 100, mode, 8);
        ASSERT_TRUE(parse(h, l).ok) << mode;
        EXPECT_EQ(h.m_mode, 0644u) << mode;
    }

    struct Bad {
        size_t at;
        const char* bytes;
        size_t n;
        const char* line;
    };
    const Bad cases[] = {
        {100, "9zzzzzz", 8, "Failed to parse mode/permissions in TAR header"},
        {124, "0000000008x", 12, "Failed to parse size in TAR header"},
        {124, "\xC0\0\0\0\0\0\0\0\0\0\0\1", 12, "Failed to parse size in TAR header"},  // negative
        {124, "\x80\x80\0\0\0\0\0\0\0\0\0\0", 12, "Failed to parse size in TAR header"},  // 2^87
        {108, "zz", 3, "Failed to parse uid in TAR header"},
        {116, "+x1", 4, "Failed to parse gid in TAR header"},
        {148, "zzzz", 5, "Failed to parse checksum in TAR header"},
        {136, "1234567890?", 12, "Failed to parse mtime in TAR header"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.line);
        Bytes bad = tarHeader(f);
        if (c.at == 148)
            std::memcpy(bad.data() + c.at, c.bytes, c.n);  // the sum itself: not fixed again
        else
            setField(bad, c.at, c.bytes, c.n);
        const Parsed p = parse(h, bad);
        EXPECT_FALSE(p.ok);
        EXPECT_NE(p.log.find(c.line), std::string::npos) << p.log;
    }
}

TEST(TarHeader, Checksum) {
    TarHeader h;
    TarFields f;
    f.name = "x";
    Bytes b = tarHeader(f);
    b[0] = 'y';  // changed after the sum was taken
    Parsed p = parse(h, b);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.log.find("checksum"), std::string::npos) << p.log;
    // The signed sum, which some old tools wrote for bytes above 0x7F, is accepted too.
    f.name = "\xE9t\xE9";
    b = tarHeader(f);
    int sum = 0;
    for (size_t i = 0; i < 512; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<signed char>(b[i]);
    char field[8];
    std::snprintf(field, sizeof field, "%06o", sum);
    std::memcpy(b.data() + 148, field, 7);
    EXPECT_TRUE(parse(h, b).ok);
}

TEST(TarHeader, PaxRecords) {
    Logger log;
    TarHeader h;
    const std::string longPath(1500, 'p');
    std::string text = rec("path", "very/long/name/file.bin");
    // A value holding a line feed: the record's length says where it ends.
    text += rec("uname", "two\nlines");
    text += rec("size", "8589934592000");
    text += rec("mtime", "1700000000.123456789");
    text += "99999 gname=claims more than there is\n";  // skipped up to its line feed
    text += rec("uid", "4242");
    text += rec("linkpath", longPath);
    ASSERT_TRUE(h.parsePaxRecords(text.data(), static_cast<uint32_t>(text.size()), log, false));
    EXPECT_STREQ(h.m_path.getString(), "very/long/name/file.bin");
    ASSERT_TRUE(h.m_uname);
    EXPECT_STREQ(h.m_uname->getString(), "two\nlines");
    EXPECT_EQ(h.m_size, uint64_t{8589934592000});
    EXPECT_EQ(h.m_mtime, 1700000000);
    EXPECT_FALSE(h.m_gname);
    EXPECT_EQ(h.m_uid, 4242u);
    ASSERT_TRUE(h.m_linkname);
    EXPECT_EQ(h.m_linkname->getSize(), 1500u);  // not cut at 999
    EXPECT_EQ(h.m_paxKeys & (paxkey::kPath | paxkey::kSize | paxkey::kMtime),
              paxkey::kPath | paxkey::kSize | paxkey::kMtime);

    // Merged with the header that follows: what the records gave stays.
    TarHeader following;
    TarFields f;
    f.name = "short";
    f.size = 5;
    bool end = false;
    ASSERT_TRUE(following.parseTarHeader(tarHeader(f).data(), end, log, false));
    h.mergePaxHeader(following);
    EXPECT_STREQ(h.m_path.getString(), "very/long/name/file.bin");
    EXPECT_EQ(h.m_size, uint64_t{8589934592000});
    EXPECT_EQ(h.m_typeflag, '0');

    // Negative or unreadable sizes are refused, never taken as huge ones.
    TarHeader bad;
    const std::string neg = rec("size", "-512") + rec("size", "12abc");
    bad.parsePaxRecords(neg.data(), static_cast<uint32_t>(neg.size()), log, false);
    EXPECT_EQ(bad.m_paxKeys & paxkey::kSize, 0u);
}
