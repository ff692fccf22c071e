// What the processor offers the SIMD paths, found with CPUID the first time a path asks (and the
// OS's consent for the wide registers). __builtin_cpu_supports would do, but it brings libgcc's
// constructor, which asks for every feature at the start of every program: in a VM each CPUID
// traps, and a 1 KB .Z decode spent 7% of its time there. Thread-safe.
#pragma once

namespace quorvan {

namespace qvos {

struct CpuFeatures {
    bool ssse3 = false;
    bool sse41 = false;
    bool pclmul = false;
    bool avx2 = false;
    bool bmi1 = false;
    bool bmi2 = false;
    bool avx512f = false;
    bool vpclmulqdq = false;
};

const CpuFeatures& cpuFeatures();

}  // namespace qvos

}  // namespace quorvan
