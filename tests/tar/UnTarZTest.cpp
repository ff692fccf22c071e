// UnTarZ against GNU tar and bsdtar: archives they write, compressed with compress, extracted
// here and by tar itself, must give the same tree. Hand-built archives cover what no tool writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "log/Logger.h"
#include "stream/ProgressEvent.h"
#include "support/DataGen.h"
#include "support/LogText.h"
#include "support/Peer.h"
#include "support/TarBuild.h"
#include "tar/TarExtractor.h"

using namespace quorvan;

using namespace qvtest;

namespace {

struct Result {
    bool ok = false;
    std::string log;
};

Result untarFile(const std::string& archive, const std::string& root, bool noAbsolute = true,
                 ProgressEvent* events = nullptr) {
    ClsUnixCompress uc;
    XString in, r;
    in.setFromUtf8(archive.c_str());
    r.setFromUtf8(root.c_str());
    Result res;
    res.ok = uc.UnTarZ(in, r, noAbsolute, events);
    res.log = lastErrorText(uc);
    return res;
}

// The tar bytes compressed by compress, then extracted under root.
Result untar(const Bytes& tar, const std::string& root, bool noAbsolute = true) {
    const std::string z = tempDir() + "/a.tar.Z";
    writeFile(z, runPeer("compress -c", tar).out);
    return untarFile(z, root, noAbsolute);
}

std::string sh(const std::string& cmd) {
    const PeerResult r = runPeer(cmd, {});
    return std::string(r.out.begin(), r.out.end());
}

// Regular files with mode, size and whole-second modification time, directories with mode and
// time, symbolic links with their text and time, one a line, sorted; and the contents compared
// by diff.
std::string tree(const std::string& dir) {
    return sh(
        "cd '" + dir + "' && find . -mindepth 1 \\( -type f -printf '%P f %m %s %T@\\n' \\) -o " +
        "\\( -type d -printf '%P d %m %T@\\n' \\) -o \\( -type l -printf '%P l %l %T@\\n' \\)" +
        " | sed -E 's/\\.[0-9]+$//' | LC_ALL=C sort");
}

void expectSameTree(const std::string& ours, const std::string& ref) {
    EXPECT_EQ(tree(ours), tree(ref));
    const PeerResult diff = runPeer("diff -r --no-dereference '" + ours + "' '" + ref + "'", {});
    EXPECT_TRUE(diff.out.empty()) << std::string(diff.out.begin(), diff.out.end());
}

// A source tree with the cases the formats differ on.
std::string makeSource(bool longNames) {
    const std::string src = tempDir() + "/src";
    sh("mkdir -p '" + src + "/d/e'");
    writeFile(src + "/a.txt", Bytes{'h', 'i', '\n'});
    writeFile(src + "/empty", {});
    writeFile(src + "/block", randomBytes(1024, 7));  // a multiple of 512: no padding
    writeFile(src + "/d/bin", randomBytes(100001, 8));
    writeFile(src + "/d/\xC3\xA9t\xC3\xA9.txt", Bytes{'e'});
    sh("cd '" + src + "' && ln a.txt d/hard && ln -s a.txt lnk && ln -s ../a.txt d/up && " +
       "ln -s /nowhere/at/all d/dangling");
    writeFile(src + "/script.sh", Bytes{'#', '!', '\n'});
    writeFile(src + "/private", Bytes{'p'});
    sh("cd '" + src + "' && chmod 0755 script.sh && chmod 0600 private && chmod 0700 d/e");
    if (longNames) {
        const std::string n150(150, 'n');
        const std::string deep = "d/" + std::string(90, 'x') + "/" + std::string(90, 'y') + "/" +
                                 std::string(90, 'z');  // over 255 in all
        sh("mkdir -p '" + src + "/" + deep + "'");
        writeFile(src + "/d/" + n150, Bytes{'l'});
        writeFile(src + "/" + deep + "/f", Bytes{'f'});
    }
    // Every directory's time fixed, far from now: a side that did not apply the archive's time
    // shows at once, and a second that ticks between two extractions changes nothing.
    sh("find '" + src + "' -type d -exec touch -h -d '2002-03-04 05:06:07' {} +");
    sh("touch -h -d '2001-02-03 04:05:06' '" + src + "/a.txt' '" + src + "/d/e' '" + src + "/d' '" +
       src + "/empty'");
    return src;
}

class Percents : public ProgressEvent {
  public:
    void percentDone(int percent, bool* abort) override {
        last = percent;
        if (abort) *abort = abortAt > 0 && percent >= abortAt;
    }
    int last = -1;
    int abortAt = 0;
};

}  // namespace

