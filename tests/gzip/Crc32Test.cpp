// CRC-32 of gzip members against zlib's: the folding path (long buffers) and the table path,
// at every alignment, from any starting value, and in pieces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gzip/Crc32.h"

using namespace quorvan;

namespace {

std::vector<unsigned char> randomBytes(size_t n) {
    std::mt19937 g(7);
    std::vector<unsigned char> b(n);
    for (auto& c : b) c = static_cast<unsigned char>(g());
    return b;
}

uint32_t zlibCrc(uint32_t crc, const unsigned char* p, size_t n) {
    return static_cast<uint32_t>(crc32_z(crc, p, n));
}

TEST(Crc32, MatchesZlibAtEveryLengthAndAlignment) {
    const auto data = randomBytes(1 << 20);
    // Below 256 bytes the tables alone; up to 1 KiB the 128-bit folding; from there the 512-bit
    // one where the CPU has it (1107 takes each of its steps: 256-byte rounds, a 64-byte fold,
    // a 16-byte fold and a 3-byte tail).
    const size_t lengths[] = {0,   1,    15,   16,   63,   64,   255,       256,           257,
                              319, 1000, 1023, 1024, 1107, 4109, 65536 + 7, (1 << 20) - 16};
    for (size_t len : lengths) {
        for (size_t off : {0, 1, 7, 15}) {
            for (uint32_t start : {0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
                SCOPED_TRACE("len " + std::to_string(len) + " off " + std::to_string(off));
                EXPECT_EQ(crc32Update(start, data.data() + off, len),
                          zlibCrc(start, data.data() + off, len));
            }
        }
    }
}

TEST(Crc32, PiecesGiveTheWholeBuffersValue) {
    const auto data = randomBytes(300000);
    const uint32_t whole = zlibCrc(0, data.data(), data.size());
    for (size_t piece : {1u, 100u, 256u, 4096u, 77777u}) {
        uint32_t crc = 0;
        for (size_t at = 0; at < data.size(); at += piece) {
            const size_t n = std::min(piece, data.size() - at);
            crc = crc32Update(crc, data.data() + at, n);
        }
        EXPECT_EQ(crc, whole) << "pieces of " << piece;
    }
}

}  // namespace
