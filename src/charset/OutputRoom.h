// Lets a converter write straight into the spare capacity of a DataBuffer: reserve the worst case
// of the next block, write through the pointer, then commit where writing stopped. Growth is
// geometric, so a long conversion costs few reallocations.
#pragma once

#include <cstdint>

#include "text/DataBuffer.h"

namespace quorvan {

class OutputRoom {
  public:
    explicit OutputRoom(DataBuffer& out) : m_out(out) {}

    // Where the next n bytes go, or null when memory runs out.
    unsigned char* reserve(uint64_t n) {
        const uint64_t need = uint64_t{m_out.getSize()} + n;
        if (need > 0xFFFFFFFFu) return nullptr;
        // A buffer without storage gets some even for zero bytes, so the pointer is never null.
        if (need > m_out.getCapacity() || !m_out.getData()) {
            uint64_t cap = uint64_t{m_out.getCapacity()} + m_out.getCapacity() / 2;
            if (cap < need) cap = need;
            if (cap < 16) cap = 16;
            if (cap > 0xFFFFFFFFu) cap = need;
            if (!m_out.ensureCapacity(static_cast<uint32_t>(cap)) &&
                !m_out.ensureCapacity(static_cast<uint32_t>(need)))
                return nullptr;
        }
        return m_out.getData() + m_out.getSize();
    }
    void commit(const unsigned char* end) {
        m_out.setSize(static_cast<uint32_t>(end - m_out.getData()));
    }

  private:
    DataBuffer& m_out;
};

}  // namespace quorvan
