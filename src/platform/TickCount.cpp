/*
 * Cuts steady-clock milliseconds to 32 bits; unsigned subtraction gives elapsed time across a
 * wrap.
 */
#include "platform/TickCount.h"

#include <chrono>

namespace quorvan {

uint32_t qvTickCount() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(ms);
}

}  // namespace quorvan
