// Inflate throughput against zlib's inflate, in the same run, on gzip -6 and gzip -9 output of
// 64 MB of generated text-like and binary-like data. zlib is linked here only, as the yardstick.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "gzip/InflateState.h"
#include "log/LogNull.h"
#include "stream/MemoryDataSource.h"
#include "stream/Output.h"
#include "support/DataGen.h"

using namespace quorvan;

namespace {
constexpr size_t kSize = 64u << 20;

// Runs the real gzip over the data and returns the raw deflate body of its single member.
qvtest::Bytes gzipDeflate(const qvtest::Bytes& data, int level) {
    char tmpl[] = "/tmp/qvuc-bench-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    FILE* f = fdopen(fd, "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    const std::string cmd = "gzip -n -" + std::to_string(level) + " -c < " + tmpl;
    FILE* p = popen(cmd.c_str(), "r");
    qvtest::Bytes gz;
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) gz.insert(gz.end(), buf, buf + n);
    pclose(p);
    std::remove(tmpl);
    if (gz.size() < 18 || gz[0] != 0x1F || gz[1] != 0x8B || gz[3] != 0) std::abort();
    return qvtest::Bytes(gz.begin() + 10, gz.end() - 8);
}

const qvtest::Bytes& plain(int kind) {
    static const qvtest::Bytes text = qvtest::textLike(kSize, 20261223ull);
    static const qvtest::Bytes binary = qvtest::binaryLike(kSize, 20261223ull);
    return kind == 0 ? text : binary;
}

const qvtest::Bytes& deflated(int kind, int level) {
    static std::map<std::pair<int, int>, qvtest::Bytes> cache;
    auto it = cache.find({kind, level});
    if (it == cache.end())
        it = cache.emplace(std::make_pair(kind, level), gzipDeflate(plain(kind), level)).first;
    return it->second;
}

// Counts and touches the output, as a consumer would; no copy.
class CountingOutput : public Output {
  public:
    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                        LogBase&) override {
        total += n;
        last = data[n - 1];
        return true;
    }
    uint64_t total = 0;
    unsigned char last = 0;
};

std::string label(const benchmark::State& st) {
    return std::string(st.range(0) == 0 ? "text" : "binary") + " gzip -" +
           std::to_string(st.range(1));
}

void BM_Quorvan(benchmark::State& st) {
    const auto& z = deflated(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
    LogNull log;
    for (auto _ : st) {
        MemoryDataSource src(z.data(), z.size());
        CountingOutput out;
        InflateState state;
        if (!state.inflateSource(src, 32768, out, nullptr, log) || out.total != kSize)
            st.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.last);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
    st.SetLabel(label(st));
}

// zlib with the same shape of work: 32 KiB of input at a time, output through a 128 KiB buffer
// handed to a consumer.
void BM_Zlib(benchmark::State& st) {
    const auto& z = deflated(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
    std::string outbuf(128 * 1024, '\0');
    for (auto _ : st) {
        z_stream zs{};
        inflateInit2(&zs, -15);
        zs.next_in = const_cast<Bytef*>(z.data());
        uint64_t total = 0;
        size_t fed = 0;
        int ret = Z_OK;
        unsigned char last = 0;
        while (ret != Z_STREAM_END) {
            if (zs.avail_in == 0) {
                const size_t n = z.size() - fed < 32768 ? z.size() - fed : 32768;
                zs.next_in = const_cast<Bytef*>(z.data() + fed);
                zs.avail_in = static_cast<uInt>(n);
                fed += n;
            }
            zs.next_out = reinterpret_cast<Bytef*>(outbuf.data());
            zs.avail_out = static_cast<uInt>(outbuf.size());
            ret = inflate(&zs, Z_NO_FLUSH);
            if (ret != Z_OK && ret != Z_STREAM_END) break;
            const size_t got = outbuf.size() - zs.avail_out;
            total += got;
            if (got) last = static_cast<unsigned char>(outbuf[got - 1]);
        }
        inflateEnd(&zs);
        if (total != kSize) st.SkipWithError("zlib decode failed");
        benchmark::DoNotOptimize(last);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
    st.SetLabel(label(st));
}
}  // namespace

BENCHMARK(BM_Quorvan)
    ->Args({0, 6})
    ->Args({0, 9})
    ->Args({1, 6})
    ->Args({1, 9})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib)->Args({0, 6})->Args({0, 9})->Args({1, 6})->Args({1, 9})->Unit(
    benchmark::kMillisecond);
BENCHMARK_MAIN();
