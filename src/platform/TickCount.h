// Millisecond tick counter that wraps at 2^32, the clock of progress callbacks and heartbeats.
#pragma once

#include <cstdint>

namespace quorvan {

uint32_t qvTickCount();

}  // namespace quorvan
