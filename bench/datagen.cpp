// Writes deterministic benchmark data to stdout: `bench_datagen text|binary MEGABYTES [SEED]`.
// The same arguments give the same bytes on every machine, so figures are comparable between
// runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/DataGen.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_datagen text|binary|random MEGABYTES [SEED]\n");
        return 2;
    }
    const bool text = std::strcmp(argv[1], "text") == 0;
    const bool random = std::strcmp(argv[1], "random") == 0;
    const long mb = std::strtol(argv[2], nullptr, 10);
    const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261223ull;
    // Generated in 8 MiB pieces with seeds derived from the base one, so memory stays small
    // for a 1 GiB stream.
    const size_t piece = 8u << 20;
    const size_t total = static_cast<size_t>(mb) << 20;
    for (size_t done = 0, i = 0; done < total; done += piece, ++i) {
        const size_t n = total - done < piece ? total - done : piece;
        const auto chunk = random ? qvtest::randomBytes(n, seed + i)
                           : text ? qvtest::textLike(n, seed + i)
                                  : qvtest::binaryLike(n, seed + i);
        if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) return 1;
    }
    return 0;
}
