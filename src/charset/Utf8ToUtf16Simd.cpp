#include "charset/Utf8ToUtf16Simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

#include "platform/CpuFeatures.h"

namespace quorvan {

namespace {

// A window of the input is six to eight bytes that end where a character ends. Index: the
// characters' first bytes (bits 0..7) and the bit of the window's end (the next character's
// first byte, bit 6, 7 or 8). For each character, in 16-bit lanes: A gathers its last byte (low)
// and the byte before it (high; 0 for one byte), B its first byte when it has three (else 0).
struct Gather {
    alignas(16) unsigned char a[512][16];
    alignas(16) unsigned char b[512][16];
    unsigned char units[512];
    constexpr Gather() : a(), b(), units() {
        for (int m = 0; m < 512; ++m) {
            int k = 0;
            for (int p = 0; p < 9; ++p) {
                if (!(m >> p & 1)) continue;
                int next = p + 1;
                while (next < 9 && !(m >> next & 1)) ++next;
                if (next >= 9) break;  // p is the window's end
                const int len = next - p;
                if (k < 8) {
                    a[m][2 * k] = static_cast<unsigned char>(next - 1);
                    a[m][2 * k + 1] = len >= 2 ? static_cast<unsigned char>(next - 2) : 0x80;
                    b[m][2 * k] = len == 3 ? static_cast<unsigned char>(p) : 0x80;
                    b[m][2 * k + 1] = 0x80;
                }
                ++k;
            }
            units[m] = static_cast<unsigned char>(k);
            for (int j = 2 * k; j < 16; ++j) a[m][j] = b[m][j] = 0x80;
        }
    }
};
constexpr Gather kGather;

// Bytes of v in lo..hi, as unsigned values: with the sign bit flipped, unsigned order is the
// order of signed compares.
inline __m128i inRange(__m128i flipped, int lo, int hi) {
    return _mm_and_si128(
        _mm_cmpgt_epi8(flipped, _mm_set1_epi8(static_cast<char>((lo - 1) ^ 0x80))),
        _mm_cmplt_epi8(flipped, _mm_set1_epi8(static_cast<char>((hi + 1) ^ 0x80))));
}

// The kernel, inlined into two callers: one for SSSE3, one for AVX2 machines, where the same
// intrinsics take the three-operand VEX forms and its constants stay in registers instead of
// being copied around.
__attribute__((target("ssse3"), always_inline)) inline uint32_t run(const unsigned char* s,
                                                                    uint32_t n, unsigned char* d0,
                                                                    uint32_t* units) {
    unsigned char* d = d0;
    uint32_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (high == 0) {
            // Sixteen ASCII bytes.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(v, zero));
            d += 32;
            i += 16;
            continue;
        }
        const __m128i f = _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80)));
        // Continuation bytes 80..BF are the bytes below C0 read as signed, among the high ones.
        const unsigned cont = high & static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(
                                         _mm_set1_epi8(static_cast<char>(0xC0)), v)));
        const unsigned lead2 = static_cast<unsigned>(_mm_movemask_epi8(inRange(f, 0xC2, 0xDF)));
        // Three-byte leads but E0 (its second byte has a narrower range) and ED (surrogates):
        // those go to the scalar loop.
        const unsigned lead3 = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(
            _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xED))), inRange(f, 0xE1, 0xEF))));
        // Bytes that are none of these: a longer sequence, E0, ED, or invalid.
        const unsigned bad = high & ~(cont | lead2 | lead3);
        // Up to two windows from the one load: the second starts where the first ended, with
        // the masks shifted down and the gather indices moved on (an index of 0x80 and up stays
        // a zero byte).
        const unsigned starts = ~cont & 0xFFFF;
        uint32_t at = 0;
        for (int w = 0; w < 2; ++w) {
            // The window ends before the last first byte at 8, 7 or 6, from a table rather
            // than by branches: which one it is varies with every window. Bits past the load
            // read as 0, so the second window never claims a byte it cannot see.
            static constexpr unsigned char kTake[8] = {0, 6, 7, 7, 8, 8, 8, 8};
            const unsigned st = starts >> at;
            uint32_t take = kTake[st >> 6 & 7];
            if (!take) break;
            unsigned window = (1u << take) - 1;
            // A byte the window cannot take is a first byte: the window ends before it.
            if (const unsigned b = bad >> at & window) {
                take = static_cast<uint32_t>(__builtin_ctz(b));
                if (!take) {
                    // A character from beyond the BMP leads: a surrogate pair, here rather than
                    // back in the caller, since such text has them every few characters.
                    if (at + 4 > 16) break;
                    const unsigned char* q = s + i + at;
                    if (q[0] < 0xF0 || q[0] > 0xF4 || (q[1] & 0xC0) != 0x80 ||
                        (q[2] & 0xC0) != 0x80 || (q[3] & 0xC0) != 0x80 ||
                        (q[0] == 0xF0 && q[1] < 0x90) || (q[0] == 0xF4 && q[1] > 0x8F))
                        break;
                    const uint32_t cp = ((q[0] & 0x07u) << 18 | (q[1] & 0x3Fu) << 12 |
                                         (q[2] & 0x3Fu) << 6 | (q[3] & 0x3Fu)) -
                                        0x10000;
                    const uint32_t pair = (0xD800 + (cp >> 10)) | (0xDC00 + (cp & 0x3FF)) << 16;
                    std::memcpy(d, &pair, 4);
                    d += 4;
                    at += 4;
                    continue;
                }
                window = (1u << take) - 1;
            }
            const unsigned c = cont >> at;
            const unsigned l2 = lead2 >> at & window;
            const unsigned l3 = lead3 >> at & window;
            // The continuation bytes are exactly those the leads call for, all inside.
            const unsigned expected = l2 << 1 | l3 << 1 | l3 << 2;
            if ((c & window) != expected || (expected & ~window)) break;
            const unsigned index = (st & window) | 1u << take;
            const __m128i shift = _mm_set1_epi8(static_cast<char>(at));
            const __m128i ga = _mm_shuffle_epi8(
                v, _mm_add_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kGather.a[index])),
                                shift));
            const __m128i gb = _mm_shuffle_epi8(
                v, _mm_add_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kGather.b[index])),
                                shift));
            const __m128i hi = _mm_srli_epi16(ga, 8);
            const __m128i lo = _mm_and_si128(ga, _mm_set1_epi16(0xFF));
            const __m128i multi = _mm_or_si128(
                _mm_or_si128(_mm_slli_epi16(_mm_and_si128(hi, _mm_set1_epi16(0x3F)), 6),
                             _mm_and_si128(lo, _mm_set1_epi16(0x3F))),
                _mm_slli_epi16(_mm_and_si128(gb, _mm_set1_epi16(0x0F)), 12));
            const __m128i isOne = _mm_cmpeq_epi16(hi, zero);
            const __m128i out =
                _mm_or_si128(_mm_and_si128(isOne, lo), _mm_andnot_si128(isOne, multi));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
            d += 2 * kGather.units[index];
            at += take;
        }
        if (at == 0) break;
        i += at;
    }
    *units = static_cast<uint32_t>(d - d0) / 2;
    return i;
}

__attribute__((target("ssse3"))) uint32_t runSsse3(const unsigned char* s, uint32_t n,
                                                   unsigned char* d, uint32_t* units) {
    return run(s, n, d, units);
}

__attribute__((target("avx2"))) uint32_t runAvx2(const unsigned char* s, uint32_t n,
                                                 unsigned char* d, uint32_t* units) {
    return run(s, n, d, units);
}

using Kernel = uint32_t (*)(const unsigned char*, uint32_t, unsigned char*, uint32_t*);

Kernel kernel() {
    static const Kernel k = qvos::cpuFeatures().avx2    ? runAvx2
                            : qvos::cpuFeatures().ssse3 ? runSsse3
                                                        : nullptr;
    return k;
}

}  // namespace

uint32_t utf8ToUtf16Simd(const unsigned char* s, uint32_t n, unsigned char* d, uint32_t* units) {
    *units = 0;
    const Kernel k = kernel();
    return k ? k(s, n, d, units) : 0;
}

#else

uint32_t utf8ToUtf16Simd(const unsigned char*, uint32_t, unsigned char*, uint32_t* units) {
    *units = 0;
    return 0;
}

#endif

}  // namespace quorvan
