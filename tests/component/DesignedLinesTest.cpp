// The numbered and named log lines of the file layer and the component, each where it belongs:
// the cases no other test reaches, and the lines that once drifted from their texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "fs/DirectoryOps.h"
#include "fs/FileDataSource.h"
#include "fs/OutputFile.h"
#include "log/Logger.h"
#include "support/DataGen.h"
#include "support/LogText.h"
#include "support/Peer.h"
#include "text/DataBuffer.h"
#include "time/TimeValue.h"

using namespace quorvan;

using namespace qvtest;

namespace {

// Drives the file layer and the component into rare failures and checks the log text each one
// leaves. A table pairs a scenario, a lambda that returns its log, with the lines to look for, and
// one loop runs the lambdas and passes both to an ordered search. The scenarios share one
// temporary directory with a plain file and a corrupt .Z file, both written before the loop
// starts. Last comes a kernel attribute file, tried where the system has one of the expected size.
void set(XString& s, const std::string& utf8) {
    s.setFromUtf8(utf8.c_str());
}

// The lines appear in the log in this order (others may come between).
void expectInOrder(const std::string& log, const std::vector<std::string>& lines) {
    // Moves past each match, so a line listed twice needs two occurrences: a 7-character match at
    // 10 makes the next search start at 17. A missing line leaves it alone, so the lines after it
    // are still checked.
    size_t at = 0;
    for (const std::string& l : lines) {
        const size_t found = log.find(l, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << l << "\n" << log;
        if (found != std::string::npos) at = found + l.size();
    }
}

}  // namespace

TEST(DesignedLines, EachWhereItBelongs) {
    const std::string dir = tempDir();
    writeFile(dir + "/afile", Bytes{'x'});
    // A valid header, then a code that cannot come first: 0x90 is block mode (0x80) plus a 16-bit
    // limit, codes start 9 bits wide, and the first nine set bits give 511, where a literal below
    // 256 is needed.
    writeFile(dir + "/bad.Z", Bytes{0x1F, 0x9D, 0x90, 0xFF, 0xFF, 0xFF, 0xFF});
    struct Case {
        const char* what;
        // Returns the log as text, because the objects that hold it are gone when the lambda ends.
        std::function<std::string()> run;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a directory with no separator that cannot be made",
         [&] {
             // The bare name resolves against the working directory, which belongs to the whole
             // process, so it is saved and put back. With a null buffer getcwd allocates the
             // result, hence the free.
             char* old = ::getcwd(nullptr, 0);
             EXPECT_EQ(::chdir(dir.c_str()), 0);
             Logger log;
             // The name is taken by the regular file written above, so no directory can be made
             // there.
             EXPECT_FALSE(ensureDir("afile", log));
             EXPECT_EQ(::chdir(old), 0);
             std::free(old);
             return logText(log);
         },
         {"ensureDir:", "A file that is not a directory is in the way.",
          "Cannot ensure directory existence (1)", "path: afile"}},
        {"the last directory of the path cannot be made",
         [&] {
             Logger log;
             EXPECT_FALSE(ensureDir((dir + "/afile").c_str(), log));
             return logText(log);
         },
         {"Cannot ensure directory existence (3)", "path: "}},
        {"a file time with the file closed and no path",
         [&] {
             Logger log;
             // The descriptor is adopted with an empty path; once the output is closed, neither a
             // descriptor nor a name is left to set the time by.
             const int fd = ::open((dir + "/timed").c_str(), O_RDWR | O_CREAT, 0600);
             std::unique_ptr<OutputFile> f(OutputFile::adoptDescriptor(fd, "", log));
             EXPECT_TRUE(f->closeOutput(log));
             f->setFileTime(TimeValue(1000000000), log);
             return logText(log);
         },
         {"Cannot set file time because output file path is empty. (1a)"}},
        {"a path the ANSI code page cannot hold: the wide open's lines",
         [&] {
             ClsUnixCompress uc;
             DataBuffer out;
             XString p;
             set(p, dir + "/\xE6\x97\xA5\xE6\x9C\xAC.txt");
             // No file of this name was created, so the OS answers that there is none.
             EXPECT_FALSE(uc.ReadFile(p, out));
             return lastErrorText(uc);
         },
         {"Failed to open file (3)", "utf8Filename: ", "osErrorInfo: No such file or directory",
          "Failed to open for read."}},
        {"UncompressFileToMem of a corrupt stream",
         [&] {
             ClsUnixCompress uc;
             DataBuffer out;
             XString p;
             set(p, dir + "/bad.Z");
             EXPECT_FALSE(uc.UncompressFileToMem(p, out));
             return lastErrorText(uc);
         },
         {"Invalid compressed data (2)", "Failed."}},
        {"UncompressString of a corrupt stream",
         [&] {
             ClsUnixCompress uc;
             DataBuffer in;
             // 7 is the whole of bad.Z, three header bytes and four of 0xFF. A fixture of another
             // length needs this number changed, and the one in the UncompressMemToFile case.
             in.append(readFile(dir + "/bad.Z").data(), 7);
             XString cs, s;
             set(cs, "utf-8");
             EXPECT_FALSE(uc.UncompressString(in, cs, s));
             return lastErrorText(uc);
         },
         {"Invalid compressed data (3)"}},
        {"UncompressMemToFile of a corrupt stream",
         [&] {
             ClsUnixCompress uc;
             DataBuffer in;
             in.append(readFile(dir + "/bad.Z").data(), 7);
             XString p;
             set(p, dir + "/memout");
             EXPECT_FALSE(uc.UncompressMemToFile(in, p));
             return lastErrorText(uc);
         },
         {"Invalid compressed data (4)"}},
        {"a file larger than a byte buffer",
         [&] {
             const std::string big = dir + "/big";
             // The comma expression creates the empty file first and then yields its path to
             // truncate. 5 << 30 is 5368709120, above the 4294967295 that 32 bits hold; int64_t
             // keeps the shift from overflowing an int, and growing by truncate writes no data.
             EXPECT_EQ(::truncate((writeFile(big, {}), big).c_str(), int64_t{5} << 30), 0);
             ClsUnixCompress uc;
             DataBuffer out;
             XString p;
             set(p, big);
             EXPECT_FALSE(uc.ReadFile(p, out));
             return lastErrorText(uc);
         },
         {"Out of memory for data buffer", "fileSize: 5368709120"}},
        {"an output file that cannot be created: the read-write open's lines",
         [&] {
             ClsUnixCompress uc;
             DataBuffer in;
             in.append(reinterpret_cast<const unsigned char*>("abc"), 3);
             XString p;
             set(p, dir + "/missing/out.Z");
             // The parent directory does not exist, so creating the output fails whatever the
             // input holds.
             EXPECT_FALSE(uc.CompressMemToFile(in, p));
             return lastErrorText(uc);
         },
         {"openForReadWriteWin32:", "Failed to open file (2)",
          "localFilePath: ", "currentWorkingDirectory: ", "osErrorInfo: No such file or directory",
          "localWindowsFilePath: "}},
        {"a conversion failure names the registry's charset",
         [&] {
             ClsUnixCompress uc;
             XString text, cs;
             set(text, "\xE6\x97\xA5");
             set(cs, "latin1");
             DataBuffer out;
             // The charset is given as latin1 but logged as iso-8859-1, so the expected line shows
             // the resolved name and not the caller's spelling.
             EXPECT_FALSE(uc.CompressString(text, cs, out));
             return lastErrorText(uc);
         },
         {"Character encoding conversion failed.", "Charset: iso-8859-1"}},
        {"file information of an empty path",
         [&] {
             ClsUnixCompress uc;
             XString in, out;
             set(out, dir + "/never");
             // The input path was never set and is therefore empty. The output path is a real one,
             // so that the check after the loop can tell whether a file was made.
             EXPECT_FALSE(uc.CompressFile(in, out, nullptr));
             return lastErrorText(uc);
         },
         {"GetAttributes: filename is empty", "File does not exist."}},
        {"a skip to before the start of a file",
         [&] {
             FileDataSource src;
             Logger log;
             XString p;
             set(p, dir + "/afile");
             EXPECT_TRUE(src.openDataSourceFile(p, log));
             // The file has just been opened at position 0, so the target would be -10, which the
             // OS refuses as an invalid argument.
             EXPECT_FALSE(src.skipSource64(-10, log));
             return logText(log);
         },
         {"Failed to SetFilePointer to relative file position", "WindowsError: Invalid argument",
          "position: -10", "Failed to seek to relative offset in file"}},
    };
    // The lambdas capture dir by reference and do nothing until called here, so it must outlive
    // this loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectInOrder(c.run(), c.lines);
    }
    // Belongs to the empty-path case: its output must not exist, and this means something only
    // once the loop has run.
    EXPECT_NE(::access((dir + "/never").c_str(), F_OK), 0);

    // A file whose size says more than a read gives (a kernel attribute file says 4096).
    const char* sysFile = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct stat st {};
    // Systems without this file, or with another reported size, skip the check without a failure.
    if (::stat(sysFile, &st) == 0 && st.st_size == 4096) {
        ClsUnixCompress uc;
        DataBuffer out;
        XString p;
        set(p, sysFile);
        // The content is far shorter than 4096 bytes, and a short read has to fail the call
        // instead of passing for the whole file.
        EXPECT_FALSE(uc.ReadFile(p, out));
        expectInOrder(lastErrorText(uc),
                      {"fileSize: 4096", "numBytesRead: ", "Failed to read the entire file (2)"});
    }
}
