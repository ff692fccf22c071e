#include "time/TimeValue.h"

#include "platform/LocalTime.h"

namespace quorvan {

TimeValue TimeValue::fromUnixTime(uint32_t seconds, uint32_t nanoseconds) {
    // Through the file time: nanoseconds below a second never carry over.
    const uint64_t ticks = (uint64_t{seconds} + kEpochDelta) * kTicksPerSecond + nanoseconds / 100;
    return fromFileTime(ticks);
}

TimeValue TimeValue::fromFileTime(uint64_t fileTime) {
    // Signed: an unsigned subtraction would wrap stamps before 1970 to huge positive values.
    return TimeValue(static_cast<int64_t>(fileTime / kTicksPerSecond) - kEpochDelta);
}

uint64_t TimeValue::toFileTime() const {
    if (m_seconds < -kEpochDelta) return 0;
    const uint64_t since1601 = static_cast<uint64_t>(m_seconds + kEpochDelta);
    if (since1601 > UINT64_MAX / kTicksPerSecond) return UINT64_MAX;
    return since1601 * kTicksPerSecond;
}

void TimeValue::adjustForDaylightSaving() {
    adjustForDaylightSaving(qvos::currentUnixTime());
}

void TimeValue::adjustForDaylightSaving(int64_t now) {
    const int64_t d = qvos::localOffsetAt(now) - qvos::localOffsetAt(m_seconds);
    m_seconds -= d;
}

}  // namespace quorvan
