// Fresh memory faulted in at less cost. Large pages: a block of many megabytes, filled once from
// start to end (a decoder's output, a copy of it), otherwise costs one page fault every 4 KiB,
// which on a 64 MiB output is as much time as decoding it. And a small region about to be
// written all over in no order, faulted in by one call rather than a fault per page. Hints
// only: where the system has neither, nothing changes. Thread-safe.
#pragma once

#include <cstddef>

namespace quorvan {

namespace qvos {

// Below this a block is left alone (a large page is 2 MiB).
constexpr size_t kHugePageWorthy = size_t{8} << 20;

// Asks for large pages over the whole 2 MiB pages inside [p, p + n), for the bytes not yet
// touched; nothing for a block below `worthy`.
void adviseHugePages(void* p, size_t n, size_t worthy = kHugePageWorthy);

// Faults in the small pages of [p, p + n) at once, as writes would (their contents stay).
void populatePages(void* p, size_t n);

}  // namespace qvos

}  // namespace quorvan
