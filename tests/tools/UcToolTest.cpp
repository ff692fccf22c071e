// The uc binary as a filter, against the standard tool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/SystemNames.h"
#include "quorvanuc/quorvanuc.h"
#include "support/DataGen.h"
#include "support/IconvRef.h"
#include "support/Peer.h"
#include "support/TarBuild.h"

using namespace quorvan;

using namespace qvtest;

namespace {
const std::string kUc = QVUC_UC_PATH;
}

TEST(UcTool, FilterMatchesCompressBothWays) {
    ASSERT_TRUE(haveTool("compress"));
    Bytes data = textLike(700000, 101);
    const Bytes noise = randomBytes(300000, 102);
    data.insert(data.end(), noise.begin(), noise.end());
    const PeerResult ours = runPeer(kUc + " compress", data);
    ASSERT_EQ(ours.status, 0) << ours.err;
    const PeerResult ref = runPeer("compress -c", data);
    EXPECT_TRUE(ours.out == ref.out);
    const PeerResult back = runPeer(kUc + " uncompress -", ref.out);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(back.out == data);
    // Through a pipe, which delivers in pieces of its own choosing.
    const PeerResult piped = runPeer("cat | " + kUc + " compress | cat", data);
    EXPECT_TRUE(piped.out == ref.out);
}

// A failure is one line naming the input and the reason, as gzip says it; the log is one option
// away.
TEST(UcTool, DecodeFailureExitsOneWithOneLine) {
    const std::string hostile = std::string(QVUC_TEST_DATA) + "/hostile/";
    struct Case {
        std::string input;
        std::string line;
    };
    const Case cases[] = {
        {"garbage", "uc: stdin: not in .Z or gzip format\n"},
        {"z-bad-code-after-2mb.Z", "uc: stdin: corrupt input after 2,195,560 bytes\n"},
        {"gz2-crc-mismatch.gz", "uc: stdin: corrupt input: CRC-32 mismatch\n"},
        {"gz-cut-deflate.gz", "uc: stdin: unexpected end of file\n"},
        {"gz-no-trailer.gz", "uc: stdin: unexpected end of file\n"},
        {"z-maxbits17.Z",
         "uc: stdin: compressed with more than 16 bits per code; cannot be read\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Bytes in = c.input == "garbage" ? Bytes{'x', 'y', 'z'} : readFile(hostile + c.input);
        const PeerResult bad = runPeer(kUc + " uncompress > /dev/null", in);
        EXPECT_EQ(bad.status, 1);
        EXPECT_EQ(bad.err, c.line);
    }
    // Bytes after the last gzip member: the output kept, a warning, status 2, as gzip has it.
    const Bytes junk = readFile(hostile + "gz-trailing-junk.gz");
    const PeerResult gz = runPeer("gzip -dc", junk);
    ASSERT_EQ(gz.status, 2);
    for (const std::string& how : {std::string(), hostile + "gz-trailing-junk.gz"}) {
        const PeerResult r = runPeer(kUc + " uncompress -c " + how, junk);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out == gz.out);
        EXPECT_EQ(r.err, "uc: " + (how.empty() ? std::string("stdin") : how) +
                             ": decompression OK, trailing garbage ignored\n");
    }
    const PeerResult named = runPeer(kUc + " uncompress -c " + hostile + "gz-block-type-3.gz", {});
    EXPECT_EQ(named.err, "uc: " + hostile + "gz-block-type-3.gz: corrupt gzip data\n");
    const PeerResult log = runPeer(kUc + " uncompress --log=text", Bytes{0x1F, 0x8B, 0x08, 0});
    EXPECT_EQ(log.status, 1);
    EXPECT_NE(log.err.find("Invalid header."), std::string::npos) << log.err;
    EXPECT_NE(log.err.find("Failed."), std::string::npos) << log.err;
    const PeerResult quiet = runPeer(kUc + " uncompress -q", Bytes{'x', 'y', 'z'});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
    const PeerResult xml = runPeer(kUc + " compress --log=xml", Bytes{'a'});
    EXPECT_EQ(xml.status, 0);
    EXPECT_NE(xml.err.find("<info>Success.</info>"), std::string::npos) << xml.err;
}

// The tool reads the user's name from the account file, not the name services, and only when a
// log is shown: for an account the file lists, the header names it as the library does.
TEST(UcTool, LogHeaderNamesTheUser) {
    std::string user = computerName();
    if (!user.empty()) user += ":";
    user += processUserName();
    const PeerResult r = runPeer(kUc + " compress --log=text", Bytes{'a'});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("    Username: " + user + "\r\n"), std::string::npos) << r.err;
}

TEST(UcTool, UsageAndVersion) {
    const PeerResult v = runPeer(kUc + " version", {});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(std::string(v.out.begin(), v.out.end()), "9.5.0.21\n");
    for (const char* flag : {"--version", "-V"}) {
        const PeerResult t = runPeer(kUc + " " + flag, {});
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(std::string(t.out.begin(), t.out.end()),
                  "uc (QuorvanUC) 9.5.0.21\nlibquorvanuc 1.0\n");
    }
    for (const char* args : {"", "frobnicate", "compress --bogus", "compress --log=pdf"}) {
        SCOPED_TRACE(args);
        const PeerResult u = runPeer(kUc + " " + args, {});
        EXPECT_EQ(u.status, 2);
        EXPECT_NE(u.err.find("--help"), std::string::npos) << u.err;
    }
    // A page for each command, by either spelling; the overview names them all.
    for (const char* args : {"compress --help", "help uncompress", "compress-string -h",
                             "untarz --help", "uncompress-string --help", "convert --help"}) {
        SCOPED_TRACE(args);
        const PeerResult h = runPeer(kUc + " " + args, {});
        EXPECT_EQ(h.status, 0);
        const std::string page(h.out.begin(), h.out.end());
        for (const char* section : {"NAME\n", "SYNOPSIS\n", "DESCRIPTION\n", "EXIT STATUS\n"})
            EXPECT_NE(page.find(section), std::string::npos) << page;
    }
    const PeerResult all = runPeer(kUc + " --help", {});
    const std::string overview(all.out.begin(), all.out.end());
    for (const char* cmd : {"compress ", "uncompress ", "compress-string ", "uncompress-string ",
                            "convert ", "version "})
        EXPECT_NE(overview.find(std::string("  ") + cmd), std::string::npos) << cmd;
    EXPECT_EQ(runPeer(kUc + " help frobnicate", {}).status, 2);
}

// A closed pipe ends uc quietly by the signal, as it ends compress and gzip; a sink that refuses
// a write (a full disk) is not bad data: the call fails with the write's reason, never retries
// gzip, never says "Success.".
TEST(UcTool, ClosedPipeAndFullDisk) {
    const Bytes data = randomBytes(3000000, 103);
    const std::string dir = tempDir();
    writeFile(dir + "/in.Z", runPeer("compress -c", data).out);
    writeFile(dir + "/in", data);
    for (const char* cmd : {" compress < ", " uncompress < ", " uncompress -c "}) {
        SCOPED_TRACE(cmd);
        const std::string in = dir + (std::string(cmd) == " compress < " ? "/in" : "/in.Z");
        runPeer("{ " + kUc + cmd + in + " 2>" + dir + "/err; echo $? >" + dir +
                    "/status; } | head -c 10 >/dev/null",
                {});
        const Bytes st = readFile(dir + "/status");
        EXPECT_EQ(std::string(st.begin(), st.end()), "141\n");  // 128 + SIGPIPE
        EXPECT_TRUE(readFile(dir + "/err").empty());
        const PeerResult r = runPeer(kUc + cmd + in + " > /dev/full", {});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "uc: cannot write the output: No space left on device\n");
    }
    // A file output on a full device fails too: /dev/full is written in place.
    const PeerResult r = runPeer(kUc + " compress -f -o /dev/full " + dir + "/in", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
}

