// Inflate throughput against zlib's inflate and (where libdeflate-dev is installed) libdeflate's
// whole-buffer decoder, in the same run, on gzip -6 and gzip -9 output of 64 MB of generated
// text-like and binary-like data, and of the files named in QVUC_INFLATE_CORPUS
// ("name=path,name=path", each cut to 64 MB: bench/corpora.sh's man pages, sources and
// libraries, say). zlib and libdeflate are linked here only, as yardsticks. Every decoder works in
// memory: ours hands its window to a consumer that counts the bytes, zlib fills a 128 KiB buffer
// from 32 KiB of input at a time, libdeflate writes the whole output into one buffer.
#include <benchmark/benchmark.h>
#include <zlib.h>
#if defined(QVUC_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gzip/InflateState.h"
#include "log/LogNull.h"
#include "stream/MemoryDataSource.h"
#include "stream/Output.h"
#include "support/DataGen.h"

using namespace quorvan;

namespace {
// Decodes the same raw deflate bodies with InflateState and with zlib, so the two rates can be set
// side by side. The plain data is generated once, compressed by the gzip program once per kind and
// level, and cached before the timed loops start. Both benchmarks check that the decoded size
// equals kSize (67108864 bytes) and keep the last output byte alive so the work is not optimized
// away.
constexpr size_t kSize = 64u << 20;

// Runs the real gzip over the data and returns the raw deflate body of its single member.
qvtest::Bytes gzipDeflate(const qvtest::Bytes& data, int level) {
    char tmpl[] = "/tmp/qvuc-bench-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    FILE* f = fdopen(fd, "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    // The file is closed before the shell command reads it, since bytes still in the stdio buffer
    // would be missing from gzip's input.
    std::fclose(f);
    const std::string cmd = "gzip -n -" + std::to_string(level) + " -c < " + tmpl;
    FILE* p = popen(cmd.c_str(), "r");
    qvtest::Bytes gz;
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) gz.insert(gz.end(), buf, buf + n);
    pclose(p);
    std::remove(tmpl);
    // 18 bytes is the fixed 10-byte gzip header plus the 8-byte trailer of checksum and length. A
    // zero flags byte means that no name, comment or extra field follows the header, so the
    // deflate body starts exactly at offset 10.
    if (gz.size() < 18 || gz[0] != 0x1F || gz[1] != 0x8B || gz[3] != 0) std::abort();
    return qvtest::Bytes(gz.begin() + 10, gz.end() - 8);
}

// The data sets: generated text and binary, then the corpus files.
std::vector<std::pair<std::string, qvtest::Bytes>>& kinds() {
    static std::vector<std::pair<std::string, qvtest::Bytes>> all;
    return all;
}

void loadKinds() {
    kinds().emplace_back("text", qvtest::textLike(kSize, 20261223ull));
    kinds().emplace_back("binary", qvtest::binaryLike(kSize, 20261223ull));
    const char* list = std::getenv("QVUC_INFLATE_CORPUS");
    std::string rest = list ? list : "";
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        const size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        FILE* f = std::fopen(item.substr(eq + 1).c_str(), "rb");
        if (!f) continue;
        qvtest::Bytes d(kSize);
        d.resize(std::fread(d.data(), 1, kSize, f));
        std::fclose(f);
        if (!d.empty()) kinds().emplace_back(item.substr(0, eq), std::move(d));
    }
}

const qvtest::Bytes& plain(int kind) {
    return kinds()[static_cast<size_t>(kind)].second;
}

const qvtest::Bytes& deflated(int kind, int level) {
    // Returned references stay valid as the cache grows, because inserting into a std::map does
    // not move its existing elements.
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
    return kinds()[static_cast<size_t>(st.range(0))].first + " gzip -" +
           std::to_string(st.range(1));
}

void BM_Quorvan(benchmark::State& st) {
    const auto& z = deflated(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
    LogNull log;
    for (auto _ : st) {
        MemoryDataSource src(z.data(), z.size());
        CountingOutput out;
        InflateState state;
        if (!state.inflateSource(src, 32768, out, nullptr, log) ||
            out.total != plain(static_cast<int>(st.range(0))).size())
            st.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.last);
    }
    st.SetBytesProcessed(
        static_cast<int64_t>(st.iterations() * plain(static_cast<int>(st.range(0))).size()));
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
        if (total != plain(static_cast<int>(st.range(0))).size())
            st.SkipWithError("zlib decode failed");
        benchmark::DoNotOptimize(last);
    }
    st.SetBytesProcessed(
        static_cast<int64_t>(st.iterations() * plain(static_cast<int>(st.range(0))).size()));
    st.SetLabel(label(st));
}

#if defined(QVUC_HAVE_LIBDEFLATE)
void BM_Libdeflate(benchmark::State& st) {
    const auto& z = deflated(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
    const size_t size = plain(static_cast<int>(st.range(0))).size();
    std::vector<unsigned char> out(size);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : st) {
        size_t got = 0;
        if (libdeflate_deflate_decompress(d, z.data(), z.size(), out.data(), out.size(), &got) !=
                LIBDEFLATE_SUCCESS ||
            got != size)
            st.SkipWithError("libdeflate decode failed");
        benchmark::DoNotOptimize(out[got - 1]);
    }
    libdeflate_free_decompressor(d);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * size));
    st.SetLabel(label(st));
}
#endif
}  // namespace

int main(int argc, char** argv) {
    loadKinds();
    // Each data set and level with each decoder in turn, so that the peers run side by side.
    for (int kind = 0; kind < static_cast<int>(kinds().size()); ++kind) {
        for (int level : {6, 9}) {
            benchmark::RegisterBenchmark("quorvan", BM_Quorvan)->Args({kind, level});
            benchmark::RegisterBenchmark("zlib", BM_Zlib)->Args({kind, level});
#if defined(QVUC_HAVE_LIBDEFLATE)
            benchmark::RegisterBenchmark("libdeflate", BM_Libdeflate)->Args({kind, level});
#endif
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
