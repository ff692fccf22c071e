#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "charset/XString.h"
#include "fs/FileDataSource.h"
#include "fs/OutputFile.h"
#include "log/Logger.h"
#include "support/LogText.h"
#include "support/Peer.h"
#include "text/StringBuffer.h"

using namespace quorvan;

using namespace qvtest;

namespace {

// Read calls this process has made so far.
long readCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}

}  // namespace

TEST(FileStreams, SourceReadsSeeksAndRewinds) {
    const std::string dir = tempDir();
    Bytes data(200);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    writeFile(dir + "/in", data);
    Logger log;
    FileDataSource none;
    EXPECT_TRUE(none.endOfStream());
    EXPECT_EQ(none.getSourcePosition64(), -1);
    EXPECT_FALSE(none.skipSource64(1, log));
    EXPECT_NE(logText(log).find("Cannot fseek relative, file already closed."), std::string::npos);

    FileDataSource src;
    XString path;
    path.setFromUtf8((dir + "\\in").c_str());
    ASSERT_TRUE(src.openDataSourceFile(path, log));
    EXPECT_EQ(src.getDataSourceFileSize(log), 200);
    unsigned char buf[300];
    uint32_t n = 0;
    bool end = false;
    EXPECT_TRUE(src.readSource(buf, 100, n, end, nullptr, log));
    EXPECT_EQ(n, 100u);
    EXPECT_FALSE(src.endOfStream());
    // Back by ten on the same descriptor: replacing the file by its path meanwhile changes
    // nothing (no reopen).
    ASSERT_EQ(::unlink((dir + "/in").c_str()), 0);
    writeFile(dir + "/in", Bytes(300, 0xEE));
    EXPECT_TRUE(src.skipSource64(-10, log));
    EXPECT_EQ(src.getSourcePosition64(), 90);
    EXPECT_TRUE(src.readSource(buf, 300, n, end, nullptr, log));
    EXPECT_EQ(n, 110u);
    EXPECT_EQ(buf[0], 90);
    EXPECT_TRUE(end);
    EXPECT_TRUE(src.endOfStream());
    EXPECT_TRUE(src.rewindDataSource());
    EXPECT_FALSE(src.endOfStream());
    EXPECT_TRUE(src.readSource(buf, 1, n, end, nullptr, log));
    EXPECT_EQ(buf[0], 0);
    EXPECT_TRUE(src.discardBytes64(4, nullptr, log));
    EXPECT_EQ(src.getSourcePosition64(), 5);
    // The signature scan lands just after it.
    EXPECT_TRUE(src.scanForSignature32(0x33323130, log));  // bytes 30 31 32 33
    EXPECT_EQ(src.getSourcePosition64(), 0x34);

    FileDataSource missing;
    XString nope;
    nope.setFromUtf8((dir + "/nope").c_str());
    Logger missingLog;
    EXPECT_FALSE(missing.openDataSourceFile(nope, missingLog));
    EXPECT_NE(logText(missingLog).find("Failed to open file data source."), std::string::npos);
}

TEST(FileStreams, ReadAheadNeverShows) {
    // Three blocks and a bit; byte i is a function of i so every read can be checked in place.
    const std::string dir = tempDir();
    const uint32_t size = 3 * FileDataSource::kBlock + 77;
    Bytes data(size);
    for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    // A signature across the first block boundary.
    const uint32_t sig = FileDataSource::kBlock - 2;
    data[sig] = 0xDE, data[sig + 1] = 0xC0, data[sig + 2] = 0xAD, data[sig + 3] = 0x0B;
    writeFile(dir + "/in", data);
    Logger log;
    FileDataSource src;
    XString path;
    path.setFromUtf8((dir + "/in").c_str());
    ASSERT_TRUE(src.openDataSourceFile(path, log));

    // Small requests do not each cost a system call.
    const long before = readCalls();
    unsigned char buf[512];
    uint32_t n = 0;
    bool end = false;
    uint64_t at = 0;
    while (at < 2 * FileDataSource::kBlock) {
        ASSERT_TRUE(src.readSource(buf, sizeof buf, n, end, nullptr, log));
        ASSERT_EQ(n, sizeof buf);
        ASSERT_EQ(buf[0], data[at]);
        at += n;
        ASSERT_EQ(src.getSourcePosition64(), static_cast<int64_t>(at));
    }
    if (before >= 0) {
        EXPECT_LT(readCalls() - before, 32);
    }
    EXPECT_EQ(src.getTotalRead(), at);

    // Back across the start of the block held: the descriptor moves.
    ASSERT_TRUE(src.skipSource64(-1000, log));
    EXPECT_EQ(src.getSourcePosition64(), static_cast<int64_t>(at - 1000));
    ASSERT_TRUE(src.readSource(buf, 8, n, end, nullptr, log));
    EXPECT_EQ(buf[0], data[at - 1000]);
    // Within the block, and past its end.
    ASSERT_TRUE(src.seekSource64(at - 10, log));
    ASSERT_TRUE(src.readSource(buf, 1, n, end, nullptr, log));
    EXPECT_EQ(buf[0], data[at - 10]);
    ASSERT_TRUE(src.seekSource64(size - 3, log));
    ASSERT_TRUE(src.readSource(buf, sizeof buf, n, end, nullptr, log));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(buf[2], data[size - 1]);
    EXPECT_TRUE(end);
    EXPECT_TRUE(src.endOfStream());
    EXPECT_FALSE(src.skipSource64(-static_cast<int64_t>(size) - 1, log));

    // The scan finds the signature that straddles two reads and stops just behind it.
    ASSERT_TRUE(src.rewindDataSource());
    ASSERT_TRUE(src.discardBytes64(100, nullptr, log));
    ASSERT_TRUE(src.scanForSignature32(0x0BADC0DE, log));
    EXPECT_EQ(src.getSourcePosition64(), sig + 4);
    EXPECT_FALSE(src.scanForSignature32(0x0BADC0DE, log));

    // A request of a block or more goes straight through and keeps the count.
    ASSERT_TRUE(src.rewindDataSource());
    std::vector<unsigned char> big(size + 10);
    ASSERT_TRUE(src.readSource(big.data(), 100, n, end, nullptr, log));
    ASSERT_TRUE(src.readSource(big.data() + 100, FileDataSource::kBlock, n, end, nullptr, log));
    EXPECT_EQ(n, FileDataSource::kBlock - 100);  // what the block held first
    uint64_t got = FileDataSource::kBlock;
    while (!end) {
        ASSERT_TRUE(src.readSource(big.data() + got, size + 10 - static_cast<uint32_t>(got), n, end,
                                   nullptr, log));
        got += n;
    }
    EXPECT_EQ(got, size);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), big.begin()));
}

