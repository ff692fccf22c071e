// The UTF-8 form of one UTF-16 code unit by itself, for the table-driven decoders and the
// tables they derive.
#pragma once

#include <cstdint>

namespace quorvan {

// Writes u's UTF-8 bytes at d (up to three) and returns the end: nothing for U+0000, which UTF-8
// output drops, unless keepNul.
inline unsigned char* putUtf8(unsigned char* d, uint32_t u, bool keepNul = false) {
    if (u < 0x80) {
        *d = static_cast<unsigned char>(u);
        return d + (u != 0 || keepNul);
    }
    if (u < 0x800) {
        d[0] = static_cast<unsigned char>(0xC0 | u >> 6);
        d[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return d + 2;
    }
    d[0] = static_cast<unsigned char>(0xE0 | u >> 12);
    d[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
    d[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    return d + 3;
}

}  // namespace quorvan