// A failed call leaves every file as it was: an output it would have replaced, a partial output,
// a link where the output goes; the input is refused before any output is touched.
TEST(UcTool, AFailureCostsNoFile) {
    const std::string dir = tempDir();
    const std::string bad = std::string(QVUC_TEST_DATA) + "/hostile/z-bad-code-after-2mb.Z";
    const Bytes old{'o', 'l', 'd', '\n'};
    struct Case {
        const char* what;
        std::string cmd;
        const char* kept;  // a file that must still hold "old"
    };
    writeFile(dir + "/target", old);
    const Case cases[] = {
        {"a corrupt stream over -o", "uncompress -f -o " + dir + "/out " + bad, "/out"},
        {"a directory to convert",
         "convert -f --from latin1 --to utf-8 " + dir + "/sub " + dir + "/out", "/out"},
        {"a directory to compress", "compress -f -o " + dir + "/out " + dir + "/sub", "/out"},
        {"past the file size limit", "compress -f -o " + dir + "/out " + dir + "/big", "/out"},
    };
    ::mkdir((dir + "/sub").c_str(), 0755);
    writeFile(dir + "/big", randomBytes(200000, 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir + "/out", old);
        // Past the limit a write fails (EFBIG) instead of killing the process.
        const PeerResult r = runPeer("trap '' XFSZ; ulimit -f 100; " + kUc + " " + c.cmd, {});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(readFile(dir + c.kept) == old);
        EXPECT_EQ(runPeer("ls -A " + dir + " | grep uc-", {}).out.size(), 0u);
    }
    // No partial output beside a corrupt input.
    runPeer("cp " + bad + " " + dir + "/c.Z", {});
    EXPECT_EQ(runPeer(kUc + " uncompress -q -f " + dir + "/c.Z", {}).status, 1);
    EXPECT_NE(::access((dir + "/c").c_str(), F_OK), 0);
    // A link at OUT is replaced, never written through.
    writeFile(dir + "/in.txt", Bytes{'c', 'a', 'f', 0xE9});
    ASSERT_EQ(::symlink((dir + "/target").c_str(), (dir + "/link").c_str()), 0);
    EXPECT_EQ(
        runPeer(kUc + " convert -f --from latin1 --to utf-8 " + dir + "/in.txt " + dir + "/link",
                {})
            .status,
        0);
    EXPECT_TRUE(readFile(dir + "/target") == old);
    EXPECT_TRUE(readFile(dir + "/link") == (Bytes{'c', 'a', 'f', 0xC3, 0xA9}));
    struct stat st {};
    ASSERT_EQ(::lstat((dir + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // "-o -" is stdout.
    const PeerResult r = runPeer(kUc + " compress -o - " + dir + "/in.txt", {});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == runPeer("compress -c < " + dir + "/in.txt", {}).out);
    EXPECT_NE(::access("-", F_OK), 0);
    // The log saved into a pipe: written, never cut first.
    const PeerResult saved =
        runPeer("{ " + kUc + " compress -o " + dir + "/s.Z --save-log=/dev/stdout " + dir +
                    "/in.txt; echo \"status $?\" >&2; } | cat",
                {});
    EXPECT_EQ(saved.err, "status 0\n");
    EXPECT_NE(std::string(saved.out.begin(), saved.out.end()).find("<QuorvanLog>"),
              std::string::npos);
}

// Interrupted, uc takes its temporary with it and dies by the signal; OUT is as it was.
TEST(UcTool, SignalsLeaveTheOutputAsItWas) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const std::string dir = tempDir();
        const std::string fifo = dir + "/in", out = dir + "/out";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        writeFile(out, Bytes{'o', 'l', 'd'});
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(sig, SIG_DFL);
            ::execl(QVUC_UC_PATH, "uc", "convert", "-f", "--from", "latin1", "--to", "utf-8",
                    fifo.c_str(), out.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The writer's open waits for uc to open its input; uc then makes its temporary and
        // waits for more input, which never comes.
        const int w = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        ASSERT_EQ(::write(w, "abc", 3), 3);
        bool made = false;
        for (int i = 0; i < 2000 && !made; ++i) {
            made = !runPeer("ls -A " + dir + " | grep uc-", {}).out.empty();
            if (!made) ::usleep(5000);
        }
        EXPECT_TRUE(made);
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(w);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(readFile(out) == (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(runPeer("ls -A " + dir, {}).out.size(), 7u);  // "in\nout\n"
    }
}

// The reset before the gzip retry never cuts into bytes the output file held before the call.
TEST(UcTool, FailedUncompressKeepsWhatTheOutputFileHeld) {
    const std::string dir = tempDir();
    const std::string bad = std::string(QVUC_TEST_DATA) + "/hostile/z-bad-code-after-2mb.Z";
    Bytes before;
    for (int i = 1; i <= 100000; ++i) {
        const std::string line = std::to_string(i) + "\n";
        before.insert(before.end(), line.begin(), line.end());
    }
    const Bytes decoded = runPeer(kUc + " uncompress -q < " + bad, {}).out;
    ASSERT_GT(decoded.size(), 1000000u);
    // Appending: the retry may cut back to where the call began, and no further.
    writeFile(dir + "/keep.log", before);
    PeerResult r = runPeer(kUc + " uncompress -q < " + bad + " >> " + dir + "/keep.log", {});
    EXPECT_EQ(r.status, 1);
    Bytes after = readFile(dir + "/keep.log");
    ASSERT_GE(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), after.begin() + before.size()));
    // Read-write without truncation, from offset 0: nothing may be cut, so no retry.
    writeFile(dir + "/keep.log", before);
    r = runPeer(kUc + " uncompress --log=text < " + bad + " 1<>" + dir + "/keep.log", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The output already written cannot be discarded to try gzip."),
              std::string::npos)
        << r.err;
    after = readFile(dir + "/keep.log");
    EXPECT_GE(after.size(), decoded.size());
    EXPECT_GE(after.size(), before.size());
    // A fresh output is emptied for the retry, as always.
    r = runPeer(kUc + " uncompress -q < " + bad + " > " + dir + "/fresh", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(readFile(dir + "/fresh") == decoded);
}

TEST(UcTool, MessagesForOptionsAndTheDebugLog) {
    // The call goes on without its debug log, with one warning.
    const PeerResult r =
        runPeer(kUc + " compress --debug-log=/nonexistent-dir/x/debug.log", Bytes{'a'});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "uc: warning: cannot write the debug log '/nonexistent-dir/x/debug.log': "
              "No such file or directory\n");
    // Options a command cannot honour are usage errors.
    for (const char* args :
         {"convert -v --from utf-8 --to latin1", "convert --log=xml --from a --to b",
          "compress --from utf-8", "convert -k --from a --to b", "uncompress -o x"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(runPeer(kUc + " " + args, Bytes{'a'}).status, 2);
    }
}

// Code pages by number in the tool: "1252", "cp1252", "windows1252" as iconv names them; the
// registry's names first ("cp437" is its own); --list names what converts.
TEST(UcTool, ConvertTakesCodePageNumbers) {
    const Bytes latin{'c', 'a', 'f', 0xE9, 0x80};
    const Bytes ref = runPeer("iconv -f cp1252 -t utf-8", latin).out;
    ASSERT_FALSE(ref.empty());
    for (const char* name : {"1252", "cp1252", "CP1252", "windows1252", "Windows-1252"}) {
        SCOPED_TRACE(name);
        const PeerResult r = runPeer(kUc + " convert --from " + name + " --to utf-8", latin);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == ref);
    }
    const Bytes ebcdic{0xC1, 0x81, 0xF1};
    EXPECT_TRUE(runPeer(kUc + " convert --from 37 --to utf-8", ebcdic).out ==
                runPeer("iconv -f ibm037 -t utf-8", ebcdic).out);
    EXPECT_EQ(runPeer(kUc + " convert --from 99999 --to utf-8", {}).status, 1);
    const PeerResult list = runPeer(kUc + " convert --list", {});
    EXPECT_EQ(list.status, 0);
    const std::string names(list.out.begin(), list.out.end());
    for (const char* line :
         {"\n 1252  windows-1252", "\n  437  ibm437                   cp437", "\n65001  utf-8"})
        EXPECT_NE(names.find(line), std::string::npos) << line;
}

TEST(UcTool, ConvertAgreesWithIconv) {
    const std::string text =
        "na\xC3\xAFve caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
        "\xEF\xBD\xB1\r\n";
    const Bytes utf8(text.begin(), text.end());
    const PeerResult sjis = runPeer(kUc + " convert --from utf-8 --to shift_jis", utf8);
    // Unmapped characters are dropped and reported; the rest is written.
    EXPECT_EQ(sjis.status, 1);
    EXPECT_NE(sjis.err.find("'shift_jis'"), std::string::npos) << sjis.err;
    const PeerResult ref = runPeer("iconv -f utf-8 -t cp932", Bytes(utf8.begin() + 13, utf8.end()));
    ASSERT_EQ(ref.status, 0);
    Bytes tail(sjis.out.begin() + 9, sjis.out.end());  // after "nave caf "
    EXPECT_TRUE(tail == ref.out);
    // Back from the reference's bytes, through a file, to UTF-16.
    const std::string dir = tempDir();
    writeFile(dir + "/in.sjis", ref.out);
    const PeerResult u16 = runPeer(
        kUc + " convert --from=sjis --to=utf-16 " + dir + "/in.sjis " + dir + "/out.u16", {});
    EXPECT_EQ(u16.status, 0) << u16.err;
    const PeerResult refU16 = runPeer("iconv -f cp932 -t utf-16le", ref.out);
    EXPECT_TRUE(readFile(dir + "/out.u16") == refU16.out);
    // An existing output stays unless forced.
    const PeerResult again = runPeer(
        kUc + " convert --from sjis --to utf-8 " + dir + "/in.sjis " + dir + "/out.u16", {});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(readFile(dir + "/out.u16") == refU16.out);
    EXPECT_EQ(
        runPeer(kUc + " convert -f --from sjis --to utf-8 " + dir + "/in.sjis " + dir + "/out.u16",
                {})
            .status,
        0);
}

TEST(UcTool, ConvertNamesTheBadCharset) {
    const PeerResult unknown = runPeer(kUc + " convert --from klingon --to utf-8", Bytes{'a'});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("'klingon'"), std::string::npos);
    const PeerResult noPath = runPeer(kUc + " convert --from utf-8 --to hz-gb-2312", Bytes{'a'});
    EXPECT_EQ(noPath.status, 1);
    EXPECT_NE(noPath.err.find("'hz-gb-2312'"), std::string::npos);
    EXPECT_EQ(runPeer(kUc + " convert --to utf-8", Bytes{'a'}).status, 2);
}

