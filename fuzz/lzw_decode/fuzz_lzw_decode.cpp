// Arbitrary bytes into the .Z decoder, with and without magic, writing into a sink that refuses
// anything past 4 MiB (a tiny stream can legitimately expand a lot). It must never crash, read or
// write out of bounds, or loop without consuming input.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "codec/Lzw.h"
#include "codec/LzwWorkspace.h"
#include "log/LogNull.h"
#include "stream/MemoryDataSource.h"
#include "stream/Output.h"

using namespace quorvan;

namespace {
class CappedOutput : public Output {
  public:
    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                        LogBase&) override {
        if (m_size + n > kCap) return false;
        m_size += n;
        // Touch the bytes so a bad pointer or uninitialised data shows up.
        for (uint32_t i = 0; i < n; i += 97) m_sum += data[i];
        return true;
    }
    static constexpr uint64_t kCap = 4u << 20;
    uint64_t m_size = 0;
    unsigned m_sum = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One workspace for every run: allocating the decoder's 3 MiB per input would cost more
    // than decoding it.
    static LzwWorkspace* ws = new LzwWorkspace();
    LogNull log;
    for (bool magic : {true, false}) {
        MemoryDataSource src(data, size);
        CappedOutput out;
        lzwUncompressStream(src, out, magic, log, nullptr, ws);
    }
    return 0;
}
