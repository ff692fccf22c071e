#include "gzip/Crc32.h"

#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QVUC_CRC_FOLDING 1
#endif

namespace {

// zlib's table code, in steps its length type holds on every platform: 5.7 GiB/s here, against
// 2.0 for our own slicing-by-8 tables.
uint32_t crc32Tables(uint32_t crc, const unsigned char* p, uint64_t n) {
    while (n > 0) {
        const uint64_t step = n > (uint64_t{1} << 30) ? (uint64_t{1} << 30) : n;
        crc = static_cast<uint32_t>(crc32_z(crc, p, static_cast<z_size_t>(step)));
        p += step;
        n -= step;
    }
    return crc;
}

#ifdef QVUC_CRC_FOLDING
// Carry-less multiplication folding: four 128-bit lanes, each multiplied forward by x^512
// (mod the polynomial) and added to the next 64 bytes, then the four folded into one by x^128
// steps. What is left is a 16-byte message with the same CRC as everything folded into it, so
// the tables finish it together with the tail; no final reduction is needed. The constants are
// x^(512+64) and x^512, x^(128+64) and x^128 mod the polynomial, bit-reflected (published with
// the method; checked against zlib by the tests).
constexpr long long kFold4Lo = 0x154442bd4LL;
constexpr long long kFold4Hi = 0x1c6e41596LL;
constexpr long long kFold1Lo = 0x1751997d0LL;
constexpr long long kFold1Hi = 0x0ccaa009eLL;

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k,
                                                            __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

inline __m128i load16(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("pclmul,sse4.1"))) uint32_t crc32Folding(uint32_t crc,
                                                              const unsigned char* p,
                                                              uint64_t n) {
    // zlib's CRC inverts its state on the way in and out; inside, the state is the remainder of
    // the message so far, which is the same as xoring it into the message's first four bytes.
    __m128i x0 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m128i x1 = load16(p + 16);
    __m128i x2 = load16(p + 32);
    __m128i x3 = load16(p + 48);
    p += 64;
    n -= 64;
    const __m128i k4 = _mm_set_epi64x(kFold4Hi, kFold4Lo);
    while (n >= 64) {
        x0 = fold(x0, k4, load16(p));
        x1 = fold(x1, k4, load16(p + 16));
        x2 = fold(x2, k4, load16(p + 32));
        x3 = fold(x3, k4, load16(p + 48));
        p += 64;
        n -= 64;
    }
    const __m128i k1 = _mm_set_epi64x(kFold1Hi, kFold1Lo);
    __m128i x = fold(x0, k1, x1);
    x = fold(x, k1, x2);
    x = fold(x, k1, x3);
    while (n >= 16) {
        x = fold(x, k1, load16(p));
        p += 16;
        n -= 16;
    }
    alignas(16) unsigned char rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    // The 16 bytes as a message of their own: start from an all-ones state so that zlib's
    // inversion leaves the bare remainder (zero) in it.
    crc = crc32Tables(0xFFFFFFFFu, rest, 16);
    return crc32Tables(crc, p, n);
}

bool hasFolding() {
    static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return yes;
}
#endif

}  // namespace

uint32_t crc32Update(uint32_t crc, const unsigned char* p, uint64_t n) {
#ifdef QVUC_CRC_FOLDING
    // Below a few hundred bytes the set-up and the 16-byte finish cost more than they save.
    if (n >= 256 && hasFolding()) return crc32Folding(crc, p, n);
#endif
    return crc32Tables(crc, p, n);
}
