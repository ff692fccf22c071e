// In-process codec throughput, memory to memory, on the benchmark data.
#include <benchmark/benchmark.h>

#include "codec/Lzw.h"
#include "log/LogNull.h"
#include "stream/MemoryDataSource.h"
#include "stream/OutputDataBuffer.h"
#include "support/DataGen.h"
#include "text/DataBuffer.h"

using namespace quorvan;

namespace {
constexpr size_t kSize = 16u << 20;

// Both data sets are built on the first call, whichever kind is asked for, and live until exit, so
// the returned reference stays valid. Kind 0 is text; any other value gives binary.
const qvtest::Bytes& input(int kind) {
    static const qvtest::Bytes text = qvtest::textLike(kSize, 20261223ull);
    static const qvtest::Bytes binary = qvtest::binaryLike(kSize, 20261223ull);
    return kind == 0 ? text : binary;
}

void compressInto(const qvtest::Bytes& in, DataBuffer& out) {
    LogNull log;
    MemoryDataSource src(in.data(), in.size());
    OutputDataBuffer sink(&out);
    lzwCompressStream(src, sink, true, log, nullptr);
}

void BM_Compress(benchmark::State& st) {
    // Fetched before the loop so that generating the data is not timed.
    const auto& in = input(static_cast<int>(st.range(0)));
    DataBuffer out;
    for (auto _ : st) {
        out.clear();
        compressInto(in, out);
        benchmark::DoNotOptimize(out.getData());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
    st.SetLabel(st.range(0) == 0 ? "text" : "binary");
}

void BM_Uncompress(benchmark::State& st) {
    const auto& in = input(static_cast<int>(st.range(0)));
    DataBuffer z;
    // Compressed once, ahead of the loop, so that only decoding is timed.
    compressInto(in, z);
    DataBuffer out;
    LogNull log;
    for (auto _ : st) {
        out.clear();
        // The source is rebuilt each pass so that decoding starts again at the first compressed
        // byte.
        MemoryDataSource src(z.getData(), z.getSize());
        OutputDataBuffer sink(&out);
        lzwUncompressStream(src, sink, true, log, nullptr);
        benchmark::DoNotOptimize(out.getData());
    }
    // Counts plain bytes, not the compressed size in z, so the rate compares directly with
    // BM_Compress.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
    st.SetLabel(st.range(0) == 0 ? "text" : "binary");
}
}  // namespace

// Each Arg reaches input() through st.range(0): 0 runs text, 1 runs binary.
BENCHMARK(BM_Compress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uncompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
