// Deterministic test and benchmark data: the same seed gives the same bytes on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

using Bytes = std::vector<unsigned char>;

// splitmix64: small, fast and the same everywhere, so fixtures never depend on a library's PRNG.
class Rng {
  public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }

  private:
    uint64_t m_state;
};

// Words drawn with a skewed (roughly Zipf) frequency, with punctuation and line breaks.
Bytes textLike(size_t n, uint64_t seed);
// Records of small integers, repeated field tags and some noise, like a binary log or table.
Bytes binaryLike(size_t n, uint64_t seed);
Bytes randomBytes(size_t n, uint64_t seed);
// Text and random bytes by turns, `pieces` of 200,000 bytes: compress clears its table about
// once a piece, so the stream has clear codes all along (6 MB of it some thirty).
Bytes textAndRandomByTurns(int pieces, uint64_t seed);

}  // namespace qvtest
