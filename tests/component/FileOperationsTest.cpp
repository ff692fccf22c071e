// The component's file operations on real files, against compress and gzip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "stream/ProgressEvent.h"
#include "support/DataGen.h"
#include "support/LogText.h"
#include "support/Peer.h"
#include "text/DataBuffer.h"

using namespace qvtest;

namespace {

struct Paths {
    explicit Paths(const std::string& a, const std::string& b = "") {
        in.setFromUtf8(a.c_str());
        out.setFromUtf8(b.c_str());
    }
    XString in, out;
};

class Percents : public ProgressEvent {
  public:
    void percentDone(int percent, bool* abort) override {
        seen.push_back(percent);
        if (abort) *abort = false;
    }
    std::vector<int> seen;
};

Bytes bytesOf(const DataBuffer& db) {
    return Bytes(db.getData(), db.getData() + db.getSize());
}

}  // namespace

TEST(FileOperations, CompressAndUncompressFiles) {
    const std::string dir = tempDir();
    const Bytes data = textLike(400000, 41);
    writeFile(dir + "/in.txt", data);
    ClsUnixCompress uc;
    Percents events;
    Paths p(dir + "/in.txt", dir + "/in.txt.Z");
    ASSERT_TRUE(uc.CompressFile(p.in, p.out, &events)) << lastErrorText(uc);
    EXPECT_TRUE(readFile(dir + "/in.txt.Z") == runPeer("compress -c", data).out);
    // The percentage moves as the input is read, upwards only, and ends at 100.
    ASSERT_GT(events.seen.size(), 10u);
    for (size_t i = 1; i < events.seen.size(); ++i) EXPECT_GT(events.seen[i], events.seen[i - 1]);
    EXPECT_EQ(events.seen.back(), 100);
    const std::string log = lastErrorText(uc);
    EXPECT_NE(log.find("inputFile: " + dir + "/in.txt"), std::string::npos) << log;
    EXPECT_NE(log.find("outputFile: "), std::string::npos);

    Paths back(dir + "/in.txt.Z", dir + "/back.txt");
    ASSERT_TRUE(uc.UncompressFile(back.in, back.out, nullptr)) << lastErrorText(uc);
    EXPECT_TRUE(readFile(dir + "/back.txt") == data);
    EXPECT_NE(lastErrorText(uc).find("inPath: "), std::string::npos);

    // gzip input: the fallback, with its numbered line.
    writeFile(dir + "/in.gz", runPeer("gzip -c -n", data).out);
    Paths gz(dir + "/in.gz", dir + "/fromgz.txt");
    Percents again;
    ASSERT_TRUE(uc.UncompressFile(gz.in, gz.out, &again)) << lastErrorText(uc);
    // The retry reads the input again from its start: the percentage does not go back.
    ASSERT_FALSE(again.seen.empty());
    for (size_t i = 1; i < again.seen.size(); ++i) EXPECT_GT(again.seen[i], again.seen[i - 1]);
    EXPECT_EQ(again.seen.back(), 100);
    EXPECT_TRUE(readFile(dir + "/fromgz.txt") == data);
    EXPECT_NE(lastErrorText(uc).find("Invalid compressed data (6)"), std::string::npos);

    // An empty file compresses to the header alone.
    writeFile(dir + "/empty", {});
    Paths e(dir + "/empty", dir + "/empty.Z");
    ASSERT_TRUE(uc.CompressFile(e.in, e.out, nullptr));
    EXPECT_TRUE(readFile(dir + "/empty.Z") == (Bytes{0x1F, 0x9D, 0x90}));

    // A missing input: no output made, no "Failed." line.
    Paths missing(dir + "/nope", dir + "/nope.Z");
    EXPECT_FALSE(uc.CompressFile(missing.in, missing.out, nullptr));
    EXPECT_NE(::access((dir + "/nope.Z").c_str(), F_OK), 0);
    EXPECT_EQ(lastErrorText(uc).find("Failed."), std::string::npos) << lastErrorText(uc);
    EXPECT_NE(lastErrorText(uc).find("File does not exist."), std::string::npos);

    // A full disk fails the call, whatever the output still held back.
    Paths full(dir + "/in.txt", "/dev/full");
    EXPECT_FALSE(uc.CompressFile(full.in, full.out, nullptr));
    EXPECT_EQ(lastErrorText(uc).find("Success."), std::string::npos) << lastErrorText(uc);
    Paths fullBack(dir + "/in.txt.Z", "/dev/full");
    EXPECT_FALSE(uc.UncompressFile(fullBack.in, fullBack.out, nullptr));
    EXPECT_EQ(lastErrorText(uc).find("Invalid compressed data"), std::string::npos)
        << lastErrorText(uc);
}

TEST(FileOperations, MemoryAndWholeFileForms) {
    const std::string dir = tempDir();
    const Bytes data = binaryLike(200000, 42);
    const Bytes z = runPeer("compress -c", data).out;
    writeFile(dir + "/d.Z", z);
    ClsUnixCompress uc;
    DataBuffer viaMem, zin;
    zin.append(z.data(), static_cast<uint32_t>(z.size()));
    ASSERT_TRUE(uc.UncompressMemory(zin, viaMem));
    Paths p(dir + "/d.Z", dir + "/d.out");
    DataBuffer fromFile;
    ASSERT_TRUE(uc.UncompressFileToMem(p.in, fromFile));
    EXPECT_TRUE(bytesOf(fromFile) == bytesOf(viaMem));
    ASSERT_TRUE(uc.UncompressMemToFile(zin, p.out));
    EXPECT_TRUE(readFile(dir + "/d.out") == data);
    DataBuffer raw, packed;
    raw.append(data.data(), static_cast<uint32_t>(data.size()));
    Paths c(dir + "/d.out", dir + "/c.Z");
    ASSERT_TRUE(uc.CompressMemToFile(raw, c.out));
    EXPECT_TRUE(readFile(dir + "/c.Z") == z);
    ASSERT_TRUE(uc.CompressFileToMem(c.in, packed));
    EXPECT_TRUE(bytesOf(packed) == z);

    // Whole files.
    Paths w(dir + "/whole");
    DataBuffer empty, back;
    ASSERT_TRUE(uc.WriteFile(w.in, empty));
    EXPECT_TRUE(readFile(dir + "/whole").empty());
    back.append("x", 1);
    ASSERT_TRUE(uc.ReadFile(w.in, back));
    EXPECT_EQ(back.getSize(), 0u);
    ASSERT_TRUE(uc.WriteFile(w.in, raw));
    ASSERT_TRUE(uc.ReadFile(w.in, back));
    EXPECT_TRUE(bytesOf(back) == data);
}

TEST(FileOperations, SaveLastErrorKeepsThePreviousCall) {
    const std::string dir = tempDir();
    ClsUnixCompress uc;
    DataBuffer bad, out;
    bad.append("not compressed at all", 21);
    EXPECT_FALSE(uc.UncompressMemory(bad, out));
    XString path, blank;
    path.setFromUtf8(("  " + dir + "/log.xml ").c_str());  // trimmed
    ASSERT_TRUE(uc.SaveLastError(path));
    blank.setFromUtf8("   ");
    EXPECT_FALSE(uc.SaveLastError(blank));
    const PeerResult parsed = runPeer(
        "python3 -c 'import sys, xml.dom.minidom as m; "
        "d = m.parse(sys.argv[1]); "
        "print(any(e.firstChild.data == \"Failed.\" for e in "
        "d.getElementsByTagName(\"error\")))' " +
            dir + "/log.xml",
        {});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(std::string(parsed.out.begin(), parsed.out.end()), "True\n");
}