TEST(FileStreams, OutputFileCreatesResetsAndReplaces) {
    const std::string dir = tempDir();
    Logger log;
    writeFile(dir + "/out", Bytes(500, 'o'));
    std::unique_ptr<OutputFile> out(OutputFile::createOutputFile((dir + "/out").c_str(), log));
    ASSERT_TRUE(out) << logText(log);
    // Written aside: the file at the path is what it was until the output is committed.
    EXPECT_EQ(readFile(dir + "/out").size(), 500u);
    EXPECT_TRUE(out->writeBytes(nullptr, 0, nullptr, log));
    EXPECT_EQ(out->getOutputPosition64(), 0);
    const Bytes k(1000, 'k');
    EXPECT_TRUE(out->writeBytes(k.data(), 1000, nullptr, log));
    EXPECT_EQ(out->getBytesWritten(), 1000u);
    EXPECT_EQ(out->getOutputPosition64(), 1000);
    // A second writer of the same file meets the lock.
    Logger second;
    EXPECT_EQ(OutputFile::createOutputFile((dir + "/out").c_str(), second), nullptr);
    // The read-write open's lines, as a failed open writes them.
    for (const char* line :
         {"openForReadWriteWin32:", "Failed to open file (2)", "localFilePath: ",
          "currentWorkingDirectory: ", "osErrorInfo: ", "localWindowsFilePath: "})
        EXPECT_NE(logText(second).find(line), std::string::npos) << line << "\n" << logText(second);
    // Reset empties the same open file.
    EXPECT_TRUE(out->resetOutput(log));
    EXPECT_EQ(out->getOutputPosition64(), 0);
    EXPECT_EQ(out->getBytesWritten(), 0u);
    EXPECT_TRUE(out->resetOutput(log));
    EXPECT_TRUE(out->writeBytes(k.data(), 10, nullptr, log));
    EXPECT_TRUE(out->setFileTime(TimeValue(1000000000), log));
    EXPECT_TRUE(out->commitOutput(log)) << logText(log);
    out.reset();
    EXPECT_EQ(readFile(dir + "/out").size(), 10u);
    struct stat st {};
    ::stat((dir + "/out").c_str(), &st);
    EXPECT_EQ(st.st_mtime, 1000000000);
    // One given up leaves the file as it was, and nothing beside it.
    out.reset(OutputFile::createOutputFile((dir + "/out").c_str(), log));
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->writeBytes(Bytes(OutputFile::kBlock * 2, 'x').data(), OutputFile::kBlock * 2,
                                nullptr, log));
    out.reset();
    EXPECT_EQ(readFile(dir + "/out").size(), 10u);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"out"});

    // A link at the path goes, never what it points to.
    writeFile(dir + "/target", Bytes{'t'});
    ASSERT_EQ(::symlink((dir + "/target").c_str(), (dir + "/link").c_str()), 0);
    std::unique_ptr<OutputFile> viaLink(OutputFile::createOutputFile((dir + "/link").c_str(), log));
    ASSERT_TRUE(viaLink);
    EXPECT_TRUE(viaLink->writeBytes(k.data(), 3, nullptr, log));
    EXPECT_TRUE(viaLink->commitOutput(log));
    viaLink.reset();
    EXPECT_TRUE(readFile(dir + "/target") == Bytes{'t'});
    struct stat lst {};
    ::lstat((dir + "/link").c_str(), &lst);
    EXPECT_TRUE(S_ISREG(lst.st_mode));
    // A device is written in place and stays a device.
    std::unique_ptr<OutputFile> devNull(OutputFile::createOutputFile("/dev/null", log));
    ASSERT_TRUE(devNull);
    EXPECT_TRUE(devNull->writeBytes(k.data(), 5, nullptr, log));
    devNull.reset();
    ::stat("/dev/null", &st);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // A directory in the way is a failure.
    EXPECT_EQ(OutputFile::createOutputFile(dir.c_str(), log), nullptr);

    // A full disk: the held bytes fail when they go out, and the sink says so.
    Logger full;
    std::unique_ptr<OutputFile> devFull(OutputFile::createOutputFile("/dev/full", full));
    ASSERT_TRUE(devFull);
    EXPECT_TRUE(devFull->writeBytes(k.data(), 1000, nullptr, full));
    EXPECT_FALSE(devFull->flushOutput(full));
    EXPECT_TRUE(devFull->hasFailed());
    EXPECT_NE(logText(full).find("WriteFileError"), std::string::npos) << logText(full);
}