// What cannot be converted is counted and reported with the offset of the first, the rest is
// written, and the exit status says so; -c leaves it out silently.
TEST(UcTool, ConvertReportsWhatItLeavesOut) {
    struct Case {
        const char* from;
        const char* to;
        std::string in;
        std::string out;  // what is written either way
        int count;        // left out; 0: a clean conversion
        int first;        // byte offset of the first
    };
    const std::string nul("A\0B", 3);
    const Case cases[] = {
        {"windows-1252", "utf-8",
         "A\x81"
         "B",
         "AB", 1, 1},
        {"shift_jis", "utf-8", "A\x88", "A", 1, 1},
        {"utf-8", "utf-16le",
         "A\x80"
         "B",
         std::string("A\0B\0", 4), 1, 1},
        {"windows-1252", "utf-8", nul, nul, 0, 0},  // U+0000 is a character
        {"utf-16le", "utf-8",
         std::string("\x3d\xd8"
                     "A\0",
                     4),
         "A", 1, 0},  // a lone surrogate
        {"utf-8", "utf-16le", "x\xED\xA0\x80y", std::string("x\0y\0", 4), 1, 1},
        {"utf-32", "utf-8", std::string("A\0\0\0\0\0\x11\0B\0\0\0", 12), "AB", 1, 4},  // > U+10FFFF
        {"utf-8", "windows-1252",
         "ab\xE4\xB8\x80"
         "c\xE4\xB8\x80",
         "abc", 2, 2},                                                     // U+4E00 twice
        {"utf-8", "iso-2022-jp", "ab \xF0\x9F\x98\x80 c", "ab  c", 1, 3},  // no JIS code for it
        {"utf-8", "utf-7", "a\xC3\xA9", "a+AOk-", 0, 0},
        {"utf-16be", "utf-8", std::string("\0A\0", 3), "A", 1, 2},  // a cut unit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ": " + c.in);
        const Bytes in(c.in.begin(), c.in.end());
        const std::string cmd = kUc + " convert --from " + c.from + " --to " + c.to;
        const PeerResult r = runPeer(cmd, in);
        EXPECT_EQ(std::string(r.out.begin(), r.out.end()), c.out);
        if (c.count == 0) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.err.empty()) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        const std::string count = std::to_string(c.count) +
                                  (c.count == 1 ? " byte or character" : " bytes or characters");
        EXPECT_NE(r.err.find(count), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("the first at byte offset " + std::to_string(c.first) + " of"),
                  std::string::npos)
            << r.err;
        const PeerResult dropped =
            runPeer(kUc + " convert -c --from " + c.from + " --to " + c.to, in);
        EXPECT_EQ(dropped.status, 0);
        EXPECT_TRUE(dropped.err.empty()) << dropped.err;
        EXPECT_TRUE(dropped.out == r.out);
    }
}

// The output never replaces the input: the same file, directly or through a link, is refused
// before anything is cut, and IN is opened before OUT is created.
TEST(UcTool, ConvertRefusesToWriteOntoItsInput) {
    const std::string dir = tempDir();
    const Bytes text = {'c', 'a', 'f', 0xE9, '\n'};
    writeFile(dir + "/f.txt", text);
    ASSERT_EQ(runPeer("ln -s f.txt " + dir + "/link.txt", {}).status, 0);
    for (const char* out : {"/f.txt", "/link.txt"}) {
        SCOPED_TRACE(out);
        const PeerResult r = runPeer(
            kUc + " convert -f --from latin1 --to utf-8 " + dir + "/f.txt " + dir + out, {});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("is also the output"), std::string::npos) << r.err;
        EXPECT_TRUE(readFile(dir + "/f.txt") == text);
    }
    const PeerResult append = runPeer(
        kUc + " convert --from latin1 --to utf-8 " + dir + "/f.txt >> " + dir + "/f.txt", {});
    EXPECT_EQ(append.status, 1);
    EXPECT_TRUE(readFile(dir + "/f.txt") == text);
    // A missing input leaves an existing output alone, even with -f, and names the reason.
    writeFile(dir + "/keep", text);
    const PeerResult missing =
        runPeer(kUc + " convert -f --from latin1 --to utf-8 " + dir + "/nope " + dir + "/keep", {});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
    EXPECT_TRUE(readFile(dir + "/keep") == text);
    // A read error names the OS's reason.
    const PeerResult dirIn = runPeer(kUc + " convert --from latin1 --to utf-8 " + dir, {});
    EXPECT_EQ(dirIn.status, 1);
    EXPECT_NE(dirIn.err.find("Is a directory"), std::string::npos) << dirIn.err;
}

