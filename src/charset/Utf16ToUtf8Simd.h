// UTF-16LE to UTF-8 eight units at a time with SSSE3, for units below U+10000 that are not
// surrogates (one to three bytes each). The caller's scalar loop handles what this stops at
// (surrogates, and U+0000 when it is dropped) and gives the same bytes. Chosen at run time: on
// a processor without SSSE3 it converts nothing.
#pragma once

#include <cstdint>

namespace quorvan {

// Converts whole groups of four units from s (n bytes, even) to d, which must have room for
// 3 bytes per unit plus 16. Stops before the first group holding a surrogate, or a U+0000
// unless keepNul. Returns the input bytes consumed; *written is set to the bytes written.
uint32_t utf16ToUtf8Simd(const unsigned char* s, uint32_t n, unsigned char* d, bool keepNul,
                         uint32_t* written);

}  // namespace quorvan
