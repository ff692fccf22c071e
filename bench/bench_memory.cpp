// UncompressMemory of one file, whole in memory: prints the output size, the seconds the call
// took and the page faults it caused. bench/run.sh feeds it a small .Z that expands to about
// 2 GB, where the growth of the output buffer is what costs.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "component/ClsUnixCompress.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quorvan;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_memory FILE.Z\n");
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    DataBuffer in, out;
    in.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ClsUnixCompress uc;
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = uc.UncompressMemory(in, out);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    getrusage(RUSAGE_SELF, &after);
    std::printf("%s %u bytes in %.3f s, %ld minor page faults\n", ok ? "ok" : "FAILED",
                out.getSize(), s, after.ru_minflt - before.ru_minflt);
    return ok ? 0 : 1;
}
