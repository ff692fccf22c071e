#include "platform/LocalTime.h"

#include <ctime>
#include <mutex>

namespace quorvan {

namespace qvos {

namespace {
void initZone() {
    static std::once_flag once;
    std::call_once(once, [] { tzset(); });
}
}  // namespace

int64_t currentUnixTime() {
    return static_cast<int64_t>(std::time(nullptr));
}

int64_t localOffsetAt(int64_t unixSeconds) {
    initZone();
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm local {};
    if (!localtime_r(&t, &local)) return 0;
    // The local calendar fields read as UTC, less the instant itself.
    return static_cast<int64_t>(timegm(&local)) - unixSeconds;
}

}  // namespace qvos

}  // namespace quorvan
