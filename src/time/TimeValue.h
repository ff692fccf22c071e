// The time value file time stamps travel in: whole seconds since the Unix epoch
// (1970-01-01 00:00:00 UTC), signed 64-bit, so stamps before 1970 and far in the future keep
// their value. Converts to and from the Windows file time (100-nanosecond ticks since
// 1601-01-01 UTC), and applies the component's daylight-saving adjustment. A plain value: copy it
// freely, no thread-safety concerns.
#pragma once

#include <cstdint>

namespace quorvan {

class TimeValue {
  public:
    // Seconds between 1601-01-01 and 1970-01-01, and ticks per second.
    static constexpr int64_t kEpochDelta = 11644473600;
    static constexpr int64_t kTicksPerSecond = 10000000;

    TimeValue() = default;
    explicit TimeValue(int64_t unixSeconds) : m_seconds(unixSeconds) {}

    // A Unix time with nanoseconds (as tar and stat give them): the whole seconds.
    static TimeValue fromUnixTime(uint32_t seconds, uint32_t nanoseconds);
    // An OS file time; the remainder of a second is dropped. Before 1970 the value is negative.
    static TimeValue fromFileTime(uint64_t fileTime);
    // The OS file time; 0 (the start of 1601) for an instant before it.
    uint64_t toFileTime() const;

    // The correction the component makes before a stamp is written to a file: t moves by the
    // difference between the local zone's offset now and its offset at t, so a summer stamp written
    // in winter gains an hour east of UTC. The file layer on Linux does not apply it (POSIX stamps
    // are UTC); it is kept, and tested, for the callers that ask.
    void adjustForDaylightSaving();
    // The same with "now" given, for callers and tests that fix it.
    void adjustForDaylightSaving(int64_t nowUnixSeconds);

    int64_t getUnixTime() const { return m_seconds; }
    void setUnixTime(int64_t s) { m_seconds = s; }
    bool operator==(const TimeValue& o) const { return m_seconds == o.m_seconds; }

  private:
    int64_t m_seconds = 0;
};

}  // namespace quorvan
