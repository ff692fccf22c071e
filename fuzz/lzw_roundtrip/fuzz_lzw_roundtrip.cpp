// Compress then uncompress equals the input, with read and write chunk sizes drawn from the input
// itself so every split point of both streams gets exercised; the compressed bytes must also not
// depend on the chunking. The same payload in segments of a size drawn from the input (on one or
// two threads) must come back too, whatever the width each segment reached at its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/Lzw.h"
#include "codec/LzwSegments.h"
#include "codec/LzwWorkspace.h"
#include "log/LogNull.h"
#include "stream/MemoryDataSource.h"
#include "stream/Output.h"
#include "stream/OutputDataBuffer.h"
#include "text/DataBuffer.h"

using namespace quorvan;

namespace {
// Serves at most the next chunk size from a small cycle of sizes.
class ChoppySource : public DataSource {
  public:
    ChoppySource(const uint8_t* d, size_t n, const std::vector<uint32_t>& sizes)
        : m_d(d), m_n(n), m_sizes(sizes) {}
    bool readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& eod,
                        ProgressMonitor*, LogBase&) override {
        uint32_t want = m_sizes[m_i++ % m_sizes.size()];
        if (want > maxBytes) want = maxBytes;
        const size_t left = m_n - m_pos;
        const uint32_t n = left < want ? static_cast<uint32_t>(left) : want;
        if (n) std::memcpy(buf, m_d + m_pos, n);
        m_pos += n;
        numRead = n;
        eod = m_pos >= m_n;
        return true;
    }

  private:
    const uint8_t* m_d;
    size_t m_n;
    std::vector<uint32_t> m_sizes;
    size_t m_i = 0;
    size_t m_pos = 0;
};

class CollectOutput : public Output {
  public:
    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                        LogBase&) override {
        bytes.insert(bytes.end(), data, data + n);
        return true;
    }
    std::vector<uint8_t> bytes;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // First bytes choose the chunk sizes (1 .. 1024); the rest is the payload, repeated so the
    // dictionary gets somewhere.
    std::vector<uint32_t> sizes = {1u + data[0] * 4u, 1u + data[1], 512, 3};
    std::vector<uint8_t> payload;
    const int reps = 1 + data[0] % 8;
    // The widest code: 16 most of the time, any of 9..16 otherwise.
    const int maxBits = data[1] < 128 ? 16 : 9 + data[1] % 8;
    for (int r = 0; r < reps; ++r) payload.insert(payload.end(), data + 2, data + size);

    // One workspace for every run (see fuzz_lzw_decode).
    static LzwWorkspace* ws = new LzwWorkspace();
    LogNull log;
    MemoryDataSource plain(payload.data(), payload.size());
    DataBuffer expected;
    OutputDataBuffer expOut(&expected);
    if (!lzwCompressStream(plain, expOut, true, log, nullptr, ws, maxBits)) std::abort();

    ChoppySource chopped(payload.data(), payload.size(), sizes);
    CollectOutput z;
    if (!lzwCompressStream(chopped, z, true, log, nullptr, ws, maxBits)) std::abort();
    if (z.bytes.size() != expected.getSize() ||
        std::memcmp(z.bytes.data(), expected.getData(), z.bytes.size()) != 0)
        std::abort();

    std::vector<uint32_t> back = {sizes[1], sizes[0], 7};
    ChoppySource zsrc(z.bytes.data(), z.bytes.size(), back);
    CollectOutput round;
    if (!lzwUncompressStream(zsrc, round, true, log, nullptr, ws)) std::abort();
    if (round.bytes != payload) std::abort();

    const uint64_t segment = 1 + (data[0] | (uint64_t{data[1]} << 8)) % 4096;
    MemoryDataSource again(payload.data(), payload.size());
    CollectOutput seg;
    if (!lzwCompressSegments(again, seg, log, nullptr, ws, maxBits, segment, 1 + data[1] % 2))
        std::abort();
    MemoryDataSource segSrc(seg.bytes.data(), seg.bytes.size());
    CollectOutput segBack;
    if (!lzwUncompressStream(segSrc, segBack, true, log, nullptr, ws)) std::abort();
    if (segBack.bytes != payload) std::abort();
    return 0;
}
