// Differential against zlib: where zlib decodes a complete raw-deflate stream, we produce the
// same bytes and see its final block, at the same place; where zlib reports a data error, we fail.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gzip/InflateState.h"
#include "log/LogNull.h"
#include "stream/Output.h"

using namespace quorvan;

namespace {
class Collect : public Output {
  public:
    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                        LogBase&) override {
        if (bytes.size() + n > kCap) return false;
        bytes.insert(bytes.end(), data, data + n);
        return true;
    }
    static constexpr size_t kCap = 1u << 20;
    std::vector<uint8_t> bytes;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t chunk = 1 + data[0] % 200;
    const uint8_t* in = data + 1;
    const size_t n = size - 1;

    // Reused: clearing a fresh megabyte per input would be most of the run.
    static std::vector<uint8_t> ref(Collect::kCap);
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return 0;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(n);
    zs.next_out = ref.data();
    zs.avail_out = static_cast<uInt>(ref.size());
    const int zret = inflate(&zs, Z_FINISH);
    const size_t zOut = zs.total_out;
    const size_t zIn = zs.total_in;
    inflateEnd(&zs);

    InflateState st;
    Collect out;
    LogNull log;
    bool ok = true;
    size_t pos = 0;
    uint32_t unconsumed = 0;
    while (pos < n && !st.isDone()) {
        const uint32_t k = static_cast<uint32_t>(n - pos < chunk ? n - pos : chunk);
        if (!st.inflateBlock(in + pos, k, unconsumed, out, nullptr, log)) {
            ok = false;
            break;
        }
        pos += k;
    }
    if (zret == Z_STREAM_END) {
        if (!ok || !st.isDone()) std::abort();
        if (out.bytes.size() != zOut ||
            (zOut && std::memcmp(out.bytes.data(), ref.data(), zOut) != 0))
            std::abort();
        if (pos - unconsumed != zIn) std::abort();
    } else if (zret == Z_DATA_ERROR) {
        if (ok) std::abort();
    }
    return 0;
}
