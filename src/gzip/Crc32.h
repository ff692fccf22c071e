// CRC-32 of gzip members (the reflected polynomial 0xEDB88320): carry-less multiplication folding
// with 512-bit or 128-bit registers where the CPU has them, zlib's tables for short buffers and
// elsewhere.
#pragma once

#include <cstdint>

namespace quorvan {

// Continues crc over n more bytes; start with 0.
uint32_t crc32Update(uint32_t crc, const unsigned char* data, uint64_t n);

}  // namespace quorvan
