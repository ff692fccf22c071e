// The component's string operations: the charset conversion on either side of the codec.
#include <gtest/gtest.h>

#include <string>

#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "support/LogText.h"
#include "support/Peer.h"
#include "text/DataBuffer.h"

using namespace quorvan;

using namespace qvtest;

namespace {

Bytes uncompressed(const DataBuffer& z) {
    return runPeer("compress -dc", Bytes(z.getData(), z.getData() + z.getSize())).out;
}

}  // namespace

TEST(StringOperations, CompressAndUncompressStrings) {
    ClsUnixCompress uc;
    XString abc, utf8, utf16, back;
    abc.setFromUtf8("abc");
    utf8.setFromUtf8("utf-8");
    utf16.setFromUtf8("utf-16");
    DataBuffer z;
    ASSERT_TRUE(uc.CompressString(abc, utf8, z)) << lastErrorText(uc);
    EXPECT_TRUE(uncompressed(z) == (Bytes{0xEF, 0xBB, 0xBF, 'a', 'b', 'c'}));
    // No "Success." after the codec in this operation.
    EXPECT_EQ(lastErrorText(uc).find("Success."), std::string::npos);
    ASSERT_TRUE(uc.UncompressString(z, utf8, back)) << lastErrorText(uc);
    EXPECT_STREQ(back.getUtf8(), "abc");
    DataBuffer z16;
    ASSERT_TRUE(uc.CompressString(abc, utf16, z16));
    EXPECT_TRUE(uncompressed(z16) == (Bytes{0xFF, 0xFE, 'a', 0, 'b', 0, 'c', 0}));

    // A character the charset has no byte for.
    XString han, latin1;
    han.setFromUtf8(
        "a\xE4\xB8\x80"
        "b");
    latin1.setFromUtf8("iso-8859-1");
    DataBuffer none;
    EXPECT_FALSE(uc.CompressString(han, latin1, none));
    const std::string log = lastErrorText(uc);
    for (const char* line : {"Character encoding conversion failed.", "NumCharsIn: 3",
                             "Charset: iso-8859-1", "Failed."})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    // A name the registry does not know: the text is not silently lost.
    XString klingon, out;
    klingon.setFromUtf8("klingon");
    EXPECT_FALSE(uc.UncompressString(z, klingon, out));
    EXPECT_NE(lastErrorText(uc).find("charset: klingon"), std::string::npos) << lastErrorText(uc);
    EXPECT_TRUE(out.isEmpty());
}

TEST(StringOperations, FilesOfStrings) {
    const std::string dir = tempDir();
    ClsUnixCompress uc;
    XString text, utf8, path;
    text.setFromUtf8("caf\xC3\xA9 \xE6\x97\xA5\n");
    utf8.setFromUtf8("utf-8");
    path.setFromUtf8((dir + "/s.Z").c_str());
    ASSERT_TRUE(uc.CompressStringToFile(text, utf8, path)) << lastErrorText(uc);
    const Bytes plain = runPeer("compress -dc", readFile(dir + "/s.Z")).out;
    EXPECT_EQ(std::string(plain.begin() + 3, plain.end()), "caf\xC3\xA9 \xE6\x97\xA5\n");
    XString back;
    ASSERT_TRUE(uc.UncompressFileToString(path, utf8, back)) << lastErrorText(uc);
    EXPECT_STREQ(back.getUtf8(), "caf\xC3\xA9 \xE6\x97\xA5\n");

    // gzip input: the fallback with its numbered line.
    writeFile(dir + "/s.gz", runPeer("gzip -c -n", Bytes{'h', 'i'}).out);
    XString gz, hi;
    gz.setFromUtf8((dir + "/s.gz").c_str());
    ASSERT_TRUE(uc.UncompressFileToString(gz, utf8, hi));
    EXPECT_STREQ(hi.getUtf8(), "hi");
    EXPECT_NE(lastErrorText(uc).find("Invalid compressed data (1)"), std::string::npos);

    // A string that cannot be converted leaves an existing file as it was.
    XString han, latin1;
    han.setFromUtf8("\xE4\xB8\x80");
    latin1.setFromUtf8("latin1");
    const Bytes before = readFile(dir + "/s.Z");
    EXPECT_FALSE(uc.CompressStringToFile(han, latin1, path));
    EXPECT_TRUE(readFile(dir + "/s.Z") == before);
}

// Text out of compressed bytes as iconv reads them: what the charset does not define fails the
// call (after the rest is converted), and U+0000 is a character, never the end of the text (at
// the very end, where the string type keeps no zero bytes, the call fails rather than cut).
TEST(StringOperations, UncompressStringAsIconvReadsIt) {
    struct Case {
        std::string bytes;
        const char* charset;
    };
    const Case cases[] = {
        {"A\xAA"
         "B",
         "windows-1253"},
        {std::string("A\0B", 3), "utf-8"},
        {"caf\xE9", "iso-8859-1"},
        {"x\x81y", "windows-1252"},
        {"\x82\xA0", "shift_jis"},
        {std::string("a\0", 2), "windows-1252"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        const Bytes plain(c.bytes.begin(), c.bytes.end());
        const PeerResult ref = runPeer(std::string("iconv -f ") + c.charset + " -t UTF-8", plain);
        ClsUnixCompress uc;
        DataBuffer z;
        const Bytes zBytes = runPeer("compress -c", plain).out;
        z.append(zBytes.data(), static_cast<uint32_t>(zBytes.size()));
        XString cs, text;
        cs.setFromUtf8(c.charset);
        const bool ok = uc.UncompressString(z, cs, text);
        if (c.bytes.back() == 0) {
            EXPECT_FALSE(ok);
            EXPECT_NE(lastErrorText(uc).find("ends with U+0000"), std::string::npos);
            continue;
        }
        EXPECT_EQ(ok, ref.status == 0) << lastErrorText(uc);
        if (ok) {
            EXPECT_EQ(std::string(text.getUtf8(), text.getSizeUtf8()),
                      std::string(ref.out.begin(), ref.out.end()));
        } else {
            EXPECT_NE(lastErrorText(uc).find("leftOut: 1"), std::string::npos);
        }
    }
}

// A text the charset cannot hold names the first character it could not write and where, as
// Convert does, iconv agreeing that it cannot be written.
TEST(StringOperations, CompressStringNamesWhatItCannotWrite) {
    const std::string text = "h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC";
    ASSERT_NE(runPeer("iconv -f UTF-8 -t SHIFT_JIS", Bytes(text.begin(), text.end())).status, 0);
    ClsUnixCompress uc;
    XString in, cs;
    in.setFromUtf8(text.c_str());
    cs.setFromUtf8("shift_jis");
    DataBuffer z;
    EXPECT_FALSE(uc.CompressString(in, cs, z));
    const std::string log = lastErrorText(uc);
    for (const char* line : {"leftOut: 3", "firstOffset: 1", "firstCharacter: U+00E9"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}
