// The component's file operations on real files, against compress and gzip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "stream/ProgressEvent.h"
#include "support/DataGen.h"
#include "support/LogText.h"
#include "support/Peer.h"
#include "text/DataBuffer.h"

using namespace quorvan;

using namespace qvtest;

namespace {

// Runs the component's calls on files in temporary directories and compares the bytes with those
// of the standard tools, then checks results, log text and leftover files when a call fails.
// Within a test one component object usually serves several calls, and its log is read after the
// call it belongs to, before the next one replaces it. Later steps often read files that earlier
// ones wrote, so their order matters. The last test forks a child that gives up root, because
// permission bits do not hold root back.
struct Paths {
    explicit Paths(const std::string& a, const std::string& b = "") {
        in.setFromUtf8(a.c_str());
        out.setFromUtf8(b.c_str());
    }
    XString in, out;
};

// Keeps the reported percentages in order, so that a test can check the whole sequence and not
// just the last value.
class Percents : public ProgressEvent {
  public:
    void percentDone(int percent, bool* abort) override {
        seen.push_back(percent);
        // The pointer may be null; where it is not, false lets the operation run to its end.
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
    // Fatal on failure, because the uncompress step and the /dev/full check below read this
    // output.
    ASSERT_TRUE(uc.CompressFile(p.in, p.out, &events)) << lastErrorText(uc);
    // Equality with the tool's output asks for more than a stream that decodes: the header and
    // every code must match too.
    EXPECT_TRUE(readFile(dir + "/in.txt.Z") == runPeer("compress -c", data).out);
    // The percentage moves as the input is read, upwards only, and ends at 100.
    ASSERT_GT(events.seen.size(), 10u);
    // Strictly greater, so a percentage reported twice fails as well as one that goes back.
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
    // The line stays in the log although the call succeeded: it records the first decoder's
    // failure, before the gzip attempt.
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
    // /dev/full opens normally but refuses writes for lack of space. An error that shows only when
    // buffered output is flushed must still turn the result to false.
    EXPECT_FALSE(uc.CompressFile(full.in, full.out, nullptr));
    EXPECT_EQ(lastErrorText(uc).find("Success."), std::string::npos) << lastErrorText(uc);
    Paths fullBack(dir + "/in.txt.Z", "/dev/full");
    EXPECT_FALSE(uc.UncompressFile(fullBack.in, fullBack.out, nullptr));
    // The input is sound here, so a failed write must not be logged as corrupt data.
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
    // The two forms are compared with each other; the check of d.out below ties the decoded data
    // to the original.
    EXPECT_TRUE(bytesOf(fromFile) == bytesOf(viaMem));
    ASSERT_TRUE(uc.UncompressMemToFile(zin, p.out));
    EXPECT_TRUE(readFile(dir + "/d.out") == data);
    DataBuffer raw, packed;
    raw.append(data.data(), static_cast<uint32_t>(data.size()));
    // Takes d.out, written by UncompressMemToFile above, as the input for CompressFileToMem.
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
    // Starts the buffer with one byte, so that size 0 after reading an empty file proves the old
    // content was replaced and not added to.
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
    // 21 is the length of the text without its terminating zero. It does not begin with the 0x1F
    // 0x9D of a compress stream.
    bad.append("not compressed at all", 21);
    EXPECT_FALSE(uc.UncompressMemory(bad, out));
    XString path, blank;
    path.setFromUtf8(("  " + dir + "/log.xml ").c_str());  // trimmed
    ASSERT_TRUE(uc.SaveLastError(path));
    blank.setFromUtf8("   ");
    // Only blanks, so trimming leaves no file name and the call fails; the log saved just before
    // is the one parsed below.
    EXPECT_FALSE(uc.SaveLastError(blank));
    // The parser exits with an error unless the file is well-formed XML. It prints True when an
    // error element reads "Failed.", which must come from the UncompressMemory call, since the
    // save itself succeeded.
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

// What the OS said is what the log says, a directory is no file to read, and outputs that are
// devices or unreadable files are written as any other.
TEST(FileOperations, OpensAsTheOsHasThem) {
    const std::string dir = tempDir();
    ::mkdir((dir + "/sub").c_str(), 0755);
    writeFile(dir + "/in.txt", textLike(5000, 7));
    struct Case {
        const char* what;
        std::string in;
        const char* reason;
    };
    const Case cases[] = {
        {"a directory", dir + "/sub", "osErrorInfo: Is a directory"},
        {"a missing directory", dir + "/nowhere/x.Z", ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClsUnixCompress uc;
        XString charset, text;
        charset.setFromUtf8("utf-8");
        // 0 compresses to a file, 1 uncompresses to a file and 2 uncompresses to a string; the
        // output path is used by the first two only.
        for (int op = 0; op < 3; ++op) {
            Paths p(c.in, dir + "/out");
            const bool ok = op == 0   ? uc.CompressFile(p.in, p.out, nullptr)
                            : op == 1 ? uc.UncompressFile(p.in, p.out, nullptr)
                                      : uc.UncompressFileToString(p.in, charset, text);
            EXPECT_FALSE(ok);
            const std::string log = lastErrorText(uc);
            if (c.in == dir + "/sub") {
                EXPECT_NE(log.find("Failed to open file (2)"), std::string::npos) << log;
            }
            EXPECT_NE(log.find(c.reason), std::string::npos) << log;
            // An input that cannot be opened must not go on to the gzip attempt, whose lines would
            // hide the real reason.
            EXPECT_EQ(log.find("GZip"), std::string::npos) << log;
            // The path is shared by all rounds, so an output left by one would also fail the
            // rounds after it.
            EXPECT_NE(::access((dir + "/out").c_str(), F_OK), 0) << "an output was made";
        }
    }

    // Devices are written without being cut.
    ClsUnixCompress uc;
    DataBuffer data;
    data.append(reinterpret_cast<const unsigned char*>("abc"), 3);
    Paths devNull("/dev/null");
    EXPECT_TRUE(uc.WriteFile(devNull.in, data)) << lastErrorText(uc);
    Paths toNull(dir + "/in.txt", "/dev/null");
    EXPECT_TRUE(uc.CompressFile(toNull.in, toNull.out, nullptr)) << lastErrorText(uc);

    // An output its owner may not read (or touch at all) is replaced like any other. Run as a
    // user the permission bits hold for (root reads anything), in a directory of its own.
    const Bytes input = readFile(dir + "/in.txt");
    // Worked out before the fork, so the child needs nothing from the parent's temporary
    // directory, which its new user may be unable to enter.
    const Bytes expected = runPeer("compress -c", input).out;
    // Giving up root cannot be undone, so it happens in a child and the test process keeps its
    // rights.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first: once the user id is no longer root, setgid would be refused. A run
        // that is not root skips both calls.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        // A writable array, because mkdtemp replaces the X characters in place. The directory
        // belongs to the user the child now runs as.
        char own[] = "/tmp/qvuc-locked-XXXXXX";
        if (!::mkdtemp(own)) ::_exit(4);
        const std::string d = own;
        writeFile(d + "/in.txt", input);
        // Test assertions in the child would not reach the parent's results, so failures are
        // counted and become the exit status.
        int failures = 0;
        for (mode_t mode : {0200, 0000}) {
            // to_string writes the mode in decimal, so octal 0200 gives "locked128" and 0000 gives
            // "locked0".
            const std::string out = d + "/locked" + std::to_string(mode);
            // Written before the mode is changed, since afterwards 0000 would keep the owner from
            // opening it.
            writeFile(out, Bytes{'o', 'l', 'd'});
            ::chmod(out.c_str(), mode);
            ClsUnixCompress child;
            Paths p(d + "/in.txt", out);
            // Reading back as the same user also proves that the old mode did not survive, as
            // neither 0200 nor 0000 lets the owner read.
            if (!child.CompressFile(p.in, p.out, nullptr) || readFile(out) != expected) {
                ++failures;
                std::fputs(lastErrorText(child).c_str(), stderr);
            }
        }
        // The overload with an error code does not throw, so a failed cleanup cannot change the
        // outcome.
        std::error_code ignored;
        std::filesystem::remove_all(d, ignored);
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // 1 or 2 is the number of modes that failed, 3 means root could not be given up and 4 that no
    // directory was made.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
