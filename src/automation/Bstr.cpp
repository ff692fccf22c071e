/*
 * Each string is one malloc block of a 4-byte length, the units and a zero unit; callers hold a
 * pointer to the units, so the length and free functions step back 4 bytes to find the prefix and
 * the block's start.
 */
#include "automation/Bstr.h"

#include <cstdlib>
#include <cstring>

namespace quorvan {

namespace qvcom {

BSTR SysAllocStringLen(const OLECHAR* s, uint32_t n) {
    // Keeps the byte count within the 32-bit prefix: with 2-byte units the largest n is
    // 0x3FFFFFF8, and anything above gives null.
    if (n > 0x7FFFFFF0u / sizeof(OLECHAR)) return nullptr;
    const size_t bytes = size_t{n} * sizeof(OLECHAR);
    auto* block =
        static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    const uint32_t len = static_cast<uint32_t>(bytes);
    std::memcpy(block, &len, sizeof len);
    auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
    if (s)
        std::memcpy(chars, s, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[n] = 0;
    return chars;
}

BSTR SysAllocString(const OLECHAR* s) {
    if (!s) return nullptr;
    uint32_t n = 0;
    while (s[n]) ++n;
    return SysAllocStringLen(s, n);
}

void SysFreeString(BSTR s) {
    if (s) std::free(reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t));
}

uint32_t SysStringByteLen(BSTR s) {
    if (!s) return 0;
    uint32_t len = 0;
    std::memcpy(&len, reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t), sizeof len);
    return len;
}

uint32_t SysStringLen(BSTR s) {
    return SysStringByteLen(s) / sizeof(OLECHAR);
}

}  // namespace qvcom

}  // namespace quorvan
