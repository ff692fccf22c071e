// ISO-2022-JP (code pages 50220, 50221, 50222, treated alike) to and from Shift_JIS (932), by byte
// arithmetic and a shift-state machine; JIS rows 0x79-0x7C go to and from the IBM extension codes
// FA40-FC4B of 932. Malformed input produces what the state machine makes of it; nothing fails.
// No state between calls; the tables are constant. Thread-safe.
#pragma once

#include <cstdint>

namespace quorvan {

class DataBuffer;
class LogBase;
struct ConvertReport;

class Japanese {
  public:
    Japanese() = default;
    virtual ~Japanese() = default;

    // Both append; null data or n = 0 do nothing. The log is not written.
    // report, when given, counts what the decoding drops (unknown escapes, a cut character).
    void iso2022jpToShiftJis(const unsigned char* data, uint32_t n, DataBuffer& out, LogBase& log,
                             ConvertReport* report = nullptr);
    void shiftJisToIso2022jp(const unsigned char* data, uint32_t n, DataBuffer& out, LogBase& log);

    // The full-width Shift_JIS code of half-width kana k (0xA1-0xDF). A following voiced (0xDE)
    // or semi-voiced (0xDF) mark that combines with k is merged, and consumed is set to 1.
    static uint16_t halfwidthKanaToFullwidth(unsigned char k, const unsigned char* next,
                                             uint32_t nextLen, uint32_t& consumed);
};

}  // namespace quorvan
