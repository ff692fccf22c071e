#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "charset/XString.h"
#include "fs/WholeFile.h"
#include "log/Logger.h"
#include "support/LogText.h"
#include "support/Peer.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quorvan;

using namespace qvtest;

namespace {

Bytes bytesOf(const DataBuffer& db) {
    return Bytes(db.getData(), db.getData() + db.getSize());
}

}  // namespace

TEST(WholeFile, LoadAndWrite) {
    const std::string dir = tempDir();
    const Bytes data = randomBytes(300000, 5);
    Logger log;
    EXPECT_TRUE(
        writeEntireFile((dir + "/f").c_str(), data.data(), static_cast<uint32_t>(data.size()), log))
        << logText(log);
    DataBuffer db;
    EXPECT_TRUE(loadFileX(db, (dir + "/f").c_str(), &log));
    EXPECT_TRUE(bytesOf(db) == data);
    // Length 0 leaves an empty file, which loads as an empty buffer.
    EXPECT_TRUE(writeEntireFile((dir + "/f").c_str(), data.data(), 0, log));
    EXPECT_TRUE(loadFileX(db, (dir + "/f").c_str(), &log));
    EXPECT_EQ(db.getSize(), 0u);
    // A missing directory is not created.
    Logger missingDir;
    EXPECT_FALSE(writeEntireFile((dir + "/no/f").c_str(), data.data(), 3, missingDir));
    EXPECT_NE(logText(missingDir).find("Failed to write complete file (7)"), std::string::npos);
    EXPECT_NE(::access((dir + "/no").c_str(), F_OK), 0);
    // A missing file: the open's lines, then this one; the buffer empty.
    Logger missing;
    db.append("stale", 5);
    EXPECT_FALSE(loadFileX(db, (dir + "/nope").c_str(), &missing));
    EXPECT_EQ(db.getSize(), 0u);
    const std::string t = logText(missing);
    EXPECT_NE(t.find("Failed to open file (2)"), std::string::npos) << t;
    EXPECT_NE(t.find("Failed to open for read."), std::string::npos) << t;
    // A file whose size reads 0 but that has bytes (/proc) is read to its end; a FIFO too.
    EXPECT_TRUE(loadFileX(db, "/proc/self/status", &log));
    EXPECT_NE(std::string(db.getData(), db.getData() + db.getSize()).find("Name:"),
              std::string::npos);
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    const PeerResult writer =
        runPeer("(printf 'through a pipe' > " + dir + "/fifo &) ; sleep 0", {});
    EXPECT_EQ(writer.status, 0);
    EXPECT_TRUE(loadFileX(db, (dir + "/fifo").c_str(), &log)) << logText(log);
    EXPECT_EQ(std::string(db.getData(), db.getData() + db.getSize()), "through a pipe");
    // A device is never read to an end it does not have.
    EXPECT_TRUE(loadFileX(db, "/dev/zero", &log));
    EXPECT_EQ(db.getSize(), 0u);
}

TEST(WholeFile, FileInfo) {
    const std::string dir = tempDir();
    writeFile(dir + "/f", Bytes(1234, 'x'));
    qvFileInfo info;
    Logger log;
    ASSERT_TRUE(info.loadFileInfo((dir + "/f").c_str(), &log)) << logText(log);
    EXPECT_FALSE(info.m_isDirectory);
    EXPECT_EQ(info.m_size, 1234);
    EXPECT_EQ(info.m_sizeLow, 1234u);
    EXPECT_EQ(info.m_attributes, 0x80u);
    struct stat st {};
    ::stat((dir + "/f").c_str(), &st);
    EXPECT_EQ(info.m_lastModified.getUnixTime(), st.st_mtime);
    EXPECT_STREQ(info.m_fileName.getString(), (dir + "/f").c_str());

    ASSERT_TRUE(info.loadFileInfo(dir.c_str(), &log));
    EXPECT_TRUE(info.m_isDirectory);
    EXPECT_EQ(info.m_size, 0);

    Logger missing;
    EXPECT_FALSE(info.loadFileInfo((dir + "/nope").c_str(), &missing));
    EXPECT_TRUE(info.m_doesNotExist);
    EXPECT_NE(logText(missing).find("File does not exist."), std::string::npos);
    // A FIFO is described without waiting for a writer.
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    EXPECT_TRUE(info.loadFileInfo((dir + "/fifo").c_str(), &log));
    EXPECT_FALSE(info.m_doesNotExist);
}
