#include "charset/Utf16ToUtf8Simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

#include "platform/CpuFeatures.h"

namespace quorvan {

namespace {

// For four units in 32-bit lanes, each lane holding its UTF-8 bytes from the lowest: which bytes
// to keep. Index: bit i set when unit i needs two bytes or more, bit 4 + i when it needs three.
struct Compaction {
    alignas(16) unsigned char shuffle[256][16];
    unsigned char length[256];
    constexpr Compaction() : shuffle(), length() {
        for (int m = 0; m < 256; ++m) {
            const int two = m & 15;
            const int three = m >> 4;
            int k = 0;
            for (int lane = 0; lane < 4; ++lane) {
                shuffle[m][k++] = static_cast<unsigned char>(4 * lane);
                if (two >> lane & 1) shuffle[m][k++] = static_cast<unsigned char>(4 * lane + 1);
                if (three >> lane & 1) shuffle[m][k++] = static_cast<unsigned char>(4 * lane + 2);
            }
            length[m] = static_cast<unsigned char>(k);
            for (; k < 16; ++k) shuffle[m][k] = 0x80;
        }
    }
};
constexpr Compaction kCompact;

// The same for groups that hold surrogate pairs, where a lane's length is 0 to 4 (the pair's
// first unit gives four bytes, its second none). Index: the lengths in base 5, lane 0 lowest.
struct PairCompaction {
    alignas(16) unsigned char shuffle[625][16];
    unsigned char length[625];
    constexpr PairCompaction() : shuffle(), length() {
        for (int m = 0; m < 625; ++m) {
            int k = 0;
            for (int lane = 0, rest = m; lane < 4; ++lane, rest /= 5)
                for (int b = 0; b < rest % 5; ++b)
                    shuffle[m][k++] = static_cast<unsigned char>(4 * lane + b);
            length[m] = static_cast<unsigned char>(k);
            for (; k < 16; ++k) shuffle[m][k] = 0x80;
        }
    }
};
constexpr PairCompaction kPairCompact;

// Four units in 32-bit lanes (u), the unit after each (next), and which of them begin and end a
// surrogate pair: writes their UTF-8 to d (16 bytes stored) and returns how many bytes count.
__attribute__((target("ssse3"))) inline uint32_t pairGroup(__m128i u, __m128i next, __m128i begins,
                                                           __m128i ends, unsigned char* d) {
    const __m128i x3f = _mm_set1_epi32(0x3F);
    const __m128i x80 = _mm_set1_epi32(0x80);
    const __m128i ge80 = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7F));
    const __m128i ge800 = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7FF));
    const __m128i low6 = _mm_or_si128(_mm_and_si128(u, x3f), x80);
    const __m128i mid6 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 6), x3f), x80);
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 6), _mm_set1_epi32(0xC0)),
                                     _mm_slli_epi32(low6, 8));
    const __m128i three =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 12), _mm_set1_epi32(0xE0)),
                                  _mm_slli_epi32(mid6, 8)),
                     _mm_slli_epi32(low6, 16));
    // The code point of a pair: 0x10000 + (high - D800) * 1024 + (low - DC00).
    const __m128i cp =
        _mm_sub_epi32(_mm_add_epi32(_mm_slli_epi32(u, 10), next), _mm_set1_epi32(0x35FDC00));
    const __m128i four = _mm_or_si128(
        _mm_or_si128(
            _mm_or_si128(_mm_srli_epi32(cp, 18), _mm_set1_epi32(0xF0)),
            _mm_slli_epi32(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(cp, 12), x3f), x80), 8)),
        _mm_or_si128(
            _mm_slli_epi32(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(cp, 6), x3f), x80), 16),
            _mm_slli_epi32(_mm_or_si128(_mm_and_si128(cp, x3f), x80), 24)));
    __m128i lanes = _mm_or_si128(_mm_and_si128(ge80, two), _mm_andnot_si128(ge80, u));
    lanes = _mm_or_si128(_mm_and_si128(ge800, three), _mm_andnot_si128(ge800, lanes));
    lanes = _mm_or_si128(_mm_and_si128(begins, four), _mm_andnot_si128(begins, lanes));
    // Length 1, +1 from U+0080, +1 from U+0800, +1 for a pair's first unit; a pair's second
    // (which is at least U+0800) has 3 taken off.
    __m128i len = _mm_sub_epi32(_mm_set1_epi32(1), _mm_add_epi32(ge80, ge800));
    len = _mm_sub_epi32(_mm_sub_epi32(len, begins), _mm_and_si128(ends, _mm_set1_epi32(3)));
    __m128i idx = _mm_madd_epi16(len, _mm_setr_epi32(1, 5, 25, 125));
    idx = _mm_add_epi32(idx, _mm_shuffle_epi32(idx, _MM_SHUFFLE(2, 3, 0, 1)));
    idx = _mm_add_epi32(idx, _mm_shuffle_epi32(idx, _MM_SHUFFLE(1, 0, 3, 2)));
    const int m = _mm_cvtsi128_si32(idx);
    const __m128i shuf = _mm_load_si128(reinterpret_cast<const __m128i*>(kPairCompact.shuffle[m]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(lanes, shuf));
    return kPairCompact.length[m];
}