// Every format GNU tar and bsdtar write, extracted here and by GNU tar.
TEST(UnTarZ, ToolArchivesMatchTar) {
    ASSERT_TRUE(haveTool("tar") && haveTool("compress"));
    // Each archive is extracted for comparison by the tool that wrote it (GNU tar leaves the
    // time of one directory of bsdtar's pax archive at the time of extraction).
    struct Case {
        const char* writer;
        bool longNames;
        const char* reader;
    };
    std::vector<Case> cases = {{"tar --format=v7", false, "tar"},
                               {"tar --format=ustar", false, "tar"},
                               {"tar --format=oldgnu", true, "tar"},
                               {"tar --format=gnu", true, "tar"},
                               {"tar --format=posix", true, "tar"}};
    if (haveTool("bsdtar")) {
        cases.push_back({"bsdtar --format=ustar", false, "bsdtar"});
        cases.push_back({"bsdtar --format=pax", true, "bsdtar"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        const std::string src = makeSource(c.longNames);
        const std::string work = tempDir();
        const std::string tarPath = work + "/t.tar";
        sh("cd '" + src + "/..' && " + c.writer + " -cf '" + tarPath + "' src");
        ASSERT_GT(readFile(tarPath).size(), 1024u);
        sh("compress -c < '" + tarPath + "' > '" + tarPath + ".Z'");
        const std::string ref = work + "/ref", ours = work + "/ours";
        sh("mkdir '" + ref + "' && " + c.reader + " -xf '" + tarPath + "' -C '" + ref + "'");
        const Result r = untarFile(tarPath + ".Z", ours);
        EXPECT_TRUE(r.ok) << r.log;
        EXPECT_EQ(r.log.find("Improperly"), std::string::npos) << r.log;
        expectSameTree(ours, ref);
        // The hard link is one file, or an equal copy; the symbolic links are links.
        EXPECT_TRUE(readFile(ours + "/src/d/hard") == readFile(ours + "/src/a.txt"));
        struct stat st {};
        ASSERT_EQ(::lstat((ours + "/src/lnk").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

// The extractor fed in writes of every size down to one byte, so every header, datum and
// padding boundary falls inside a write somewhere.
TEST(UnTarZ, AnySplitOfTheStream) {
    const std::string src = makeSource(true);
    const std::string work = tempDir();
    sh("cd '" + src + "/..' && tar --format=posix -cf '" + work + "/t.tar' src");
    const Bytes tar = readFile(work + "/t.tar");
    sh("mkdir '" + work + "/ref' && tar -xf '" + work + "/t.tar' -C '" + work + "/ref'");
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::string out = work + "/out" + std::to_string(seed);
        ::mkdir(out.c_str(), 0755);
        TarExtractor t;
        Logger log;
        XString root;
        root.setFromUtf8(out.c_str());
        t.setUntarRoot(root);
        t.beginStreamingUntar(log);
        const uint32_t sizes[] = {1, 2, 3, 100, 511, 512, 513, 1000, 4096, 70000};
        size_t at = 0;
        while (at < tar.size()) {
            uint32_t n = sizes[rng() % 10];
            if (n > tar.size() - at) n = static_cast<uint32_t>(tar.size() - at);
            ASSERT_TRUE(t.writeBytes(tar.data() + at, n, nullptr, log)) << logText(log);
            at += n;
        }
        EXPECT_TRUE(t.FinishStreamingUntar(nullptr, log)) << logText(log);
        expectSameTree(out, work + "/ref");
    }
}

TEST(UnTarZ, EntriesStayUnderTheRoot) {
    const std::string base = tempDir();
    const std::string root = base + "/root";
    Bytes tar;
    append(tar, tarEntry("../escape.txt", "out"));
    append(tar, tarEntry("a/../../b.txt", "out"));
    append(tar, tarEntry("/abs/file.txt", "abs"));
    append(tar, tarEntry("C:\\win\\x.txt", "drive"));
    append(tar, tarEntry("ok.txt", "fine"));
    append(tar, tarEnd());
    Result r = untar(tar, root);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ(sh("cd '" + base + "' && find . | LC_ALL=C sort"),
              ".\n./root\n./root/abs\n./root/abs/file.txt\n./root/ok.txt\n./root/win\n"
              "./root/win/x.txt\n");
    EXPECT_TRUE(readFile(root + "/ok.txt") == (Bytes{'f', 'i', 'n', 'e'}));
    EXPECT_NE(r.log.find("Skipped an entry whose path has a \"..\" component."), std::string::npos);
    // With no-absolute clear the root still holds every entry.
    const std::string again = base + "/again";
    r = untar(tar, again, false);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(readFile(again + "/abs/file.txt").size(), 3u);

    // A link planted in the root is never written through: that entry fails, the rest is made
    // (as tar goes on), and the call fails at the end.
    const std::string outside = base + "/outside";
    const std::string planted = base + "/planted";
    ::mkdir(outside.c_str(), 0755);
    ::mkdir(planted.c_str(), 0755);
    ASSERT_EQ(::symlink(outside.c_str(), (planted + "/evil").c_str()), 0);
    Bytes evil;
    append(evil, tarEntry("first.txt", "1"));
    append(evil, tarEntry("evil/file.txt", "escaped"));
    append(evil, tarEntry("after.txt", "2"));
    append(evil, tarEnd());
    r = untar(evil, planted);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.log.find("nothing is written through it"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Failed to ensure ability to create output file for untar."),
              std::string::npos);
    EXPECT_NE(::access((outside + "/file.txt").c_str(), F_OK), 0);
    EXPECT_EQ(::access((planted + "/first.txt").c_str(), F_OK), 0);
    EXPECT_EQ(readFile(planted + "/after.txt"), Bytes{'2'});
    EXPECT_NE(r.log.find("entriesNotMade: 1"), std::string::npos) << r.log;
    // A link at a file's own place is replaced, not followed.
    ASSERT_EQ(::symlink((outside + "/victim").c_str(), (planted + "/first.txt.lnk").c_str()), 0);
    Bytes replace;
    append(replace, tarEntry("first.txt.lnk", "new"));
    append(replace, tarEnd());
    EXPECT_TRUE(untar(replace, planted).ok);
    EXPECT_NE(::access((outside + "/victim").c_str(), F_OK), 0);
    EXPECT_EQ(readFile(planted + "/first.txt.lnk").size(), 3u);

    // Without a root, absolute entries go where they point.
    const std::string target = base + "/absolute-target.txt";
    Bytes abs;
    append(abs, tarEntry(target, "there"));
    append(abs, tarEnd());
    EXPECT_TRUE(untar(abs, "", false).ok);
    EXPECT_EQ(readFile(target).size(), 5u);
}

TEST(UnTarZ, EntryTypes) {
    const std::string root = tempDir() + "/root";
    Bytes tar;
    TarFields empty;
    empty.name = "empty";
    empty.mtime = 123456789;
    append(tar, tarEntry(empty, {}));
    append(tar, tarEntry("file.txt", "content"));
    TarFields hard;
    hard.name = "hard.txt";
    hard.type = '1';
    hard.link = "file.txt";
    append(tar, tarEntry(hard, {}));
    hard.name = "dangling";
    hard.link = "/etc/passwd";
    append(tar, tarEntry(hard, {}));
    TarFields sym;
    sym.name = "sym";
    sym.type = '2';
    sym.link = "/etc/passwd";
    append(tar, tarEntry(sym, {}));
    TarFields fifo;
    fifo.name = "fifo";
    fifo.type = '6';
    append(tar, tarEntry(fifo, {}));
    TarFields global;
    global.name = "pax_global_header";
    global.type = 'g';
    const std::string g = "20 comment=ignored\n";
    global.size = g.size();
    append(tar, tarEntry(global, Bytes(g.begin(), g.end())));
    TarFields dir;
    dir.name = "dir/";
    dir.type = '5';
    dir.mtime = 987654321;
    append(tar, tarEntry(dir, {}));
    append(tar, tarEntry("dir/inside", "x"));
    // A GNU long name, then a PAX path: each names the entry that follows it.
    const std::string longDir(150, 'L');
    const std::string longName = longDir + "/" + std::string(150, 'M') + ".txt";
    TarFields ln;
    ln.name = "././@LongLink";
    ln.type = 'L';
    ln.size = longName.size() + 1;
    Bytes lnData(longName.begin(), longName.end());
    lnData.push_back(0);
    append(tar, tarEntry(ln, lnData));
    append(tar, tarEntry("short1", "long"));
    append(tar, paxEntry({{"path", "pax/named.txt"}, {"mtime", "1600000000.5"}}));
    append(tar, tarEntry("short2", "pax"));
    append(tar, tarEnd());
    append(tar, tarEntry("after-the-end", "ignored"));
    const Result r = untar(tar, root);
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(sh("cd '" + root + "' && find . | LC_ALL=C sort"),
              ".\n./" + longDir + "\n./" + longName +
                  "\n./dir\n./dir/inside\n./empty\n./file.txt\n./hard.txt\n"
                  "./pax\n./pax/named.txt\n./sym\n");
    EXPECT_TRUE(readFile(root + "/hard.txt") == readFile(root + "/file.txt"));
    struct stat st {};
    ASSERT_EQ(::stat((root + "/empty").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 123456789);  // an empty file gets its time too
    ASSERT_EQ(::stat((root + "/dir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 987654321);  // set after its content was made
    ASSERT_EQ(::stat((root + "/pax/named.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1600000000);
    for (const char* line :
         {"Skipped a hard link to a file this extraction did not make.",
          "Skipped an entry of a type that is not extracted.", "PAX header in streaming untar!"})
        EXPECT_NE(r.log.find(line), std::string::npos) << line << "\n" << r.log;
}

TEST(UnTarZ, WhereTheArchiveEnds) {
    Bytes two;
    append(two, tarEntry("one.txt", std::string(1000, '1')));
    append(two, tarEntry("two.txt", std::string(3000, '2')));
    struct Case {
        const char* what;
        size_t cut;  // bytes of the archive kept
        bool ok;
        const char* line;  // expected, or null for no warning
        size_t twoSize;
    };
    const Case cases[] = {
        {"at an entry boundary, no zero blocks", two.size(), true, nullptr, 3000},
        {"inside the next header", 1536 + 100, false, "The TAR archive ends inside a header.", 0},
        {"inside an entry's data", 1536 + 512 + 1000, false,
         "The TAR archive ends inside the data of an entry.", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = tempDir() + "/root";
        const Result r = untar(Bytes(two.begin(), two.begin() + c.cut), root);
        EXPECT_EQ(r.ok, c.ok) << r.log;
        if (c.line) {
            EXPECT_NE(r.log.find(c.line), std::string::npos) << r.log;
        } else {
            EXPECT_EQ(r.log.find("Improperly"), std::string::npos) << r.log;
        }
        if (!c.ok) {
            EXPECT_NE(r.log.find("Untar failed, possible corrupt .Z file."), std::string::npos);
        }
        EXPECT_EQ(readFile(root + "/one.txt").size(), 1000u);
        EXPECT_EQ(readFile(root + "/two.txt").size(), c.twoSize);
    }
}

TEST(UnTarZ, BadInput) {
    const std::string dir = tempDir();
    const Bytes good = [] {
        Bytes t;
        append(t, tarEntry("x.txt", "data"));
        append(t, tarEnd());
        return t;
    }();
    // gzip is not tried here.
    writeFile(dir + "/t.tar.gz", runPeer("gzip -c", good).out);
    Result r = untarFile(dir + "/t.tar.gz", dir + "/gz");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.log.find("Invalid compressed data (7)"), std::string::npos) << r.log;

    struct Case {
        const char* what;
        Bytes tar;
        const char* line;
    };
    Bytes badSum = good;
    badSum[0] = 'y';
    TarFields huge;
    huge.name = "././@LongLink";
    huge.type = 'L';
    huge.size = uint64_t{4} << 30;
    Bytes bigName = tarHeader(huge);
    append(bigName, Bytes(4096, 'n'));
    Bytes afterPax = paxEntry({{"size", "12"}});
    append(afterPax, badSum);
    const Case cases[] = {
        {"checksum", badSum, "Failed to parse tar header"},
        {"a long name of gigabytes", bigName, "The extended header is too large to hold."},
        {"after a PAX header", afterPax, "Failed to parse TAR header.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r = untar(c.tar, dir + "/bad");
        EXPECT_FALSE(r.ok);
        for (const char* line :
             {c.line, "StreamingUntarNext failed.", "Invalid compressed data (7)"})
            EXPECT_NE(r.log.find(line), std::string::npos) << line << "\n" << r.log;
    }
    EXPECT_NE(r.log.find("tarHeader"), std::string::npos);  // the block is dumped

    // PAX records with lengths that cannot be right are skipped; the entry is still made.
    TarFields pax;
    pax.name = "PaxHeaders/x";
    pax.type = 'x';
    const std::string text = "99999999999999999999 path=huge\n-5 path=negative\npath=nolength\n";
    pax.size = text.size();
    Bytes odd = tarEntry(pax, Bytes(text.begin(), text.end()));
    append(odd, good);
    r = untar(odd, dir + "/odd");
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ(readFile(dir + "/odd/x.txt").size(), 4u);

    // A missing archive: the source's lines, no "Failed.".
    r = untarFile(dir + "/missing.tar.Z", dir + "/none");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.log.find("Failed to open file data source."), std::string::npos);
    EXPECT_EQ(r.log.find("Failed."), std::string::npos);

    // An abort from the progress callback stops the decoder.
    const std::string z = dir + "/abort.tar.Z";
    Bytes noisy;
    TarFields nf;
    nf.name = "noise.bin";
    const Bytes noise = randomBytes(3000000, 5);
    nf.size = noise.size();
    append(noisy, tarEntry(nf, noise));
    append(noisy, tarEnd());
    writeFile(z, runPeer("compress -c", noisy).out);
    Percents events;
    events.abortAt = 10;
    r = untarFile(z, dir + "/aborted", true, &events);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.log.find("Invalid compressed data (7)"), std::string::npos) << r.log;
    Percents all;
    r = untarFile(z, dir + "/whole", true, &all);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ(all.last, 100);
}

// What GNU tar keeps, kept here too: a file stored twice (the second copy a hard link to the
// first), a v7 directory with a bogus size, a hard link that claims its file's size, links.
TEST(UnTarZ, LosesNothingTarKeeps) {
    ASSERT_TRUE(haveTool("tar") && haveTool("compress"));
    const std::string work = tempDir();
    const std::string src = work + "/s";
    sh("mkdir -p '" + src + "/dir' && echo one > '" + src + "/dir/file' && echo two > '" + src +
       "/f'");
    Bytes v7;
    TarFields oldDir;
    oldDir.name = "olddir/";
    oldDir.type = '0';
    oldDir.size = 1;  // and no data: the next block is the next header
    oldDir.ustar = false;
    append(v7, tarHeader(oldDir));
    append(v7, tarEntry("olddir/inner", "inner"));
    append(v7, tarEntry("f", "abc"));
    TarFields sized;
    sized.name = "h";
    sized.type = '1';
    sized.link = "f";
    sized.size = 3;
    append(v7, tarHeader(sized));
    append(v7, tarEntry("g", "after"));
    append(v7, tarEnd());
    writeFile(work + "/v7.tar", v7);
    struct Case {
        const char* what;
        std::string make;  // writes t.tar in work
    };
    const Case cases[] = {
        {"a directory and a file in it", "cd '" + src + "' && tar cf ../t.tar dir dir/file"},
        {"one file twice", "cd '" + src + "' && tar cf ../t.tar f f"},
        {"hand-built old entries", "cp '" + work + "/v7.tar' '" + work + "/t.tar'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sh("rm -rf '" + work + "/ref' '" + work + "/ours' && " + c.make);
        sh("mkdir '" + work + "/ref' && tar -xf '" + work + "/t.tar' -C '" + work + "/ref'");
        const Result r = untar(readFile(work + "/t.tar"), work + "/ours");
        EXPECT_TRUE(r.ok) << r.log;
        expectSameTree(work + "/ours", work + "/ref");
        EXPECT_NE(tree(work + "/ours"), "");
    }
}

TEST(UnTarZ, ModesAndLinksCannotReachOut) {
    const std::string base = tempDir();
    const std::string outside = base + "/outside";
    ::mkdir(outside.c_str(), 0755);
    Bytes tar;
    TarFields setuid;
    setuid.name = "suid";
    setuid.mode = 06755;
    setuid.size = 1;
    append(tar, tarEntry(setuid, Bytes{'x'}));
    TarFields sticky;
    sticky.name = "ro";
    sticky.type = '5';
    sticky.mode = 01555;  // made read-only at the end, after its entry went in
    append(tar, tarEntry(sticky, {}));
    append(tar, tarEntry("ro/in", "in"));
    TarFields sym;
    sym.name = "lnk";
    sym.type = '2';
    sym.link = outside;
    append(tar, tarEntry(sym, {}));
    append(tar, tarEntry("lnk/through.txt", "escaped"));
    Result r = untar(tar, base + "/root");
    EXPECT_FALSE(r.ok);  // the placeholder is in the way of the entry's directory
    EXPECT_NE(r.log.find("Failed to ensure ability to create output file for untar."),
              std::string::npos)
        << r.log;
    EXPECT_NE(::access((outside + "/through.txt").c_str(), F_OK), 0);
    const uint32_t mask = ::geteuid() == 0 ? 0777 : 0777 & ~[] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return static_cast<uint32_t>(m);
    }();
    struct stat st {};
    ASSERT_EQ(::stat((base + "/root/suid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755 & mask);
    ASSERT_EQ(::stat((base + "/root/ro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555 & mask);
    EXPECT_EQ(readFile(base + "/root/ro/in").size(), 2u);
    // Even after a failure the link that was due is made, pointing where the archive said.
    char text[256] = {};
    ASSERT_GT(::readlink((base + "/root/lnk").c_str(), text, sizeof text - 1), 0);
    EXPECT_EQ(std::string(text), outside);

    // A later entry at a link's place wins, as it would with tar.
    Bytes later;
    sym.name = "twice";
    append(later, tarEntry(sym, {}));
    append(later, tarEntry("twice", "file"));
    append(later, tarEnd());
    r = untar(later, base + "/later");
    EXPECT_TRUE(r.ok) << r.log;
    ASSERT_EQ(::lstat((base + "/later/twice").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // An empty root is the current directory, under the same rules: a link planted there is not
    // followed out of it.
    const std::string cwd = base + "/cwd";
    ::mkdir(cwd.c_str(), 0755);
    ASSERT_EQ(::symlink(outside.c_str(), (cwd + "/evil").c_str()), 0);
    Bytes evil;
    append(evil, tarEntry("evil/planted.txt", "escaped"));
    append(evil, tarEntry("here.txt", "here"));
    append(evil, tarEnd());
    char* old = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    r = untar(evil, "");
    ASSERT_EQ(::chdir(old), 0);
    std::free(old);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(::access((outside + "/planted.txt").c_str(), F_OK), 0);
}

// Sparse files in every form GNU tar writes them: the same bytes, the same length, and the holes
// left as holes.
TEST(UnTarZ, SparseFilesAsTarWritesThem) {
    ASSERT_TRUE(haveTool("tar") && haveTool("compress"));
    const std::string work = tempDir();
    const std::string src = work + "/src";
    ::mkdir(src.c_str(), 0755);
    // Thirty regions (old GNU headers hold four, the rest go in extension blocks), a hole at
    // the end, and a file that is all hole.
    std::string cmd = "cd '" + src + "'";
    for (int i = 0; i < 30; ++i)
        cmd += " && printf 'region %d' " + std::to_string(i) +
               " | dd of=sp bs=1 seek=" + std::to_string(i * 65536 + 100) +
               " conv=notrunc status=none";
    sh(cmd + " && truncate -s 4M sp && truncate -s 1M hole && touch -d 2001-01-01 sp hole");
    const char* writers[] = {"tar --format=gnu -S", "tar --format=posix --sparse-version=0.0 -S",
                             "tar --format=posix --sparse-version=0.1 -S",
                             "tar --format=posix --sparse-version=1.0 -S"};
    for (const char* writer : writers) {
        SCOPED_TRACE(writer);
        sh("rm -rf '" + work + "/ref' '" + work + "/ours' && cd '" + work + "' && " + writer +
           " -cf t.tar src && mkdir ref && tar -xf t.tar -C ref");
        ASSERT_LT(readFile(work + "/t.tar").size(), 200000u);  // stored sparse
        const Result r = untar(readFile(work + "/t.tar"), work + "/ours");
        EXPECT_TRUE(r.ok) << r.log;
        expectSameTree(work + "/ours", work + "/ref");
        struct stat st {};
        ASSERT_EQ(::stat((work + "/ours/src/sp").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 4 << 20);
        EXPECT_LT(st.st_blocks * 512, 1 << 20);  // the holes are not written
    }

    // Maps that do not add up are read as bsdtar reads them (GNU tar garbles most and loses
    // what follows): the same file, the same verdict, and the entry after it always made.
    struct Odd {
        const char* what;
        Bytes entry;
    };
    const auto pax01 = [](const std::string& map, const std::string& realSize,
                          const std::string& data) {
        Bytes e = paxEntry(
            {{"GNU.sparse.name", "odd"}, {"GNU.sparse.size", realSize}, {"GNU.sparse.map", map}});
        append(e, tarEntry("GNUSparseFile.1/odd", data));
        return e;
    };
    // An old GNU 'S' header: up to four regions in the header itself.
    const auto oldGnu = [](std::vector<std::pair<uint64_t, uint64_t>> map, uint64_t realSize,
                           const Bytes& data) {
        TarFields f;
        f.name = "odd";
        f.type = 'S';
        f.size = data.size();
        f.ustar = false;
        Bytes h = tarHeader(f);
        std::memcpy(h.data() + 257, "ustar  ", 8);
        const auto octal = [&](size_t at, uint64_t v) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%011llo", static_cast<unsigned long long>(v));
            std::memcpy(h.data() + at, buf, 12);
        };
        for (size_t i = 0; i < map.size(); ++i) {
            octal(386 + 24 * i, map[i].first);
            octal(398 + 24 * i, map[i].second);
        }
        octal(483, realSize);
        fixChecksum(h);
        Bytes e = h;
        append(e, data);
        e.resize(e.size() + (512 - data.size() % 512) % 512, 0);
        return e;
    };
    // GNU tar 1.27's PAX 1.0 entry: its "size" record holds the real size, the ustar header
    // the stored one.
    std::string mapText = "1\n1000\n5\n";
    mapText.resize(512, '\0');
    Bytes pax10 = paxEntry({{"GNU.sparse.major", "1"},
                            {"GNU.sparse.minor", "0"},
                            {"GNU.sparse.name", "odd"},
                            {"GNU.sparse.realsize", "5000"},
                            {"size", "5000"}});
    append(pax10, tarEntry("GNUSparseFile.0/odd", mapText + "hello"));
    const Odd odd[] = {
        {"regions out of order", pax01("100,2,50,2", "200", "abcd")},
        {"regions overlapping", pax01("0,5,3,3", "10", "AAAAABBB")},
        {"a region past the end", pax01("100,2,190,20", "200", std::string(22, 'r'))},
        {"stored data past the regions", pax01("0,4", "10", std::string(512, 'Q'))},
        {"an old GNU entry with an empty map", oldGnu({}, 0, Bytes(512, 'Z'))},
        {"an old GNU entry unsorted",
         oldGnu({{6, 3}, {0, 3}}, 10, Bytes{'B', 'B', 'B', 'A', 'A', 'A'})},
        {"a PAX 1.0 size record of the real size", pax10},
    };
    for (const Odd& o : odd) {
        SCOPED_TRACE(o.what);
        Bytes tar = o.entry;
        append(tar, tarEntry("after.txt", "after"));
        append(tar, tarEnd());
        const std::string base = tempDir();
        writeFile(base + "/a.tar", tar);
        ::mkdir((base + "/bsd").c_str(), 0755);
        const PeerResult bsd = runPeer("bsdtar -xf " + base + "/a.tar -C " + base + "/bsd", {});
        const Result r = untar(tar, base + "/ours");
        EXPECT_EQ(r.ok, bsd.status == 0) << bsd.err << r.log;
        EXPECT_TRUE(readFile(base + "/ours/odd") == readFile(base + "/bsd/odd"));
        EXPECT_TRUE(readFile(base + "/ours/after.txt") == (Bytes{'a', 'f', 't', 'e', 'r'}));
    }
}

namespace {

Bytes fileEntry(const std::string& name, const std::string& data, uint32_t mode = 0) {
    TarFields f;
    f.name = name;
    f.size = data.size();
    f.mode = mode;
    return tarEntry(f, Bytes(data.begin(), data.end()));
}

Bytes linkEntry(const std::string& name, char type, const std::string& target) {
    TarFields f;
    f.name = name;
    f.type = type;
    f.link = target;
    return tarHeader(f);
}

Bytes typedEntry(const std::string& name, char type, const std::string& data = {}) {
    TarFields f;
    f.name = name;
    f.type = type;
    f.size = data.size();
    return tarEntry(f, Bytes(data.begin(), data.end()));
}

Bytes archive(std::initializer_list<Bytes> parts, bool end = true) {
    Bytes a;
    for (const Bytes& p : parts) append(a, p);
    if (end) append(a, tarEnd());
    return a;
}

}  // namespace

// Cut archives and entries that cannot be made, against GNU tar: the same verdict and the same
// tree. One bad entry costs that entry; only a stream that cannot go on stops the rest.
TEST(UnTarZ, GoesOnAsTarDoes) {
    const std::string longName(300, 'n');
    const Bytes two =
        archive({fileEntry("one.txt", std::string(1000, '1')), fileEntry("two.txt", "2")}, false);
    // A Solaris ACL as its writer stores it: bsdtar reads it, GNU tar extracts it as a file that
    // the real entry after it replaces.
    const std::string acl("01000003\0user::rw-,group::r--,other::r--\0", 42);
    struct Case {
        const char* what;
        Bytes tar;
        // GNU tar lets a cut inside the first 10 KiB record pass; bsdtar is the oracle there.
        bool bsdVerdict = false;
    };
    const Case cases[] = {
        {"cut 300 bytes into the second header", Bytes(two.begin(), two.begin() + 1536 + 300),
         true},
        {"cut at a block boundary, no end blocks", two},
        {"a file under a symbolic link's name",
         archive(
             {linkEntry("lnk", '2', "x"), fileEntry("lnk/through", "t"), fileEntry("z.txt", "z")})},
        {"a path through a regular file",
         archive({fileEntry("f", "f"), fileEntry("f/g", "g"), fileEntry("z.txt", "z")})},
        {"a name too long for the OS",
         archive(
             {paxEntry({{"path", longName}}), fileEntry("ignored", "n"), fileEntry("z.txt", "z")})},
        {"ACL headers and a volume label",
         archive({typedEntry("label", 'V'), typedEntry("a.txt", 'A', acl), fileEntry("a.txt", "a"),
                  typedEntry("b.txt", 'A', acl), fileEntry("b.txt", "b")})},
        {"a hard link to a symbolic link made before",
         archive(
             {fileEntry("target", "t"), linkEntry("l", '2', "target"), linkEntry("h", '1', "l")})},
        {"a file, then a directory at its place",
         archive({fileEntry("p", "p"), typedEntry("p/", '5'), fileEntry("p/q", "q"),
                  fileEntry("z", "z")})},
        {"a symbolic link, then a directory at its place",
         archive({linkEntry("l", '2', "x"), typedEntry("l/", '5'), fileEntry("l/f", "f")})},
        {"the first file's bits", archive({fileEntry("rw", "w", 0666), fileEntry("x", "x", 0664)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = tempDir();
        writeFile(base + "/a.tar", c.tar);
        ::mkdir((base + "/ref").c_str(), 0755);
        const PeerResult ref = runPeer("tar -xf " + base + "/a.tar -C " + base + "/ref", {});
        ::mkdir((base + "/bsd").c_str(), 0755);
        const PeerResult bsd = runPeer("bsdtar -xf " + base + "/a.tar -C " + base + "/bsd", {});
        const Result ours = untar(c.tar, base + "/ours");
        EXPECT_EQ(ours.ok, (c.bsdVerdict ? bsd : ref).status == 0) << ref.err << ours.log;
        expectSameTree(base + "/ours", base + "/ref");
    }
}

// Thousands of skipped entries fill the call's log; its verdict still lands, and the log says
// how many lines it left out.
TEST(UnTarZ, TheVerdictSurvivesALongLog) {
    Bytes tar;
    for (int i = 0; i < 5100; ++i) append(tar, tarEntry("../escape" + std::to_string(i), "e"));
    append(tar, tarEnd());
    const Result r = untar(tar, tempDir() + "/root");
    EXPECT_TRUE(r.ok);
    EXPECT_NE(r.log.find("logLinesLeftOut: "), std::string::npos);
    EXPECT_NE(r.log.find("    Success.\r\n  --UnTarZ"), std::string::npos)
        << r.log.substr(r.log.size() - 400);
}

// As root the archived owners, as GNU tar gives them (names known here, else the ids; a link's
// own); with the setting off, the extracting user's.
TEST(UnTarZ, OwnersAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives files away";
    TarFields dir;
    dir.name = "d/";
    dir.type = '5';
    const Bytes tar = archive(
        {tarHeader(dir), fileEntry("d/f", "f"), linkEntry("d/l", '2', "f"), fileEntry("g", "g")});
    const std::string base = tempDir();
    writeFile(base + "/a.tar", tar);
    ::mkdir((base + "/ref").c_str(), 0755);
    ASSERT_EQ(runPeer("tar -xf " + base + "/a.tar -C " + base + "/ref", {}).status, 0);
    const auto owners = [&](const std::string& d) {
        return sh("cd '" + d + "' && find . -mindepth 1 -printf '%P %U %G\\n' | LC_ALL=C sort");
    };
    ASSERT_TRUE(untar(tar, base + "/ours").ok);
    EXPECT_EQ(owners(base + "/ours"), owners(base + "/ref"));
    EXPECT_NE(owners(base + "/ours").find("d/l 1000 1000"), std::string::npos);
    // Off: everything is root's.
    ClsUnixCompress uc;
    uc.setUntarSameOwner(false);
    const std::string z = base + "/a.tar.Z";
    writeFile(z, runPeer("compress -c", tar).out);
    XString in, root;
    in.setFromUtf8(z.c_str());
    root.setFromUtf8((base + "/mine").c_str());
    ASSERT_TRUE(uc.UnTarZ(in, root, true, nullptr));
    EXPECT_EQ(owners(base + "/mine"), "d 0 0\nd/f 0 0\nd/l 0 0\ng 0 0\n");
}

// Files archived as root's need no change of owner when root makes them, unless the directory
// hands its own group down (set-group-ID): then they still get root's group, as with tar.
TEST(UnTarZ, RootsFilesInASetGroupIdDirectory) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives files away";
    TarFields f;
    f.name = "r";
    f.size = 1;
    f.uid = f.gid = 0;
    TarFields u = f;
    u.name = "u";
    u.uid = u.gid = 1000;
    const Bytes tar = archive({tarEntry(f, Bytes{'r'}), tarEntry(u, Bytes{'u'})});
    const std::string base = tempDir();
    writeFile(base + "/a.tar", tar);
    for (const char* d : {"/ref", "/ours"}) {
        const std::string p = base + d;
        ASSERT_EQ(::mkdir(p.c_str(), 0755), 0);
        ASSERT_EQ(::chown(p.c_str(), 0, 1000), 0);
        ASSERT_EQ(::chmod(p.c_str(), 02775), 0);
    }
    ASSERT_EQ(runPeer("tar -xf " + base + "/a.tar -C " + base + "/ref", {}).status, 0);
    ASSERT_TRUE(untar(tar, base + "/ours").ok);
    const auto owners = [&](const std::string& d) {
        return sh("cd '" + d + "' && find . -mindepth 1 -printf '%P %U %G\\n' | LC_ALL=C sort");
    };
    EXPECT_EQ(owners(base + "/ours"), "r 0 0\nu 1000 1000\n");
    EXPECT_EQ(owners(base + "/ours"), owners(base + "/ref"));
}
