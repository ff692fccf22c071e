/*
 * Shrinks the block to 2 MiB boundaries and passes that range to madvise, ignoring its result.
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
    // The start rounds up and the end down: a block from 3 to 13 MiB is advised from 4 to 12.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
    (void)worthy;
#endif
}

}  // namespace qvos

}  // namespace quorvan
