// Arbitrary bytes as a .tar stream into the extractor, in writes whose sizes come from the
// input, under a root inside a sentinel directory. Besides "no crash, no bad memory access, no
// hang": nothing may appear in the sentinel beside the root, whatever the headers claim.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "charset/XString.h"
#include "log/Logger.h"
#include "tar/TarExtractor.h"

using namespace quorvan;

namespace {

// The sentinel goes with the process when it exits (libFuzzer ends a timed run with exit()).
struct Sentinel {
    Sentinel() {
        char tmpl[] = "/tmp/qvuc-fuzz-untar-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        if (!made) std::abort();
        path = made;
    }
    ~Sentinel() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

const std::filesystem::path& sentinel() {
    static const Sentinel dir;
    return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::filesystem::path root = sentinel() / "root";
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directory(root, ec);
    // The first byte picks the write size: 1..256 bytes, or whole blocks.
    const uint32_t piece = data[0] < 200 ? data[0] + 1u : (data[0] - 199u) * 512u;
    ++data;
    --size;

    TarExtractor tar;
    Logger log;
    XString r;
    r.setFromUtf8(root.c_str());
    tar.setUntarRoot(r);
    tar.beginStreamingUntar(log);
    for (size_t at = 0; at < size;) {
        const uint32_t n = size - at < piece ? static_cast<uint32_t>(size - at) : piece;
        if (!tar.writeBytes(data + at, n, nullptr, log)) break;
        at += n;
    }
    tar.FinishStreamingUntar(nullptr, log);

    for (const auto& entry : std::filesystem::directory_iterator(sentinel(), ec)) {
        if (entry.path().filename() != "root") {
            std::fprintf(stderr, "written outside the root: %s\n", entry.path().c_str());
            std::abort();
        }
    }
    return 0;
}
