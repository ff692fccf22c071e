// UTF-8 to UTF-16LE up to eight bytes at a time with SSSE3, for text of one-, two- and
// three-byte sequences (all of the Basic Multilingual Plane but what E0 and ED lead). The
// caller's scalar loop handles what this stops at (four-byte sequences, E0 and ED, anything
// invalid) and gives the same units.
// Chosen at run time: on a processor without SSSE3 it converts nothing.
#pragma once

#include <cstdint>

namespace quorvan {

// Converts from s (n bytes) to d, which must have room for 2 units per byte plus 16 bytes.
// Stops before the first window of eight bytes it cannot take whole. Returns the bytes
// consumed; *units is set to the code units written.
uint32_t utf8ToUtf16Simd(const unsigned char* s, uint32_t n, unsigned char* d, uint32_t* units);

}  // namespace quorvan
