// uc under the names compress, uncompress and zcat against ncompress's own tools: the same
// command lines on the same files must leave the same files, write the same bytes to stdout and
// exit with the same status. Messages are not compared (ours name the program first).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/DataGen.h"
#include "support/Peer.h"

using namespace qvtest;

namespace {

const std::string kUc = QVUC_UC_PATH;

// A directory of links named as the drop-in is called.
std::string dropInBin() {
    static const std::string bin = [] {
        const std::string dir = tempDir() + "/bin";
        ::mkdir(dir.c_str(), 0755);
        for (const char* name : {"compress", "uncompress", "zcat"})
            EXPECT_EQ(::symlink(kUc.c_str(), (dir + "/" + name).c_str()), 0);
        return dir;
    }();
    return bin;
}

// The same starting files for either tool.
std::string makeFiles() {
    const std::string dir = tempDir();
    writeFile(dir + "/a", textLike(100000, 61));
    writeFile(dir + "/b", binaryLike(50000, 62));
    writeFile(dir + "/t", Bytes{'h', 'i', '\n'});
    writeFile(dir + "/g.Z", Bytes{'g', 'a', 'r', 'b', 'a', 'g', 'e', '\n'});
    ::mkdir((dir + "/sub").c_str(), 0755);
    writeFile(dir + "/sub/c", textLike(30000, 63));
    writeFile(dir + "/sub/d.Z", runPeer("compress -c", textLike(20000, 64)).out);
    writeFile(dir + "/sub/e", textLike(1000, 65));
    writeFile(dir + "/sub/e.Z", Bytes{'o', 'l', 'd'});
    return dir;
}

// Every file left, with its size and a checksum of its bytes.
std::string listing(const std::string& dir) {
    const PeerResult r =
        runPeer("cd '" + dir + "' && find . -type f | LC_ALL=C sort | xargs -r cksum", {});
    return std::string(r.out.begin(), r.out.end());
}

}  // namespace

TEST(DropIn, SameResultsAsNcompress) {
    ASSERT_TRUE(haveTool("compress") && haveTool("uncompress.real"));
    struct Case {
        const char* ours;             // as a script calls it
        const char* ref;              // the same through ncompress
        const char* input = nullptr;  // a file of the directory on stdin
    };
    const Case cases[] = {
        {"compress a b", "compress a b"},
        {"compress -v a", "compress -v a"},
        {"compress t", "compress t"},  // would not shrink: kept, status 2
        {"compress -f t", "compress -f t"},
        {"compress -c a", "compress -c a"},
        {"compress -cf t", "compress -cf t"},
        {"compress -b 12 a", "compress -b 12 a"},
        {"compress -b12 -c b", "compress -b12 -c b"},
        {"compress -r sub", "compress -r sub"},  // sub/e.Z exists: e stays
        {"compress -rf sub", "compress -rf sub"},
        {"compress g.Z", "compress g.Z"},  // already .Z
        {"compress missing", "compress missing"},
        {"compress t missing", "compress t missing"},  // the last input's status
        {"compress missing t", "compress missing t"},
        {"compress sub", "compress sub"},  // a directory without -r
        {"compress", "compress", "a"},
        {"compress -", "compress -", "t"},
        {"compress -d sub/d.Z", "compress -d sub/d.Z"},
        {"uncompress sub/d.Z", "uncompress.real sub/d.Z"},
        {"uncompress sub/d", "uncompress.real sub/d"},  // .Z added
        {"uncompress -c sub/d.Z", "uncompress.real -c sub/d.Z"},
        {"uncompress g.Z", "uncompress.real g.Z"},  // not compressed: status 2
        {"uncompress -c g.Z", "uncompress.real -c g.Z"},
        {"uncompress missing", "uncompress.real missing"},
        {"uncompress -r sub", "uncompress.real -r sub"},
        {"uncompress", "uncompress.real", "sub/d.Z"},
        {"zcat sub/d.Z", "compress -dc sub/d.Z"},
        {"zcat sub/d", "compress -dc sub/d"},
        {"compress -z a", "compress -z a"},  // unknown flag
        {"compress -b", "compress -b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ours);
        const std::string mine = makeFiles(), theirs = makeFiles();
        const std::string in = c.input ? std::string(" < ") + c.input : std::string();
        const PeerResult ours =
            runPeer("cd '" + mine + "' && PATH='" + dropInBin() + "':$PATH " + c.ours + in, {});
        const PeerResult ref = runPeer("cd '" + theirs + "' && " + c.ref + in, {});
        EXPECT_EQ(ours.status, ref.status) << ours.err << "\n--- ncompress:\n" << ref.err;
        EXPECT_TRUE(ours.out == ref.out);
        EXPECT_EQ(listing(mine), listing(theirs));
    }
}

// What ncompress cannot be asked: -k, and that the input stays when the output fails.
TEST(DropIn, KeepAndFailures) {
    const std::string dir = makeFiles();
    const std::string path = "cd '" + dir + "' && PATH='" + dropInBin() + "':$PATH ";
    PeerResult r = runPeer(path + "compress -k a", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(::access((dir + "/a").c_str(), F_OK), 0);
    EXPECT_TRUE(runPeer("compress -dc", readFile(dir + "/a.Z")).out == readFile(dir + "/a"));
    // A full disk: the output is not complete, so the input stays.
    r = runPeer(path + "compress -c b > /dev/full", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(::access((dir + "/b").c_str(), F_OK), 0);
    // A stream of 9-bit codes reads back with gzip.
    r = runPeer(path + "compress -b 9 -c a | gzip -dc | cmp - a", {});
    EXPECT_EQ(r.status, 0) << r.err;
    r = runPeer(path + "compress -V", {});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(std::string(r.out.begin(), r.out.end()).find("QuorvanUC"), std::string::npos);
}
