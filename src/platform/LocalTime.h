// The process's local time zone, as the C library's time-zone rules give it (TZ, or the
// system's zone). Thread-safe: the zone settings are read once, before the first conversion.
#pragma once

#include <cstdint>

namespace quorvan {

namespace qvos {

// Seconds since the Unix epoch, now.
int64_t currentUnixTime();

// The local zone's distance from UTC at the instant, in seconds (east positive: +3600 for
// Central European Time in winter, +7200 in summer), daylight saving included.
int64_t localOffsetAt(int64_t unixSeconds);

}  // namespace qvos

}  // namespace quorvan
