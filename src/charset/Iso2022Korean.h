// ISO-2022-KR (code page 50225) to and from EUC-KR (949): the designator ESC $ ) C, SO/SI shifts
// and seven-bit KS C 5601 pairs. Nothing fails; malformed input gives what the shift state makes
// of it. No state between calls. Thread-safe.
#pragma once

#include <cstdint>

namespace quorvan {

class DataBuffer;
struct ConvertReport;

class Korean {
  public:
    Korean() = default;
    virtual ~Korean() = default;

    // Both append; null data or n = 0 do nothing.
    // report, when given, counts what the decoding drops (unknown escapes, a cut character).
    void iso2022krToEucKr(const unsigned char* data, uint32_t n, DataBuffer& out,
                          ConvertReport* report = nullptr);
    // Writes the designator first; a text ending in Korean is closed with SI, as RFC 1557 and
    // every reader expect.
    void eucKrToIso2022kr(const unsigned char* data, uint32_t n, DataBuffer& out);
};

}  // namespace quorvan
