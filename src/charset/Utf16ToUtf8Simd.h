// UTF-16LE to UTF-8 eight units at a time with SSSE3: one to three bytes a unit, four for a
// surrogate pair, three for a lone surrogate unless strict. The caller's scalar loop handles what
// this stops at (a lone surrogate when strict, U+0000 when it is dropped, the last units) and
// gives the same bytes. Chosen at run time: on a processor without SSSE3 it converts nothing.
#pragma once

#include <cstdint>

namespace quorvan {

// Converts whole groups of eight units from s (n bytes, even) to d, which must have room for
// 3 bytes per unit plus 16; a pair begun by a group's last unit is taken whole. Stops before the
// first group holding a U+0000 unless keepNul, or a lone surrogate if strict. Returns the input
// bytes consumed; *written is set to the bytes written.
uint32_t utf16ToUtf8Simd(const unsigned char* s, uint32_t n, unsigned char* d, bool keepNul,
                         bool strict, uint32_t* written);

}  // namespace quorvan
