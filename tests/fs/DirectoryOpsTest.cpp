/*
 * Checks the directory and file helpers against a real temporary tree, with stat as an independent
 * witness of what was made. The helpers take Windows-style paths and report Windows attributes and
 * error codes, while the tree below is POSIX, so much of what is checked is that translation. Each
 * test works in a directory from tempDir, and later steps build on files and directories left by
 * earlier ones, so their order matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "charset/XString.h"
#include "fs/DirectoryOps.h"
#include "log/Logger.h"
#include "platform/FileSystem.h"
#include "support/LogText.h"
#include "support/Peer.h"
#include "text/StringBuffer.h"

using namespace quorvan;

using namespace qvtest;

namespace {

// False for a missing path as well as for a plain file, so a false result alone does not tell
// which it was.
bool isDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(DirectoryOps, EnsureDirAndFile) {
    const std::string dir = tempDir();
    Logger log;
    // Only the root exists: every level is made, with either separator.
    EXPECT_TRUE(ensureDir((dir + "/a\\b/c").c_str(), log)) << logText(log);
    EXPECT_TRUE(isDir(dir + "/a/b/c"));
    EXPECT_TRUE(ensureDir((dir + "/a/b/c").c_str(), log));  // already there
    // A path of blanks counts as nothing to make, which is success.
    EXPECT_TRUE(ensureDir("  ", log));
    EXPECT_TRUE(ensureFile((dir + "/f/g/file.txt").c_str(), log));
    EXPECT_TRUE(isDir(dir + "/f/g"));
    // Only the levels before the last separator are made; the file's own name must not become a
    // directory.
    EXPECT_FALSE(isDir(dir + "/f/g/file.txt"));
    // A bare name, or one right under the root, needs nothing.
    EXPECT_TRUE(ensureFile("file.txt", log));
    EXPECT_TRUE(ensureFile("\\x.txt", log));
    Logger none;
    EXPECT_FALSE(ensureFile(nullptr, none));
    EXPECT_NE(logText(none).find("No filePath"), std::string::npos);

    // A file in the way of a directory is a failure, not the directory.
    writeFile(dir + "/plain", Bytes{'x'});
    Logger blocked;
    // Starts as true so that the check below proves the call itself cleared it.
    bool created = true;
    EXPECT_FALSE(ensureOneDir((dir + "/plain").c_str(), created, blocked));
    EXPECT_FALSE(created);
    Logger deeper;
    EXPECT_FALSE(ensureDir((dir + "/plain/sub").c_str(), deeper));
    const std::string t = logText(deeper);
    EXPECT_NE(t.find("createDirWin32"), std::string::npos) << t;
    EXPECT_NE(t.find("Cannot ensure directory existence (2)"), std::string::npos) << t;
}

TEST(DirectoryOps, ExistenceAttributesAndDeletion) {
    const std::string dir = tempDir();
    writeFile(dir + "/f", Bytes{'x'});
    XString f, missing, missingDir, empty;
    f.setFromUtf8((dir + "/f").c_str());
    missing.setFromUtf8((dir + "/nope").c_str());
    missingDir.setFromUtf8((dir + "/nodir/nope").c_str());
    Logger log;
    EXPECT_TRUE(fileExists(f, &log));
    EXPECT_FALSE(fileExists(missing, &log));
    EXPECT_NE(logText(log).find("WindowsError: "), std::string::npos);
    EXPECT_FALSE(fileExists(empty, &log));

    uint32_t attrs = 0, error = 0;
    EXPECT_TRUE(GetAttributes(f, attrs, error, &log));
    EXPECT_EQ(attrs, qvos::kAttrNormal);
    // A missing file is 2, a missing directory on the way 3.
    EXPECT_FALSE(GetAttributes(missing, attrs, error, &log));
    EXPECT_EQ(error, 2u);
    // attrs still held kAttrNormal from the call on f, so this shows that a failure overwrites it
    // with all bits set, as Win32 does for invalid attributes.
    EXPECT_EQ(attrs, 0xFFFFFFFFu);
    EXPECT_FALSE(GetAttributes(missingDir, attrs, error, &log));
    EXPECT_EQ(error, 3u);
    Logger emptyLog;
    EXPECT_FALSE(GetAttributes(empty, attrs, error, &emptyLog));
    EXPECT_NE(logText(emptyLog).find("GetAttributes: filename is empty"), std::string::npos);
    XString d;
    d.setFromUtf8(dir.c_str());
    EXPECT_TRUE(GetAttributes(d, attrs, error, nullptr));
    EXPECT_EQ(attrs, qvos::kAttrDirectory);

    // Read-only is the owner's write bit.
    EXPECT_TRUE(setFileAttributes(f, qvos::kAttrReadOnly));
    EXPECT_TRUE(GetAttributes(f, attrs, error, nullptr));
    // The normal bit stays set beside read-only, unlike on Windows, where it stands alone; compare
    // single bits, not the whole value.
    EXPECT_EQ(attrs, qvos::kAttrNormal | qvos::kAttrReadOnly);
    EXPECT_TRUE(setFileAttributes(f, qvos::kAttrNormal));
    EXPECT_TRUE(GetAttributes(f, attrs, error, nullptr));
    EXPECT_EQ(attrs, qvos::kAttrNormal);

    // Deleting a missing file succeeds; a name the OS takes as it is (':' and '?' are legal).
    EXPECT_TRUE(deleteOneFile(missing));
    writeFile(dir + "/run:1?.Z", Bytes{'x'});
    EXPECT_TRUE(fileExists((dir + "/run:1?.Z").c_str(), nullptr));
    EXPECT_TRUE(deleteOneFile((dir + "/run:1?.Z").c_str()));
    EXPECT_FALSE(fileExists((dir + "/run:1?.Z").c_str(), nullptr));
    XString sub;
    sub.setFromUtf8((dir + "\\made").c_str());
    EXPECT_TRUE(createOneDirectory(sub, &log));
    EXPECT_TRUE(isDir(dir + "/made"));
    Logger again;
    EXPECT_FALSE(createOneDirectory(sub, &again));
    // 0xb7 is 183, the Win32 code for "already exists". Unlike ensureDir, createOneDirectory
    // treats an existing directory as a failure.
    EXPECT_NE(logText(again).find("WindowsErrorCode: 0xb7"), std::string::npos) << logText(again);
}
