// Random bytes converted between random pairs of code pages: every Unicode form, table-driven
// single- and multi-byte page, ISO-2022 form, and a few without a conversion path. Must never
// crash, read or write out of bounds, or hang.
#include <cstddef>
#include <cstdint>

#include "charset/EncodingConvert.h"
#include "log/LogNull.h"
#include "text/DataBuffer.h"

using namespace quorvan;

namespace {
constexpr uint32_t kPages[] = {0,     1200,  1201,  65000, 65001, 65005, 65006, 37,   437,
                               1251,  1252,  20127, 28591, 10004, 932,   936,   949,  10001,
                               51936, 50220, 50221, 50222, 50225, 52936, 54936, 1256, 28596};
constexpr size_t kCount = sizeof kPages / sizeof kPages[0];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t from = kPages[data[0] % kCount];
    const uint32_t to = kPages[data[1] % kCount];
    const bool preamble = data[2] & 1;
    const bool verbose = data[2] & 2;
    LogNull log;
    log.m_verbose = verbose;
    DataBuffer out;
    EncodingConvert ec;
    const auto* in = data + 3;
    const auto n = static_cast<uint32_t>(size - 3);
    if (preamble)
        ec.EncConvertWithPreamble(from, to, in, n, out, &log);
    else
        ec.EncConvert(from, to, in, n, out, &log);
    // And the result onward, back to UTF-8.
    DataBuffer back;
    ec.EncConvert(to, 65001, out.getData(), out.getSize(), back, nullptr);
    return 0;
}