__attribute__((target("ssse3"))) uint32_t run(const unsigned char* s, uint32_t n, unsigned char* d0,
                                              bool keepNul, bool strict, uint32_t* written) {
    unsigned char* d = d0;
    uint32_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i x7f32 = _mm_set1_epi32(0x7F);
    const __m128i x7ff32 = _mm_set1_epi32(0x7FF);
    const __m128i x3f = _mm_set1_epi32(0x3F);
    const __m128i xfc00 = _mm_set1_epi16(static_cast<short>(0xFC00));
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (!keepNul && _mm_movemask_epi8(_mm_cmpeq_epi16(v, zero))) break;
        // A surrogate is (u & F800) == D800.
        const __m128i sur =
            _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                            _mm_set1_epi16(static_cast<short>(0xD800)));
        if (_mm_movemask_epi8(sur)) {
            // Pairs need the unit after the group too.
            if (i + 18 > n) break;
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 2));
            const __m128i high = _mm_cmpeq_epi16(_mm_and_si128(v, xfc00),
                                                 _mm_set1_epi16(static_cast<short>(0xD800)));
            const __m128i lowNext = _mm_cmpeq_epi16(_mm_and_si128(w, xfc00),
                                                    _mm_set1_epi16(static_cast<short>(0xDC00)));
            // A group never starts inside a pair: the caller's loop and this one take a pair
            // whole, so only a high unit of this group can begin the pair a unit of it ends.
            const __m128i begins = _mm_and_si128(high, lowNext);
            const __m128i ends = _mm_slli_si128(begins, 2);
            if (strict && _mm_movemask_epi8(_mm_andnot_si128(_mm_or_si128(begins, ends), sur)))
                break;  // a lone surrogate, which the caller reports
            d += pairGroup(_mm_unpacklo_epi16(v, zero), _mm_unpacklo_epi16(w, zero),
                           _mm_unpacklo_epi16(begins, begins), _mm_unpacklo_epi16(ends, ends), d);
            d += pairGroup(_mm_unpackhi_epi16(v, zero), _mm_unpackhi_epi16(w, zero),
                           _mm_unpackhi_epi16(begins, begins), _mm_unpackhi_epi16(ends, ends), d);
            // A pair begun by the last unit ends with the unit after the group.
            i += _mm_movemask_epi8(begins) & 0x8000 ? 18 : 16;
            continue;
        }
        // All ASCII: one byte each.
        const __m128i ascii =
            _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
        if (_mm_movemask_epi8(ascii) == 0xFFFF) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
            d += 8;
            i += 16;
            continue;
        }
        // Two groups of four units in 32-bit lanes.
        for (int half = 0; half < 2; ++half) {
            const __m128i u = half ? _mm_unpackhi_epi16(v, zero) : _mm_unpacklo_epi16(v, zero);
            const __m128i ge80 = _mm_cmpgt_epi32(u, x7f32);
            const __m128i ge800 = _mm_cmpgt_epi32(u, x7ff32);
            const __m128i low6 = _mm_or_si128(_mm_and_si128(u, x3f), _mm_set1_epi32(0x80));
            const __m128i mid6 =
                _mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 6), x3f), _mm_set1_epi32(0x80));
            const __m128i two = _mm_or_si128(
                _mm_or_si128(_mm_srli_epi32(u, 6), _mm_set1_epi32(0xC0)), _mm_slli_epi32(low6, 8));
            const __m128i three =
                _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 12), _mm_set1_epi32(0xE0)),
                                          _mm_slli_epi32(mid6, 8)),
                             _mm_slli_epi32(low6, 16));
            __m128i lanes = _mm_or_si128(_mm_and_si128(ge80, two), _mm_andnot_si128(ge80, u));
            lanes = _mm_or_si128(_mm_and_si128(ge800, three), _mm_andnot_si128(ge800, lanes));
            const int m = _mm_movemask_ps(_mm_castsi128_ps(ge80)) |
                          _mm_movemask_ps(_mm_castsi128_ps(ge800)) << 4;
            const __m128i shuf =
                _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.shuffle[m]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(lanes, shuf));
            d += kCompact.length[m];
        }
        i += 16;
    }
    *written = static_cast<uint32_t>(d - d0);
    return i;
}

bool haveSsse3() {
    static const bool have = qvos::cpuFeatures().ssse3;
    return have;
}

}  // namespace

uint32_t utf16ToUtf8Simd(const unsigned char* s, uint32_t n, unsigned char* d, bool keepNul,
                         bool strict, uint32_t* written) {
    *written = 0;
    if (!haveSsse3()) return 0;
    return run(s, n, d, keepNul, strict, written);
}

#else

uint32_t utf16ToUtf8Simd(const unsigned char*, uint32_t, unsigned char*, bool, bool,
                         uint32_t* written) {
    *written = 0;
    return 0;
}

#endif

}  // namespace quorvan
