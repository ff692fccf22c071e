// Random bytes into inflate, fed in chunks whose sizes come from the input, into a sink that
// refuses anything past 4 MiB. Must never crash, read or write out of bounds, or hang.
#include <cstddef>
#include <cstdint>

#include "gzip/InflateState.h"
#include "log/LogNull.h"
#include "stream/Output.h"

using namespace quorvan;

namespace {
class CappedOutput : public Output {
  public:
    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                        LogBase&) override {
        if (m_size + n > (4u << 20)) return false;
        m_size += n;
        for (uint32_t i = 0; i < n; i += 61) m_sum += data[i];
        return true;
    }
    uint64_t m_size = 0;
    unsigned m_sum = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t maxChunk = 1 + data[0] % 64;
    InflateState st;
    CappedOutput out;
    LogNull log;
    size_t pos = 1;
    uint32_t k = 0;
    while (pos < size && !st.isDone()) {
        uint32_t n = 1 + (data[pos] + k++) % maxChunk;
        if (n > size - pos) n = static_cast<uint32_t>(size - pos);
        uint32_t unconsumed = 0;
        if (!st.inflateBlock(data + pos, n, unconsumed, out, nullptr, log)) break;
        if (unconsumed > n) __builtin_trap();
        pos += n;
    }
    return 0;
}