// Converted in pieces of a few bytes, so every unit, pair, run and escape sequence is split
// somewhere, the output and the report are those of one piece; byte-order marks inside the text
// stay characters.
TEST(UcTool, ConvertInPiecesGivesTheBytesOfTheWhole) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += i % 5 ? "ab\xE6\x97\xA5 " : "x\xEF\xBB\xBF";   // 日, and U+FEFF after ASCII
        if (i % 7 == 0) text += "\xED\x95\x9C\xEA\xB8\x80, ";  // 한글
        if (i % 13 == 0) text += "\n\xF0\x9F\x98\x80.";        // outside the BMP
        if (i % 29 == 0) text += "\xEF\xBD\xB1+";              // half-width kana, a plus sign
        if (i % 31 == 0) text += "\xE6\x97";                   // a cut sequence
    }
    const Bytes utf8(text.begin(), text.end());
    const std::string dir = tempDir();
    writeFile(dir + "/in.utf8", utf8);
    auto run = [&](const std::string& from, const std::string& to, const std::string& in,
                   const char* piece) {
        return runPeer(std::string("UC_CONVERT_PIECE_BYTES=") + piece + " " + kUc +
                           " convert --from " + from + " --to " + to + " " + in,
                       {});
    };
    // Each target from UTF-8, then each as a source of its own output.
    for (const char* cs : {"utf-16", "utf-16be", "utf-32", "utf-32be", "utf-7", "shift_jis",
                           "euc-kr", "iso-2022-jp", "iso-2022-kr", "ibm037", "windows-1252"}) {
        SCOPED_TRACE(cs);
        const PeerResult whole = run("utf-8", cs, dir + "/in.utf8", "1048576");
        for (const char* piece : {"1", "3", "7"}) {
            SCOPED_TRACE(piece);
            const PeerResult cut = run("utf-8", cs, dir + "/in.utf8", piece);
            EXPECT_EQ(cut.status, whole.status);
            EXPECT_EQ(cut.err, whole.err);
            EXPECT_TRUE(cut.out == whole.out) << cut.out.size() << " vs " << whole.out.size();
        }
        writeFile(dir + "/in.other", whole.out);
        const PeerResult back = run(cs, "utf-8", dir + "/in.other", "1048576");
        for (const char* piece : {"1", "5"}) {
            SCOPED_TRACE(std::string("back, pieces of ") + piece);
            const PeerResult cut = run(cs, "utf-8", dir + "/in.other", piece);
            EXPECT_EQ(cut.status, back.status);
            EXPECT_TRUE(cut.out == back.out) << cut.out.size() << " vs " << back.out.size();
        }
    }
    // A byte-order mark at the start decides the order of every piece; later ones are text.
    const Bytes u16 = {0xFE, 0xFF, 0, 'a', 0xFE, 0xFF, 0, 'b', 0xFF, 0xFE, 0, 'c'};
    writeFile(dir + "/in.u16", u16);
    for (const char* piece : {"1", "2", "1048576"}) {
        const PeerResult r = run("utf-16", "utf-8", dir + "/in.u16", piece);
        EXPECT_EQ(std::string(r.out.begin(), r.out.end()),
                  "a\xEF\xBB\xBF"
                  "b\xEF\xBF\xBE"
                  "c")
            << piece;
    }
}

// The stateful forms agree with iconv both ways.
TEST(UcTool, ConvertStatefulFormsAgreeWithIconv) {
    const std::string text =
        "plain \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E and \xED\x95\x9C\xEA\xB8\x80\n";
    const std::string ja = "plain \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text\nnext line\n";
    const std::string ko = "plain \xED\x95\x9C\xEA\xB8\x80 text\nnext \xEA\xB8\x80\n";
    const struct {
        const char* ours;
        const char* iconv;
        std::string text;
    } cases[] = {{"iso-2022-jp", "ISO-2022-JP", ja}, {"iso-2022-kr", "ISO-2022-KR", ko}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ours);
        const Bytes in(c.text.begin(), c.text.end());
        const PeerResult ours = runPeer(kUc + " convert --from utf-8 --to " + c.ours, in);
        const PeerResult ref = runPeer(std::string("iconv -f utf-8 -t ") + c.iconv, in);
        ASSERT_EQ(ours.status, 0) << ours.err;
        EXPECT_TRUE(ours.out == ref.out);
        const PeerResult back = runPeer(kUc + " convert --from " + c.ours + " --to utf-8", ref.out);
        EXPECT_TRUE(back.out == in);
    }
    (void)text;
}

TEST(UcTool, UncompressFallsBackToGzip) {
    const Bytes data = textLike(3000000, 104);
    const Bytes gz = runPeer("gzip -c -n", data).out;
    // Through a pipe (not seekable) and from a file (seekable).
    const PeerResult piped = runPeer("cat | " + kUc + " uncompress", gz);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == data);
    const std::string dir = tempDir();
    writeFile(dir + "/in.gz", gz);
    const PeerResult file = runPeer(kUc + " uncompress -v --log=text < " + dir + "/in.gz", {});
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_TRUE(file.out == data);
    for (const char* line : {"VerboseLogging: 1", "Invalid compressed data (6)",
                             "Checking to see if this is really GZip data..",
                             "Successfully ungzipped data.", "Success."})
        EXPECT_NE(file.err.find(line), std::string::npos) << line << "\n" << file.err;
    // Two members, with the debug log file written as the call goes.
    const Bytes two = runPeer("gzip -c -n", Bytes{'a', '\n'}).out;
    Bytes both = two;
    both.insert(both.end(), two.begin(), two.end());
    const PeerResult r = runPeer(kUc + " uncompress --debug-log=" + dir + "/debug.log", both);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "a\na\n");
    const Bytes debug = readFile(dir + "/debug.log");
    const std::string d(debug.begin(), debug.end());
    EXPECT_EQ(d.rfind("UncompressStream:\n    DllDate: Mar 21 2014\n", 0), 0u) << d;
    EXPECT_NE(d.find("    Successfully ungzipped data.\n    Success.\n    (leaveContext)\n"),
              std::string::npos)
        << d;
    // A damaged member fails with the log.
    Bytes bad = gz;
    bad[bad.size() - 6] ^= 1;
    const PeerResult broken = runPeer("cat | " + kUc + " uncompress", bad);
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err, "uc: stdin: corrupt input: CRC-32 mismatch\n");
}

// Text from the input reaches the log: on a terminal its control characters are shown escaped,
// so a file name cannot drive the terminal; the XML log still parses.
TEST(UcTool, LogTextFromTheInputIsMadeHarmless) {
    const std::string gz = std::string(QVUC_TEST_DATA) + "/hostile/gz-fname-cdata.gz";
    if (haveTool("script")) {
        const PeerResult tty = runPeer(
            "script -qec \"" + kUc + " uncompress --log=text < " + gz + " >/dev/null\" /dev/null",
            {});
        const std::string shown(tty.out.begin(), tty.out.end());
        EXPECT_NE(shown.find("<![CDATA[\\x1B[31m"), std::string::npos) << shown;
        EXPECT_NE(shown.find("both\\x01\\x02"), std::string::npos) << shown;
        EXPECT_EQ(shown.find('\x1B'), std::string::npos);
    }
    const PeerResult xml = runPeer(kUc + " uncompress --log=xml < " + gz +
                                       " 2>&1 >/dev/null | "
                                       "python3 -c 'import sys, xml.dom.minidom as m; "
                                       "d = m.parseString(sys.stdin.buffer.read()); "
                                       "print(len(d.getElementsByTagName(\"injected\")))'",
                                   {});
    EXPECT_EQ(xml.status, 0) << xml.err;
    EXPECT_EQ(std::string(xml.out.begin(), xml.out.end()), "0\n");
}

