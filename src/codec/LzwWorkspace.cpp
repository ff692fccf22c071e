#include "codec/LzwWorkspace.h"

#include <new>

namespace quorvan {

void* LzwWorkspace::takeBytes(int slot, size_t bytes) {
    if (slot < 0 || slot >= kSlots) return nullptr;
    Block& b = m_blocks[slot];
    if (b.size < bytes) {
        b.data.reset(new (std::nothrow) unsigned char[bytes]);
        b.size = b.data ? bytes : 0;
    }
    return b.data.get();
}

}  // namespace quorvan
