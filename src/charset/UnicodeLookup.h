// The to-Unicode table of a single-byte code page: the UTF-16 code unit of every byte, 0 where
// the byte is unmappable (entry 0 stays 0; decoders handle the zero byte themselves).
#pragma once

#include <cstdint>

namespace quorvan {

class UnicodeLookup {
  public:
    UnicodeLookup() = default;
    virtual ~UnicodeLookup() = default;
    uint16_t m_units[256] = {};
};

}  // namespace quorvan
