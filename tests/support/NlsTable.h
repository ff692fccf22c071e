// A Windows-format code page table (c_NNN.nls, as Debian's libwine package ships them): what
// Windows itself decodes each byte or pair to, and what it encodes each code unit to. Read here
// independently of the table generator, as a reference for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class NlsTable {
  public:
    // The folder of the files: $QVUC_WINE_NLS, or empty when it is not set.
    static std::string folder();
    bool load(const std::string& path);
    // The unit code (a byte, or lead << 8 | trail) decodes to, or -1 when the code is no
    // character of its own or Windows does not encode that unit back to the code.
    int roundTrip(uint32_t code) const;
    // What Windows decodes the code to, round trip or not; -1 for lead bytes and the default.
    int decode(uint32_t code) const;
    bool isLead(unsigned b) const { return !m_lead[b].empty(); }
    // The code Windows encodes the unit to (a byte, or lead << 8 | trail).
    uint32_t encode(uint32_t unit) const { return unit < m_encode.size() ? m_encode[unit] : 0; }

  private:
    uint16_t m_uniDefault = 0;
    std::vector<uint16_t> m_single;                  // 256
    std::vector<std::vector<uint16_t>> m_lead{256};  // per lead byte, 256 units
    std::vector<uint16_t> m_encode;                  // 65536
};
