#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "charset/XString.h"
#include "fs/OpenFile.h"
#include "fs/QuorvanHandle.h"
#include "log/Logger.h"
#include "support/LogText.h"
#include "support/Peer.h"
#include "text/StringBuffer.h"

using namespace quorvan;

using namespace qvtest;

namespace {

// An XString holding the path (XString is not copyable: filled in place).
struct Path {
    explicit Path(const std::string& s) { x.setFromUtf8(s.c_str()); }
    XString x;
};

}  // namespace

TEST(QuorvanHandle, ReadWritePositionSizeTimes) {
    const std::string dir = tempDir();
    Path pathP(dir + "\\data.bin");
    XString& path = pathP.x;  // either separator
    int cls = -1;
    Logger log;
    std::unique_ptr<QuorvanHandle> w(openForWrite(path, cls, &log));
    ASSERT_TRUE(w) << logText(log);
    EXPECT_EQ(cls, 0);
    // Large writes go out in pieces of 10,000,000 bytes; every byte arrives.
    std::vector<unsigned char> big(25000000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
    uint64_t wrote = 0;
    EXPECT_TRUE(w->writeBytes64(big.data(), big.size(), &wrote, &log));
    EXPECT_EQ(wrote, big.size());
    EXPECT_EQ(w->getFileSize64(&log), 25000000);
    EXPECT_TRUE(w->setPosition64(10, &log));
    EXPECT_TRUE(w->movePosition64(-4, &log));
    EXPECT_EQ(w->getPosition64(&log), 6);
    EXPECT_TRUE(w->setPointerToEnd(&log));
    EXPECT_EQ(w->getPosition64(&log), 25000000);
    // Times: last access and modification are set; the stamp is not shifted.
    const TimeValue stamp(1234567890);
    EXPECT_TRUE(w->setFileTime(stamp, &log));
    TimeValue c, a, m;
    EXPECT_TRUE(w->getFileTimes(c, a, m));
    EXPECT_EQ(m, stamp);
    EXPECT_EQ(a, stamp);
    w.reset();
    EXPECT_TRUE(readFile(dir + "/data.bin") == std::vector<uint8_t>(big.begin(), big.end()));

    // Reading past the end: success, the bytes there and the end reported.
    writeFile(dir + "/small", std::vector<uint8_t>(70000, 'q'));
    Path smallP(dir + "/small");
    XString& small = smallP.x;
    std::unique_ptr<QuorvanHandle> r(openForRead(small, cls, &log));
    ASSERT_TRUE(r);
    std::vector<unsigned char> buf(100000);
    uint32_t got = 0;
    bool eof = false;
    EXPECT_TRUE(r->readBytes(buf.data(), 100000, got, eof, &log));
    EXPECT_EQ(got, 70000u);
    EXPECT_TRUE(eof);
    EXPECT_FALSE(r->readBytes(nullptr, 1, got, eof, &log));
    EXPECT_NE(logText(log).find("NULL buf pointer."), std::string::npos);

    // Closed handles fail with their lines; ownership moves with takeHandle.
    QuorvanHandle other;
    other.takeHandle(*r);
    EXPECT_FALSE(r->isHandleOpen());
    EXPECT_TRUE(other.isHandleOpen());
    Logger closed;
    EXPECT_FALSE(r->writeBytes64("x", 1, nullptr, &closed));
    EXPECT_FALSE(r->readBytes(buf.data(), 1, got, eof, &closed));
    EXPECT_FALSE(r->setFileTime(stamp, &closed));
    EXPECT_EQ(r->getFileSize64(&closed), -1);
    const std::string t = logText(closed);
    for (const char* line : {"Failed to write because file is not open.", "No file is open.",
                             "Cannot set file time because file is not open."})
        EXPECT_NE(t.find(line), std::string::npos) << line;

    EXPECT_TRUE(setFileTimeByPath((dir + "/small").c_str(), stamp, &log));
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/small").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1234567890);
    EXPECT_FALSE(setFileTimeByPath((dir + "/missing").c_str(), stamp, nullptr));
}

TEST(QuorvanHandle, OpenFailuresAndSharing) {
    const std::string dir = tempDir();
    Logger log;
    int cls = -1;
    // A missing file is class 3 (any other failure), a missing directory class 2.
    Path missingP(dir + "/nope");
    XString& missing = missingP.x;
    EXPECT_EQ(openForRead(missing, cls, &log), nullptr);
    EXPECT_EQ(cls, 3);
    const std::string t = logText(log);
    // The directory as the OS has it, as the path beside it.
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    EXPECT_NE(logText(log).find(std::string("currentWorkingDirectory: ") + here + "\r\n"),
              std::string::npos)
        << logText(log);
    for (const char* line : {"Failed to open file (2)", "localFilePath", "currentWorkingDirectory",
                             "osErrorInfo", "localWindowsFilePath"})
        EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
    Path missingDirP(dir + "/nodir/nope");
    XString& missingDir = missingDirP.x;
    EXPECT_EQ(openForRead(missingDir, cls, nullptr), nullptr);
    EXPECT_EQ(cls, 2);
    XString empty;
    Logger emptyLog;
    EXPECT_EQ(openForRead(empty, cls, &emptyLog), nullptr);
    EXPECT_EQ(cls, 0);
    EXPECT_NE(logText(emptyLog).find("openFileWin32: file path is empty."), std::string::npos);
    // A name the OS takes as it is: no name rules on Linux.
    Path oddP(dir + "/run:1?.Z");
    XString& odd = oddP.x;
    std::unique_ptr<QuorvanHandle> h(openForWrite(odd, cls, nullptr));
    ASSERT_TRUE(h);
    h.reset();
    EXPECT_FALSE(readFile(dir + "/run:1?.Z").size() > 0);
    EXPECT_EQ(::access((dir + "/run:1?.Z").c_str(), F_OK), 0);

    // Two exclusive writers: the second sees the sharing violation, retried, then fails.
    Path sharedP(dir + "/shared");
    XString& shared = sharedP.x;
    std::unique_ptr<QuorvanHandle> first(openForWrite(shared, cls, nullptr));
    ASSERT_TRUE(first);
    Logger second;
    EXPECT_EQ(openForReadWrite(shared, true, cls, &second), nullptr);
    EXPECT_EQ(cls, 3);
    EXPECT_NE(logText(second).find("openForReadWriteWin32"), std::string::npos);
    // A reader shares with anyone.
    std::unique_ptr<QuorvanHandle> reader(openForRead(shared, cls, nullptr));
    EXPECT_TRUE(reader);
    first.reset();
    std::unique_ptr<QuorvanHandle> now(openForReadWrite(shared, true, cls, nullptr));
    EXPECT_TRUE(now);

    // Directories open for their information only.
    Path dP(dir);
    XString& d = dP.x;
    std::unique_ptr<QuorvanHandle> info(openForInfo(d, cls, nullptr));
    EXPECT_TRUE(info);
    TimeValue c, a, m;
    EXPECT_TRUE(info && info->getFileTimes(c, a, m));
}

TEST(QuorvanHandle, ReadOnlyFiles) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files; run as a user";
    const std::string dir = tempDir();
    writeFile(dir + "/ro", std::vector<uint8_t>{'o', 'l', 'd'});
    ASSERT_EQ(::chmod((dir + "/ro").c_str(), 0444), 0);
    Path roP(dir + "/ro");
    XString& ro = roP.x;
    int cls = -1;
    // A read open leaves the file as it is.
    std::unique_ptr<QuorvanHandle> r(openForRead(ro, cls, nullptr));
    ASSERT_TRUE(r);
    struct stat st {};
    ::stat((dir + "/ro").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    // A write open makes it writable and empties it.
    std::unique_ptr<QuorvanHandle> w(openForWrite(ro, cls, nullptr));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->getFileSize64(nullptr), 0);
}
