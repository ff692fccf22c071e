#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "time/TimeValue.h"

using namespace quorvan;

namespace {

// Runs f with TZ set to zone, then puts the old setting back. The process's zone is read once
// (as the library does), so each zone runs in its own child process.
template <class F>
void inZone(const char* zone, F f) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            setenv("TZ", zone, 1);
            tzset();
            f();
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

// 2026-01-15 12:00 UTC (winter) and 2026-07-15 12:00 UTC (summer).
constexpr int64_t kWinter = 1768478400;
constexpr int64_t kSummer = 1784116800;

}  // namespace

TEST(TimeValue, FileTimeConversions) {
    EXPECT_EQ(TimeValue::fromUnixTime(1000000000, 999999999).getUnixTime(), 1000000000);
    EXPECT_EQ(TimeValue::fromUnixTime(0, 0).getUnixTime(), 0);
    const TimeValue t(1234567890);
    EXPECT_EQ(t.toFileTime(), 128790414900000000ull);
    EXPECT_EQ(TimeValue::fromFileTime(t.toFileTime()), t);
    // The remainder of a second is dropped.
    EXPECT_EQ(TimeValue::fromFileTime(t.toFileTime() + 9999999).getUnixTime(), 1234567890);
    // Before 1970: negative, not wrapped; before 1601: the file time's floor.
    const TimeValue old(-86400 * 365);
    EXPECT_EQ(TimeValue::fromFileTime(old.toFileTime()), old);
    EXPECT_EQ(TimeValue::fromFileTime(0).getUnixTime(), -TimeValue::kEpochDelta);
    EXPECT_EQ(TimeValue(-TimeValue::kEpochDelta - 1).toFileTime(), 0u);
    // Far future.
    const TimeValue far(int64_t{1} << 40);
    EXPECT_EQ(TimeValue::fromFileTime(far.toFileTime()), far);
}

TEST(TimeValue, DaylightSavingAdjustment) {
    // One hour east of UTC in winter, two in summer.
    inZone("Europe/Berlin", [] {
        TimeValue summer(kSummer);
        summer.adjustForDaylightSaving(kWinter);
        EXPECT_EQ(summer.getUnixTime(), kSummer + 3600);
        TimeValue winter(kWinter + 86400);
        winter.adjustForDaylightSaving(kWinter);
        EXPECT_EQ(winter.getUnixTime(), kWinter + 86400);
        TimeValue backwards(kWinter);
        backwards.adjustForDaylightSaving(kSummer);
        EXPECT_EQ(backwards.getUnixTime(), kWinter - 3600);
    });
    // No daylight saving: nothing ever moves.
    inZone("UTC", [] {
        TimeValue summer(kSummer);
        summer.adjustForDaylightSaving(kWinter);
        EXPECT_EQ(summer.getUnixTime(), kSummer);
    });
}
