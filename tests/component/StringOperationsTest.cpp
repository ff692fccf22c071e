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
