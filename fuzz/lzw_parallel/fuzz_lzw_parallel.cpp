// One .Z stream decoded on several threads against the single-threaded decoder: the input, after
// a header of block mode and a width the first byte picks (its top bit whether the workers read
// their segments from the source or the calling thread holds them, the next how much the calling
// thread reads at a time, the third whether long stretches are cut in pieces), is cut into segments
// at its clear codes (tiny ones here, so short inputs make many) and must give the same bytes and
// verdict, whatever it holds: clear codes anywhere and in a row, codes past the free one, a stream
// cut mid-code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/Lzw.h"
#include "codec/LzwParallel.h"
#include "codec/LzwWorkspace.h"
#include "log/LogNull.h"
#include "stream/MemoryDataSource.h"
#include "stream/Output.h"

using namespace quorvan;

namespace {

class Capped : public Output {
  public:
    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                        LogBase&) override {
        if (bytes.size() + n > kCap) return false;
        bytes.insert(bytes.end(), data, data + n);
        return true;
    }
    static constexpr size_t kCap = 4u << 20;
    std::vector<unsigned char> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static LzwWorkspace* ws = new LzwWorkspace();
    std::vector<unsigned char> z = {0x1F, 0x9D,
                                    static_cast<unsigned char>(0x80 | (10 + data[0] % 7))};
    z.insert(z.end(), data + 1, data + size);
    LogNull log;
    MemoryDataSource one(z.data(), z.size());
    Capped serial;
    const bool ok1 = lzwUncompressStream(one, serial, true, log, nullptr, ws);
    // Only where one thread finished within the cap: past it the two may stop at other places.
    if (serial.bytes.size() + (1u << 16) > Capped::kCap) return 0;
    LzwSplit split;
    split.minSegment = 64;
    split.maxSegment = 4096;
    // A few small output chunks, so that workers wait for them.
    split.held = 1u << 13;
    split.chunk = 1024;
    // Stretches with a full table cut into pieces, or not.
    split.piece = (data[0] & 0x20) ? 300 : 0;
    // Segments read by the workers from the source, or held by the calling thread.
    split.positional = (data[0] & 0x80) != 0;
    // Reads of a few bytes, so that the scan drops what it has passed many times in a short
    // input, and the end of a clear code's group often lies past what it holds.
    split.readBlock = (data[0] & 0x40) ? 24 : 4096;
    MemoryDataSource two(z.data(), z.size());
    Capped parallel;
    const bool ok2 = lzwUncompressParallel(two, parallel, log, nullptr, ws, 3, split);
    if (ok1 != ok2 || serial.bytes != parallel.bytes) __builtin_trap();
    return 0;
}
