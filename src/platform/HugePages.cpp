/*
 * Turns byte ranges into page-aligned madvise calls whose results are ignored, so a refusal
 * changes nothing.
 */
#include "platform/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace quorvan {

namespace qvos {

void adviseHugePages(void* p, size_t n, size_t worthy) {
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (!p || n < worthy) return;
    // Rounds inward to whole 2 MiB pages: 10 MiB starting at 3 MiB give 4 to 12 MiB.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
    (void)worthy;
#endif
}

void populatePages(void* p, size_t n) {
    // Linux 5.14's advice, by number where the headers predate it; older kernels refuse it.
    constexpr int kPopulateWrite = 23;
    if (!p || !n) return;
    // madvise demands an aligned start, so it is rounded down.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p) & ~uintptr_t{4095};
    ::madvise(reinterpret_cast<void*>(begin), reinterpret_cast<uintptr_t>(p) + n - begin,
              kPopulateWrite);
}

}  // namespace qvos

}  // namespace quorvan
