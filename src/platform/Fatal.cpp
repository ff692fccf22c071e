/*
 * Prints the given reason to stderr and then aborts, so control never returns to the caller.
 */
#include "platform/Fatal.h"

#include <cstdio>
#include <cstdlib>

namespace quorvan {

[[noreturn]] void qvFatal(const char* what) {
    std::fprintf(stderr, "quorvanuc: fatal internal error: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace quorvan
