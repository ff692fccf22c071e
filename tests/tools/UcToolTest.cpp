// The uc binary as a filter, against the standard tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/DataGen.h"
#include "support/IconvRef.h"
#include "support/Peer.h"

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

TEST(UcTool, DecodeFailureExitsOneWithTheLog) {
    const PeerResult bad = runPeer(kUc + " uncompress", Bytes{0x1F, 0x8B, 0x08, 0, 0, 0});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("Invalid header."), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("Failed."), std::string::npos) << bad.err;
    const PeerResult quiet = runPeer(kUc + " uncompress -q", Bytes{'x', 'y', 'z'});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
    const PeerResult xml = runPeer(kUc + " compress --log=xml", Bytes{'a'});
    EXPECT_EQ(xml.status, 0);
    EXPECT_NE(xml.err.find("<info>Success.</info>"), std::string::npos) << xml.err;
}

TEST(UcTool, UsageAndVersion) {
    const PeerResult v = runPeer(kUc + " version", {});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(std::string(v.out.begin(), v.out.end()), "9.5.0.21\n");
    for (const char* args : {"", "frobnicate", "compress --bogus", "compress --log=pdf"}) {
        SCOPED_TRACE(args);
        const PeerResult u = runPeer(kUc + " " + args, {});
        EXPECT_EQ(u.status, 2);
        EXPECT_NE(u.err.find("usage: uc"), std::string::npos);
    }
}

// A sink that refuses a write is not bad data: the call fails with the write's lines, never
// retries gzip, never says "Success.".
TEST(UcTool, ClosedPipeFailsWithTheWriteError) {
    const Bytes data = randomBytes(3000000, 103);
    const std::string dir = tempDir();
    writeFile(dir + "/in.Z", runPeer("compress -c", data).out);
    writeFile(dir + "/in", data);
    for (const char* cmd : {" compress < ", " uncompress < "}) {
        SCOPED_TRACE(cmd);
        const std::string in = dir + (std::string(cmd) == " compress < " ? "/in" : "/in.Z");
        const PeerResult r = runPeer("{ " + kUc + cmd + in + " 2>" + dir + "/err; echo $? >" + dir +
                                         "/status; } | head -c 10 >/dev/null",
                                     {});
        const Bytes st = readFile(dir + "/status");
        EXPECT_EQ(std::string(st.begin(), st.end()), "1\n");
        const Bytes e = readFile(dir + "/err");
        const std::string err(e.begin(), e.end());
        EXPECT_NE(err.find("uc: cannot write the output: Broken pipe"), std::string::npos) << err;
        EXPECT_NE(err.find("Failed."), std::string::npos) << err;
        EXPECT_EQ(err.find("Success."), std::string::npos) << err;
        EXPECT_EQ(err.find("Invalid compressed data"), std::string::npos) << err;
        EXPECT_EQ(err.find("GZip"), std::string::npos) << err;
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
    r = runPeer(kUc + " uncompress < " + bad + " 1<>" + dir + "/keep.log", {});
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
          "compress --from utf-8", "uncompress -f"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(runPeer(kUc + " " + args, Bytes{'a'}).status, 2);
    }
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

TEST(UcTool, ConvertInPiecesGivesTheBytesOfTheWhole) {
    // Past the tool's 1 MiB pieces, with multi-byte characters, zero-width no-break spaces after
    // ASCII (which must not read as byte-order marks) and stray bytes everywhere.
    std::string text;
    for (int i = 0; text.size() < 3500000; ++i) {
        text += i % 5 ? "ab\xE6\x97\xA5" : "x\xEF\xBB\xBF";
        if (i % 97 == 0) text += "\xE6\x97";  // a cut sequence
        if (i % 13 == 0) text += "\n\xF0\x9F\x98\x80";
    }
    const Bytes utf8(text.begin(), text.end());
    const std::string dir = tempDir();
    writeFile(dir + "/in.utf8", utf8);
    for (const char* to : {"utf-16", "utf-32be", "shift_jis", "utf-8", "ibm037"}) {
        SCOPED_TRACE(to);
        const PeerResult r =
            runPeer(kUc + " convert -q --from utf-8 --to " + to + " " + dir + "/in.utf8", {});
        const uint32_t cp = std::string(to) == "utf-16"      ? 1200
                            : std::string(to) == "utf-32be"  ? 65006
                            : std::string(to) == "shift_jis" ? 932
                            : std::string(to) == "utf-8"     ? 65001
                                                             : 37;
        const Converted whole = convertBytes(65001, cp, utf8);
        EXPECT_EQ(r.status, whole.ok ? 0 : 1);
        EXPECT_TRUE(r.out == whole.bytes) << r.out.size() << " vs " << whole.bytes.size();
    }
    // And from a multi-byte page, with lone lead bytes about.
    const Converted sjis = convertBytes(65001, 932, utf8);
    Bytes messy = sjis.bytes;
    for (size_t i = 1000; i < messy.size(); i += 4099) messy[i] = 0x88;
    writeFile(dir + "/in.sjis", messy);
    const PeerResult r =
        runPeer(kUc + " convert -q --from sjis --to utf-8 " + dir + "/in.sjis", {});
    EXPECT_TRUE(r.out == convertBytes(932, 65001, messy).bytes);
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
    EXPECT_NE(broken.err.find("The CRC-32 of the gzip member does not match its data."),
              std::string::npos);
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