// File arguments, as gzip treats them.
TEST(UcTool, FileArguments) {
    const std::string dir = tempDir();
    const Bytes a = textLike(100000, 201), b = binaryLike(50000, 202);
    writeFile(dir + "/a.txt", a);
    writeFile(dir + "/b.bin", b);
    ASSERT_EQ(::chmod((dir + "/a.txt").c_str(), 0600), 0);
    const struct timespec when[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/a.txt").c_str(), when, 0), 0);
    PeerResult r = runPeer(kUc + " compress " + dir + "/a.txt " + dir + "/b.bin", {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir + "/a.txt.Z") == runPeer("compress -c", a).out);
    EXPECT_TRUE(readFile(dir + "/b.bin.Z") == runPeer("compress -c", b).out);
    EXPECT_TRUE(readFile(dir + "/a.txt") == a);  // the input is kept
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/a.txt.Z").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // a private file stays private
    EXPECT_EQ(st.st_mtime, 1000000000);
    // An existing output stays without -f.
    r = runPeer(kUc + " compress " + dir + "/a.txt", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already exists; use -f to overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(runPeer(kUc + " compress -f " + dir + "/a.txt", {}).status, 0);

    // Back, by suffix, by -o, and to stdout; gzip input through the fallback.
    ASSERT_EQ(::rename((dir + "/a.txt").c_str(), (dir + "/a.orig").c_str()), 0);
    r = runPeer(kUc + " uncompress " + dir + "/a.txt.Z", {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir + "/a.txt") == a);
    r = runPeer(kUc + " uncompress -o " + dir + "/b.out " + dir + "/b.bin.Z", {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir + "/b.out") == b);
    r = runPeer(kUc + " uncompress -c " + dir + "/b.bin.Z", {});
    EXPECT_TRUE(r.out == b);
    writeFile(dir + "/g.tgz", runPeer("gzip -c -n", a).out);
    r = runPeer(kUc + " uncompress " + dir + "/g.tgz", {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir + "/g.tar") == a);

    // Refusals: an unknown suffix, a missing input, a corrupt input (its partial output goes).
    writeFile(dir + "/plain", a);
    r = runPeer(kUc + " uncompress " + dir + "/plain", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("unknown suffix"), std::string::npos) << r.err;
    EXPECT_EQ(runPeer(kUc + " compress -q " + dir + "/missing", {}).status, 1);
    writeFile(dir + "/bad.Z",
              readFile(std::string(QVUC_TEST_DATA) + "/hostile/z-bad-code-after-2mb.Z"));
    r = runPeer(kUc + " uncompress -q " + dir + "/bad.Z", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(::access((dir + "/bad").c_str(), F_OK), 0);
    EXPECT_EQ(runPeer(kUc + " compress -o x " + dir + "/a.txt " + dir + "/b.bin", {}).status, 2);
}

// Text on the command line, compressed in a charset, and back; the log saved as XML.
TEST(UcTool, StringCommandsAndTheSavedLog) {
    const std::string dir = tempDir();
    PeerResult r = runPeer(kUc + " compress-string 'Grüße' iso-8859-1 " + dir + "/g.Z", {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir + "/g.Z") ==
                runPeer("compress -c", Bytes{'G', 'r', 0xFC, 0xDF, 'e'}).out);
    r = runPeer(kUc + " uncompress-string " + dir + "/g.Z iso-8859-1", {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "Grüße");
    // From stdin, and to stdout: a Unicode form begins with its byte-order mark.
    r = runPeer(kUc + " uncompress-string - iso-8859-1", readFile(dir + "/g.Z"));
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "Grüße");
    r = runPeer(kUc + " compress-string hi utf-16 - | compress -dc", {});
    EXPECT_TRUE(r.out == (Bytes{0xFF, 0xFE, 'h', 0, 'i', 0}));
    // Refusals: an existing OUT without -f, an unknown charset, a wrong argument count.
    r = runPeer(kUc + " compress-string again iso-8859-1 " + dir + "/g.Z", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(runPeer(kUc + " compress-string -f again iso-8859-1 " + dir + "/g.Z", {}).status, 0);
    r = runPeer(
        kUc + " uncompress-string --save-log=" + dir + "/log.xml " + dir + "/g.Z no-such-charset",
        {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no-such-charset"), std::string::npos) << r.err;
    // Compressing too: an unknown name is no charset to guess a form for.
    r = runPeer(kUc + " compress-string abc no-such-charset " + dir + "/n.Z", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no-such-charset"), std::string::npos) << r.err;
    EXPECT_NE(::access((dir + "/n.Z").c_str(), F_OK), 0);
    EXPECT_EQ(runPeer(kUc + " compress-string abc no-such-charset -", {}).status, 1);
    EXPECT_EQ(runPeer(kUc + " compress-string only-text", {}).status, 2);
    // The saved log is the failed call's, and parses as XML.
    r = runPeer(
        "python3 -c 'import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); "
        "print(len(d.getElementsByTagName(\"UncompressFileToString\")))' " +
            dir + "/log.xml",
        {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "1\n");
}

// The bar shows on a terminal for a large input, and not when asked not to or for a pipe.
TEST(UcTool, ProgressBarOnATerminal) {
    if (!haveTool("script")) GTEST_SKIP() << "script is not installed";
    const std::string dir = tempDir();
    // Data that does not shrink, so the .Z is a large input too.
    writeFile(dir + "/big", randomBytes(6 * 1024 * 1024, 301));
    const auto underTty = [&](const std::string& args) {
        const PeerResult r =
            runPeer("script -qec \"" + kUc + " " + args + " 2>&1 >/dev/null\" /dev/null", {});
        return std::string(r.out.begin(), r.out.end());
    };
    std::string shown = underTty("compress -f " + dir + "/big");
    EXPECT_NE(shown.find("100% ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\x1B[K"), std::string::npos);  // erased at the end
    // Every drawing of the bar has one width, whatever its rate and time texts say.
    {
        std::vector<size_t> widths;
        size_t at = 0;
        while ((at = shown.find('\r', at)) != std::string::npos) {
            const size_t end = shown.find("\x1B[K", at);
            if (end == std::string::npos) break;
            if (end > at + 1) widths.push_back(end - at);
            at = end;
        }
        ASSERT_FALSE(widths.empty());
        for (size_t w : widths) EXPECT_EQ(w, widths[0]) << shown;
    }
    shown = underTty("uncompress -c " + dir + "/big.Z");
    EXPECT_NE(shown.find("100% ["), std::string::npos) << shown;
    EXPECT_EQ(underTty("compress -f --no-progress " + dir + "/big").find('%'), std::string::npos);
    const PeerResult pipe = runPeer(kUc + " compress -f " + dir + "/big", {});
    EXPECT_EQ(pipe.status, 0);
    EXPECT_TRUE(pipe.err.empty());
    writeFile(dir + "/small", textLike(10000, 302));
    EXPECT_EQ(underTty("compress -f " + dir + "/small").find('%'), std::string::npos);
}

// uc untarz as tar users expect: -t lists, -v names what it extracts, "." by default.
TEST(UcTool, Untarz) {
    const std::string dir = tempDir();
    runPeer("mkdir -p " + dir + "/src/sub && echo one > " + dir + "/src/a.txt && echo two > " +
                dir + "/src/sub/b.txt && cd " + dir + " && tar -cf - src | compress -c > t.tar.Z",
            {});
    PeerResult r = runPeer(
        "mkdir " + dir + "/empty && cd " + dir + "/empty && " + kUc + " untarz -t ../t.tar.Z", {});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string listed(r.out.begin(), r.out.end());
    const PeerResult t = runPeer("compress -dc < " + dir + "/t.tar.Z | tar -tf -", {});
    const std::string ref(t.out.begin(), t.out.end());
    EXPECT_EQ(listed, ref);
    // Listing writes nothing.
    const PeerResult files = runPeer("ls -A " + dir + "/empty", {});
    EXPECT_TRUE(files.out.empty());
    r = runPeer("mkdir " + dir + "/here && cd " + dir + "/here && " + kUc + " untarz -v ../t.tar.Z",
                {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), ref);
    EXPECT_TRUE(readFile(dir + "/here/src/sub/b.txt") == (Bytes{'t', 'w', 'o', '\n'}));
    r = runPeer(kUc + " untarz " + dir + "/t.tar.Z " + dir + "/there", {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(readFile(dir + "/there/src/a.txt") == (Bytes{'o', 'n', 'e', '\n'}));
    // Refusals: a DIR with --allow-absolute, no archive; a corrupt archive fails with its log.
    EXPECT_EQ(runPeer(kUc + " untarz --allow-absolute " + dir + "/t.tar.Z " + dir, {}).status, 2);
    EXPECT_EQ(runPeer(kUc + " untarz", {}).status, 2);
    writeFile(dir + "/bad.tar.Z", runPeer("compress -c", Bytes(600, 'x')).out);
    r = runPeer(kUc + " untarz " + dir + "/bad.tar.Z " + dir + "/bad", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "uc: " + dir + "/bad.tar.Z: not a tar archive, or a damaged tar header\n");

    // What is skipped is named, and the tool fails as tar does; the rest is still made.
    runPeer("cd " + dir + " && mkfifo src/fifo && ln -s a.txt src/lnk && tar -cf - src | " +
                "compress -c > skips.tar.Z",
            {});
    r = runPeer(kUc + " untarz " + dir + "/skips.tar.Z " + dir + "/skips", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "uc: src/fifo: skipped: a FIFO\n");
    EXPECT_TRUE(readFile(dir + "/skips/src/lnk") == (Bytes{'o', 'n', 'e', '\n'}));
    r = runPeer(kUc + " untarz -q " + dir + "/skips.tar.Z " + dir + "/skips", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(runPeer(kUc + " untarz -t " + dir + "/skips.tar.Z", {}).status, 0);

    // The line names the failure that stopped the call, not a record that was only ignored.
    Bytes broken = paxEntry({{"size", "-99999999999999999999"}});
    TarFields x;
    x.name = "x.txt";
    x.size = 4;
    Bytes header = tarHeader(x);
    header[0] = 'y';  // its checksum no longer matches
    append(broken, header);
    writeFile(dir + "/broken.tar.Z", runPeer("compress -c", broken).out);
    r = runPeer(kUc + " untarz " + dir + "/broken.tar.Z " + dir + "/broken", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "uc: " + dir + "/broken.tar.Z: not a tar archive, or a damaged tar header\n");
}

// Several files at once: each .Z is the one compress writes, every input kept, one bar.
TEST(UcTool, SeveralFilesAtOnce) {
    const std::string dir = tempDir();
    std::string names, zNames;
    for (int i = 0; i < 12; ++i) {
        const std::string f = dir + "/f" + std::to_string(i);
        writeFile(f, i % 2 ? textLike(200000 + i * 1000, 400 + i) : binaryLike(150000, 400 + i));
        names += " " + f;
        zNames += " " + f + ".Z";
        if (i == 5) zNames += " " + dir + "/missing.Z";
    }
    PeerResult r = runPeer(kUc + " compress -j 4" + names, {});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 12; ++i) {
        const std::string f = dir + "/f" + std::to_string(i);
        EXPECT_TRUE(readFile(f + ".Z") == runPeer("compress -c", readFile(f)).out) << f;
        EXPECT_EQ(::access(f.c_str(), F_OK), 0);
    }
    // A failure among them fails the command and leaves the others done.
    const Bytes last = readFile(dir + "/f11");
    ::unlink((dir + "/f11").c_str());
    r = runPeer(kUc + " uncompress -j 3 -f" + zNames, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "uc: " + dir + "/missing.Z: No such file or directory\n");
    EXPECT_TRUE(readFile(dir + "/f11") == last);
    EXPECT_EQ(runPeer(kUc + " compress -j 0" + names, {}).status, 2);
    if (haveTool("script")) {
        std::string big;
        for (int i = 0; i < 3; ++i) {
            writeFile(dir + "/big" + std::to_string(i), randomBytes(3 * 1024 * 1024, 500 + i));
            big += " " + dir + "/big" + std::to_string(i);
        }
        r = runPeer("script -qec \"" + kUc + " compress -j 3" + big + " 2>&1\" /dev/null", {});
        const std::string shown(r.out.begin(), r.out.end());
        EXPECT_NE(shown.find("3 files 100% ["), std::string::npos) << shown;
    }
}

// One .Z on several threads: the bytes of compress -dc, from a file and from stdin, and a
// damaged stream fails as on one thread.
TEST(UcTool, OneFileOnSeveralThreads) {
    const std::string dir = tempDir();
    const Bytes plain = textAndRandomByTurns(30, 600);
    Bytes z = runPeer("compress -c", plain).out;
    writeFile(dir + "/a.Z", z);
    // Into a pipe: output there cannot be taken back for the retry from the start that follows
    // a failure, so only the first try can give these bytes.
    PeerResult r = runPeer(kUc + " uncompress -j 4 -c " + dir + "/a.Z | cat", {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == plain);
    r = runPeer(kUc + " uncompress -j 3", z);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == plain);
    z = readFile(std::string(QVUC_TEST_DATA) + "/hostile/z-bad-code-after-2mb.Z");
    const PeerResult one = runPeer(kUc + " uncompress", z);
    ASSERT_EQ(one.status, 1);
    r = runPeer(kUc + " uncompress -j 4", z);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, one.err);
    EXPECT_TRUE(r.out == one.out);
    // A regular file of 512 KiB or more is scanned where it lies; after each clear code the
    // scan skips to the end of the code's group, past the bytes it holds here.
    const std::string clears = std::string(QVUC_TEST_DATA) + "/hostile/z-clears-9-bits-apart.Z";
    for (const char* j : {"2", "16"}) {
        SCOPED_TRACE(j);
        r = runPeer(kUc + " uncompress -c -j " + j + " " + clears, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == Bytes{'A'});
        r = runPeer(kUc + " uncompress -c -j " + j + " < " + clears, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == Bytes{'A'});
    }
}

// One .Z on several cores: the bytes of -j 1 and -j 4 alike, read by the peers, and an index
// beside it that a reader loads; sizes below 1 MiB and --index to stdout are usage errors.
TEST(UcTool, CompressInSegments) {
    const std::string dir = tempDir();
    const Bytes plain = binaryLike(3300000, 31);
    writeFile(dir + "/b", plain);
    ::chmod((dir + "/b").c_str(), 0640);
    PeerResult r = runPeer(kUc + " compress -j 4 --segments=1M --index " + dir + "/b", {});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes z = readFile(dir + "/b.Z");
    r = runPeer(kUc + " compress -c --segments=1MiB -f", plain);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == z) << "the bytes depend on -j";
    for (const char* peer : {"compress -dc", "gzip -dc"}) {
        const PeerResult back = runPeer(peer, z);
        EXPECT_EQ(back.status, 0) << peer << back.err;
        EXPECT_TRUE(back.out == plain) << peer;
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/b.Z.qvi").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    qvuc_reader* reader = qvuc_reader_open((dir + "/b.Z").c_str(), nullptr);
    ASSERT_EQ(qvuc_reader_load_index(reader, (dir + "/b.Z.qvi").c_str()), 1);
    EXPECT_EQ(qvuc_reader_size(reader), static_cast<int64_t>(plain.size()));
    // A checkpoint at each join, at least.
    EXPECT_GE(qvuc_reader_checkpoints(reader), 3u);
    qvuc_reader_close(reader);
    for (const char* bad :
         {"--segments=100k b", "--segments=2G b", "--segments=4X b", "--index -c b", "--index"}) {
        SCOPED_TRACE(bad);
        r = runPeer("cd " + dir + " && " + kUc + " compress -f " + bad + " </dev/null", {});
        EXPECT_EQ(r.status, 2) << r.err;
    }
}

// Entries are named as the archive holds them, in -t, -v and the lines of what was skipped or
// could not be made; one that cannot be made costs that entry alone, and headers that only
// describe an entry are no entries.
TEST(UcTool, UntarzNamesEntriesAsArchived) {
    const std::string dir = tempDir();
    TarFields lnk;
    lnk.name = "lnk";
    lnk.type = '2';
    lnk.link = "x";
    TarFields acl;
    acl.name = "a.txt";
    acl.type = 'A';
    const std::string aclText("01000003\0user::rw-,group::r--,other::r--\0", 42);
    acl.size = aclText.size();
    Bytes tar;
    append(tar, tarEntry("../escape1.txt", "e"));
    append(tar, tarEntry("a/../../escape2.txt", "e"));
    append(tar, tarHeader(lnk));
    append(tar, tarEntry("lnk/through", "t"));
    append(tar, tarEntry(acl, Bytes(aclText.begin(), aclText.end())));
    append(tar, tarEntry("a.txt", "a"));
    append(tar, tarEnd());
    writeFile(dir + "/t.tar.Z", runPeer("compress -c", tar).out);
    PeerResult r = runPeer(kUc + " untarz -t " + dir + "/t.tar.Z", {});
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()),
              "../escape1.txt\na/../../escape2.txt\nlnk\nlnk/through\na.txt\n");
    r = runPeer(kUc + " untarz " + dir + "/t.tar.Z " + dir + "/out", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "uc: ../escape1.txt: skipped: its path has a \"..\" component\n"
              "uc: a/../../escape2.txt: skipped: its path has a \"..\" component\n"
              "uc: lnk/through: Not a directory\n"
              "uc: " +
                  dir + "/t.tar.Z: 1 entry could not be made\n");
    EXPECT_TRUE(readFile(dir + "/out/a.txt") == Bytes{'a'});
    // Only the ACL header: every entry made, status 0.
    Bytes clean;
    append(clean, tarEntry(acl, Bytes(aclText.begin(), aclText.end())));
    append(clean, tarEntry("a.txt", "a"));
    append(clean, tarEnd());
    writeFile(dir + "/c.tar.Z", runPeer("compress -c", clean).out);
    r = runPeer(kUc + " untarz -v " + dir + "/c.tar.Z " + dir + "/clean", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "a.txt\n");
    EXPECT_EQ(r.err, "");
    // The archived owner (1000) as root, as tar; --no-same-owner keeps the extracting user's.
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/clean/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid() == 0 ? 1000u : ::geteuid());
    r = runPeer(kUc + " untarz --no-same-owner " + dir + "/c.tar.Z " + dir + "/mine", {});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(::stat((dir + "/mine/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// What gzip users type: a .Z is not compressed again, NAME finds NAME.Z, -v names the file
// with its ratio (hundredths cut off, as compress prints them).
TEST(UcTool, HabitsOfGzipUsers) {
    const std::string dir = tempDir();
    const Bytes data = textLike(40000, 83);
    writeFile(dir + "/f", data);
    PeerResult r = runPeer(kUc + " compress -v " + dir + "/f", {});
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes z = readFile(dir + "/f.Z");
    const long long hundredths =
        static_cast<long long>((data.size() - z.size()) * 10000 / data.size());
    char pct[32];
    std::snprintf(pct, sizeof pct, "%lld.%02lld%%", hundredths / 100, hundredths % 100);
    EXPECT_EQ(r.err, dir + "/f:\t " + pct + " -- created " + dir + "/f.Z\n");
    r = runPeer(kUc + " compress " + dir + "/f.Z", {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "uc: " + dir + "/f.Z: already has .Z suffix -- unchanged\n");
    EXPECT_NE(::access((dir + "/f.Z.Z").c_str(), F_OK), 0);
    ::unlink((dir + "/f").c_str());
    r = runPeer(kUc + " uncompress " + dir + "/f", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir + "/f") == data);
    // -t tests without writing: gzip's verdicts on a whole and a cut member; -tv says OK.
    const Bytes gz = runPeer("gzip -c", data).out;
    writeFile(dir + "/g.gz", gz);
    writeFile(dir + "/cut.gz", Bytes(gz.begin(), gz.end() - 3));
    r = runPeer(kUc + " uncompress -tv " + dir + "/g.gz " + dir + "/f.Z", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, dir + "/g.gz:\t OK\n" + dir + "/f.Z:\t OK\n");
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(::access((dir + "/g").c_str(), F_OK), 0);
    EXPECT_EQ(runPeer(kUc + " uncompress -t " + dir + "/cut.gz", {}).status,
              runPeer("gzip -t " + dir + "/cut.gz", {}).status == 0 ? 0 : 1);
    EXPECT_EQ(runPeer(kUc + " uncompress -t", gz).status, 0);
    EXPECT_EQ(runPeer(kUc + " uncompress -tc " + dir + "/g.gz", {}).status, 2);
    // -r takes the regular files below a directory, and names what it passes over.
    runPeer("mkdir -p " + dir + "/tree/sub && cp " + dir + "/f " + dir + "/tree/a && cp " + dir +
                "/f " + dir + "/tree/sub/b && mkfifo " + dir + "/tree/fifo",
            {});
    r = runPeer(kUc + " compress -r " + dir + "/tree", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "uc: " + dir + "/tree/fifo: is not a directory or a regular file - ignored\n");
    EXPECT_TRUE(readFile(dir + "/tree/sub/b.Z") == readFile(dir + "/f.Z"));
    EXPECT_TRUE(readFile(dir + "/tree/a.Z") == readFile(dir + "/f.Z"));
    // compress -d is uncompress, as gzip -d.
    r = runPeer(kUc + " compress -dc " + dir + "/f.Z", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == data);
    // Compressed data is not written to a terminal unless forced, as gzip refuses it.
    if (haveTool("script")) {
        r = runPeer("script -qec \"" + kUc + " compress < " + dir + "/f\" /dev/null", {});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(std::string(r.out.begin(), r.out.end()).find("not written to a terminal"),
                  std::string::npos);
        r = runPeer("script -qec \"" + kUc + " compress -f < " + dir + "/f\" /dev/null", {});
        EXPECT_EQ(r.status, 0);
        EXPECT_GT(r.out.size(), 100u);
    }
    // A gzip'd tar is no .tar.Z: refused before DIR is made.
    runPeer("cd " + dir + " && tar -czf t.tgz f", {});
    r = runPeer(kUc + " untarz " + dir + "/t.tgz " + dir + "/out", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(::access((dir + "/out").c_str(), F_OK), 0);
}

// Options as getopt reads them, in every subcommand: bundles, values attached or apart, "--".
TEST(UcTool, OptionsParseAsGetoptDoes) {
    const std::string dir = tempDir();
    const Bytes data = textLike(50000, 81);
    writeFile(dir + "/f", data);
    const Bytes z12 = runPeer("compress -c -b 12", data).out;
    struct Case {
        std::string args;
        Bytes out;
    };
    const Case cases[] = {
        {"compress -cb12 " + dir + "/f", z12},
        {"compress -c -b12 " + dir + "/f", z12},
        {"compress -c --bits 12 " + dir + "/f", z12},
        {"compress -c --bits=12 -- " + dir + "/f", z12},
        {"compress -qc -j 2 " + dir + "/f", runPeer("compress -c", data).out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const PeerResult r = runPeer(kUc + " " + c.args, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == c.out);
    }
    // Bundled flags act as each one does.
    EXPECT_EQ(runPeer(kUc + " compress -fk " + dir + "/f", {}).status, 0);
    PeerResult r = runPeer(kUc + " uncompress -cf " + dir + "/f.Z", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == data);
    EXPECT_EQ(runPeer(kUc + " compress -fo" + dir + "/g.Z " + dir + "/f", {}).status, 0);
    EXPECT_TRUE(readFile(dir + "/g.Z") == readFile(dir + "/f.Z"));
    r = runPeer(kUc + " compress -cx " + dir + "/f", {});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown option '-x'"), std::string::npos) << r.err;
    // untarz -tv lists.
    runPeer("cd " + dir + " && tar -cf t.tar f && compress -c t.tar > t.tar.Z", {});
    r = runPeer(kUc + " untarz -tv " + dir + "/t.tar.Z", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "f\n");
}

// uc compress -b as compress -b writes it; widths outside 9..16 are a usage error.
TEST(UcTool, CompressCodeWidth) {
    const Bytes data = textLike(300000, 77);
    for (const char* bits : {"10", "12", "16"}) {
        SCOPED_TRACE(bits);
        const PeerResult r = runPeer(kUc + " compress -b " + bits, data);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == runPeer(std::string("compress -c -b ") + bits, data).out);
        EXPECT_TRUE(runPeer(kUc + " uncompress", r.out).out == data);
    }
    EXPECT_TRUE(runPeer(kUc + " compress --bits=11", data).out ==
                runPeer("compress -c -b 11", data).out);
    EXPECT_EQ(runPeer(kUc + " compress -b 8", data).status, 2);
    EXPECT_EQ(runPeer(kUc + " uncompress -b 12", {}).status, 2);
}

// The bash completion, sourced as bash-completion would, asked as a shell asks it.
TEST(UcTool, BashCompletion) {
    if (!haveTool("bash")) GTEST_SKIP() << "no bash";
    const std::string dir = tempDir();
    runPeer("cd " + dir + " && touch a.Z b.gz c.txt d.tar.Z && mkdir sub", {});
    const std::string script = std::string(QVUC_TEST_DATA) + "/../../tools/completion/uc.bash";
    const std::string bin =
        std::string(QVUC_UC_PATH).substr(0, std::string(QVUC_UC_PATH).rfind('/'));
    struct Case {
        const char* words;
        const char* expected;
    };
    const Case cases[] = {
        {"uc comp", "compress compress-string"},
        {"uc uncompress ''", "a.Z b.gz d.tar.Z sub"},
        {"uc untarz ''", "d.tar.Z sub"},
        {"uc compress ''", "b.gz c.txt sub"},
        {"uc compress --b", "--bits="},
        {"uc convert --from ibm43", "ibm437"},
        {"uc compress-string hello ibm43", "ibm437"},
        {"uc uncompress-string -q a.Z ibm43", "ibm437"},
        {"uc convert --to=windows-125",
         "--to=windows-1250 --to=windows-1251 --to=windows-1252 "
         "--to=windows-1253 --to=windows-1254 --to=windows-1255 "
         "--to=windows-1256 --to=windows-1257 --to=windows-1258"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const PeerResult r = runPeer(
            "cd " + dir + " && PATH='" + bin + "':$PATH bash -c 'source \"" + script +
                "\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); _uc; "
                "printf \"%s\\n\" \"${COMPREPLY[@]}\" | LC_ALL=C sort | paste -sd \" \"' _ " +
                c.words,
            {});
        EXPECT_EQ(std::string(r.out.begin(), r.out.end()), std::string(c.expected) + "\n") << r.err;
    }
}

// The manual pages render without a warning, and uc(1) holds every command's help text.
TEST(UcTool, ManualPages) {
    if (!haveTool("groff") || !haveTool("lexgrog")) GTEST_SKIP() << "no groff";
    const std::string dir = tempDir();
    const PeerResult man = runPeer(kUc + " help --man", {});
    ASSERT_EQ(man.status, 0);
    // The synopsis is the command line, as a manual gives it.
    const std::string manText(man.out.begin(), man.out.end());
    EXPECT_NE(manText.find(".SH SYNOPSIS\n.nf\nuc COMMAND [options] [ARGS]\n"), std::string::npos);
    writeFile(dir + "/uc.1", man.out);
    const std::string lib = std::string(QVUC_TEST_DATA) + "/../../tools/man/quorvanuc.3";
    for (const std::string& page : {dir + "/uc.1", lib}) {
        SCOPED_TRACE(page);
        const PeerResult r = runPeer("groff -ww -man -Tutf8 '" + page + "' > /dev/null", {});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(runPeer("lexgrog '" + page + "'", {}).status, 0);
    }
    const PeerResult text = runPeer("groff -man -Tutf8 -P -cbou '" + dir + "/uc.1'", {});
    const std::string shown(text.out.begin(), text.out.end());
    for (const char* line : {"UC CONVERT", "uc convert --list", "UC UNTARZ", "-b, --bits=BITS",
                             "uc compress-string 'Gr\xC3\xBC\xC3\x9F"
                             "e'"})
        EXPECT_NE(shown.find(line), std::string::npos) << line;
}

// Each command's help lists exactly the options it takes: every option of its OPTIONS section
// is accepted (short and long forms, with a value where the page shows one), and every option
// another command's page lists but this one's does not is refused.
TEST(UcTool, HelpListsTheOptionsEachCommandTakes) {
    const char* commands[] = {"compress", "uncompress",      "untarz",
                              "convert",  "compress-string", "uncompress-string"};
    // A value for each placeholder the pages use.
    const std::map<std::string, std::string> values = {
        {"BITS", "16"}, {"N", "2"},           {"OUT", "out.x"},         {"FILE", "log.x"},
        {"SIZE", "4M"}, {"CHARSET", "utf-8"}, {"text|xml|html", "text"}};
    const std::regex line(R"(^  (-[a-zA-Z])?(?:, )?(--[a-z-]+)?(\[?=| )?([A-Za-z|]+)?\]?(?: |$))");
    std::map<std::string, std::set<std::string>> listed;  // command: its options' invocations
    std::set<std::string> every;
    for (const char* cmd : commands) {
        const PeerResult help = runPeer(kUc + " " + cmd + " --help", {});
        ASSERT_EQ(help.status, 0) << cmd;
        std::istringstream in(std::string(help.out.begin(), help.out.end()));
        bool inOptions = false;
        for (std::string l; std::getline(in, l);) {
            if (l == "OPTIONS") {
                inOptions = true;
                continue;
            }
            if (!l.empty() && l[0] != ' ') inOptions = false;
            std::smatch m;
            if (!inOptions || !std::regex_search(l, m, line) || (!m[1].matched && !m[2].matched))
                continue;
            const std::string value =
                m[4].matched && values.count(m[4].str()) ? values.at(m[4].str()) : "";
            const bool needsValue = !value.empty() && m[3].str() != "[=";
            if (m[1].matched) listed[cmd].insert(m[1].str() + (needsValue ? " " + value : ""));
            if (m[2].matched) listed[cmd].insert(m[2].str() + (value.empty() ? "" : "=" + value));
        }
        ASSERT_GE(listed[cmd].size(), 5u) << cmd << ": its OPTIONS were not found";
        every.insert(listed[cmd].begin(), listed[cmd].end());
    }
    const std::string dir = tempDir();
    for (const char* cmd : commands) {
        for (const std::string& opt : every) {
            SCOPED_TRACE(std::string(cmd) + " " + opt);
            const PeerResult r =
                runPeer("cd " + dir + " && " + kUc + " " + cmd + " " + opt + " </dev/null", {});
            const bool refused = r.err.find("unknown option") != std::string::npos ||
                                 r.err.find("does not take") != std::string::npos;
            EXPECT_EQ(refused, listed[cmd].count(opt) == 0) << r.err;
        }
    }
}

// Into a pipe, uc widens its buffer from 64 KiB (to 1 MiB where the system lets it), so that a
// reader slower than the decoder does not stop it at every 64 KiB; bytes are unchanged.
TEST(UcTool, APipeIsWidenedForItsReader) {
    const std::string dir = tempDir();
    const Bytes plain = textLike(2000000, 51);
    writeFile(dir + "/p.Z", runPeer("compress -c", plain).out);
    // F_GETPIPE_SZ (1032) on the reader's end, once everything is read.
    const PeerResult r = runPeer(kUc + " uncompress -c " + dir +
                                     "/p.Z | python3 -c 'import fcntl, sys; "
                                     "n = len(sys.stdin.buffer.read()); "
                                     "print(n, fcntl.fcntl(0, 1032) > 65536)'",
                                 {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), std::to_string(plain.size()) + " True\n");
}
