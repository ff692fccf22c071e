// Stops the process on a broken internal invariant (a destroyed or overwritten container). Such a
// state can only come from a programming error, never from input, so there is nothing to recover.
#pragma once

namespace quorvan {

[[noreturn]] void qvFatal(const char* what);

}  // namespace quorvan
