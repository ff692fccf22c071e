// The hostile fixtures of tests/data/hostile/ (see make-hostile.py there): each one through the
// component's UncompressMemory and through `uc uncompress`, against the standard tool named in
// the MANIFEST.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "support/DataGen.h"
#include "support/Peer.h"
#include "text/DataBuffer.h"

using namespace quorvan;

using namespace qvtest;

namespace {

struct Fixture {
    std::string name;
    bool ok = false;
    std::string oracle;
    std::string relation;
};

std::vector<Fixture> manifest() {
    std::vector<Fixture> all;
    std::ifstream in(std::string(QVUC_TEST_DATA) + "/hostile/MANIFEST");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Fixture f;
        std::string expect;
        fields >> f.name >> expect >> f.oracle >> f.relation;
        f.ok = expect == "ok";
        all.push_back(f);
    }
    return all;
}

bool isPrefix(const Bytes& prefix, const Bytes& of) {
    return prefix.size() <= of.size() && std::equal(prefix.begin(), prefix.end(), of.begin());
}

TEST(HostileFiles, EachFixtureAsTheManifestSays) {
    const std::vector<Fixture> fixtures = manifest();
    ASSERT_GE(fixtures.size(), 10u);
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const Bytes input = readFile(std::string(QVUC_TEST_DATA) + "/hostile/" + f.name);
        ASSERT_FALSE(input.empty());

        ClsUnixCompress uc;
        DataBuffer src, dst;
        src.append(input.data(), static_cast<uint32_t>(input.size()));
        const bool ok = uc.UncompressMemory(src, dst);
        const Bytes ours(dst.getData(), dst.getData() + dst.getSize());
        XString log;
        uc.LastErrorText(log);
        EXPECT_EQ(ok, f.ok) << log.getUtf8();
        EXPECT_NE(std::string(log.getUtf8()).find(ok ? "Success." : "Failed."), std::string::npos);

        // The tool gives the same bytes and says the same (bytes after the last gzip member
        // are a warning there, status 2, as in gzip).
        const PeerResult tool = runPeer(std::string(QVUC_UC_PATH) + " uncompress -q", input);
        EXPECT_EQ(tool.status, !f.ok ? 1 : uc.gzipTrailingBytes() ? 2 : 0);
        EXPECT_TRUE(tool.out == ours) << tool.out.size() << " vs " << ours.size();

        if (f.oracle == "none") continue;
        const PeerResult peer = runPeer(f.oracle + " -dc", input);
        // gzip's 2 is a warning (trailing garbage ignored): its output is complete.
        const bool peerOk = peer.status == 0 || (f.oracle == "gzip" && peer.status == 2);
        if (f.relation == "same") {
            EXPECT_EQ(peerOk, f.ok) << peer.err;
            EXPECT_TRUE(peer.out == ours) << peer.out.size() << " vs " << ours.size();
        } else {
            // We keep at least what the standard tool writes.
            EXPECT_TRUE(isPrefix(peer.out, ours)) << peer.out.size() << " vs " << ours.size();
            if (!f.ok) {
                EXPECT_FALSE(peerOk);
            }
        }
    }
}

}  // namespace
