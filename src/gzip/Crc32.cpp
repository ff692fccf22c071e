#include "gzip/Crc32.h"

#include <zlib.h>

#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QVUC_CRC_FOLDING 1
#endif

namespace quorvan {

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
// x^(D+32) and x^(D-32) mod the polynomial, bit-reflected and shifted left by one, for a fold
// over D bits: D = 512 and 128 as published with the method, D = 2048 worked out the same way
// (tools: any GF(2) polynomial arithmetic); all checked against zlib by the tests.
constexpr long long kFold4Lo = 0x154442bd4LL;  // D = 512
constexpr long long kFold4Hi = 0x1c6e41596LL;
constexpr long long kFold1Lo = 0x1751997d0LL;  // D = 128
constexpr long long kFold1Hi = 0x0ccaa009eLL;
constexpr long long kFold16Lo = 0x11542778aLL;  // D = 2048
constexpr long long kFold16Hi = 0x1322d1430LL;

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

inline __m128i load16(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The end of both folding paths: four lanes in turn (64 bytes at lanes, the first of them the
// remainder so far) folded into one, then the whole 16-byte pieces of the n bytes left at p,
// then that remainder and the tail through the tables.
__attribute__((target("pclmul,sse4.1"))) uint32_t foldFinish(const unsigned char* lanes,
                                                             const unsigned char* p, uint64_t n) {
    const __m128i k1 = _mm_set_epi64x(kFold1Hi, kFold1Lo);
    __m128i x = load16(lanes);
    for (int i = 16; i < 64; i += 16) x = fold(x, k1, load16(lanes + i));
    while (n >= 16) {
        x = fold(x, k1, load16(p));
        p += 16;
        n -= 16;
    }
    alignas(16) unsigned char rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    // The 16 bytes as a message of their own: start from an all-ones state so that zlib's
    // inversion leaves the bare remainder (zero) in it.
    const uint32_t crc = crc32Tables(0xFFFFFFFFu, rest, 16);
    return crc32Tables(crc, p, n);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t crc32Folding(uint32_t crc, const unsigned char* p,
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
    alignas(16) unsigned char lanes[64];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), x0);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 16), x1);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 32), x2);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 48), x3);
    return foldFinish(lanes, p, n);
}

// The same with 512-bit registers (four 128-bit lanes each): sixteen lanes, 256 bytes a round,
// folded to four lanes by 512-bit steps and to one by 128-bit ones; twice the 128-bit code's
// speed where the CPU has the wide carry-less multiply.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) inline __m512i fold512(__m512i x,
                                                                                   __m512i k,
                                                                                   __m512i next) {
    const __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

__attribute__((target("avx512f"))) inline __m512i load64(const unsigned char* p) {
    return _mm512_loadu_si512(reinterpret_cast<const void*>(p));
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) uint32_t crc32Folding512(
    uint32_t crc, const unsigned char* p, uint64_t n) {
    __m512i x0 = _mm512_xor_si512(load64(p), _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, ~crc));
    __m512i x1 = load64(p + 64);
    __m512i x2 = load64(p + 128);
    __m512i x3 = load64(p + 192);
    p += 256;
    n -= 256;
    const __m512i k16 = _mm512_set_epi64(kFold16Hi, kFold16Lo, kFold16Hi, kFold16Lo, kFold16Hi,
                                         kFold16Lo, kFold16Hi, kFold16Lo);
    while (n >= 256) {
        x0 = fold512(x0, k16, load64(p));
        x1 = fold512(x1, k16, load64(p + 64));
        x2 = fold512(x2, k16, load64(p + 128));
        x3 = fold512(x3, k16, load64(p + 192));
        p += 256;
        n -= 256;
    }
    const __m512i k4 = _mm512_set_epi64(kFold4Hi, kFold4Lo, kFold4Hi, kFold4Lo, kFold4Hi, kFold4Lo,
                                        kFold4Hi, kFold4Lo);
    __m512i x = fold512(x0, k4, x1);
    x = fold512(x, k4, x2);
    x = fold512(x, k4, x3);
    while (n >= 64) {
        x = fold512(x, k4, load64(p));
        p += 64;
        n -= 64;
    }
    alignas(64) unsigned char lanes[64];
    _mm512_store_si512(reinterpret_cast<void*>(lanes), x);
    return foldFinish(lanes, p, n);
}

bool hasWideFolding() {
    const qvos::CpuFeatures& f = qvos::cpuFeatures();
    return f.avx512f && f.vpclmulqdq && f.pclmul;
}

bool hasFolding() {
    const qvos::CpuFeatures& f = qvos::cpuFeatures();
    return f.pclmul && f.sse41;
}
#endif

}  // namespace

uint32_t crc32Update(uint32_t crc, const unsigned char* p, uint64_t n) {
#ifdef QVUC_CRC_FOLDING
    // Below a few hundred bytes the set-up and the 16-byte finish cost more than they save.
    if (n >= 1024 && hasWideFolding()) return crc32Folding512(crc, p, n);
    if (n >= 256 && hasFolding()) return crc32Folding(crc, p, n);
#endif
    return crc32Tables(crc, p, n);
}

}  // namespace quorvan
