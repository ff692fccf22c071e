#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define QVUC_HAVE_CPUID 1
#endif

namespace quorvan {

namespace qvos {

namespace {

CpuFeatures probe() {
    CpuFeatures f;
#ifdef QVUC_HAVE_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    f.ssse3 = c & bit_SSSE3;
    f.sse41 = c & bit_SSE4_1;
    f.pclmul = c & bit_PCLMUL;
    // The wide registers count only where the OS saves them: YMM for AVX2, and the opmask and
    // upper ZMM state as well for AVX-512.
    unsigned xcr0 = 0;
    if (c & bit_OSXSAVE) {
        unsigned hi = 0;
        __asm__("xgetbv" : "=a"(xcr0), "=d"(hi) : "c"(0));
    }
    const bool osYmm = (xcr0 & 0x6) == 0x6;
    const bool osZmm = (xcr0 & 0xE6) == 0xE6;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return f;
    f.avx2 = osYmm && (b & bit_AVX2);
    f.bmi1 = b & bit_BMI;
    f.bmi2 = b & bit_BMI2;
    f.avx512f = osZmm && (b & bit_AVX512F);
    f.vpclmulqdq = osZmm && (c & bit_VPCLMULQDQ);
#endif
    return f;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
    static const CpuFeatures f = probe();
    return f;
}

}  // namespace qvos

}  // namespace quorvan
