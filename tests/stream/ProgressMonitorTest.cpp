/*
 * Feeds byte counts to a ProgressMonitor and checks what a recording AbortingEvent receives.
 * Consumed amounts add up to a percentage, a rise is passed to the event, and an abort requested
 * there comes back through the monitor. ProgressMonitorPtr is checked with and without an event.
 */
#include <gtest/gtest.h>

#include "log/LogNull.h"
#include "stream/ProgressMonitor.h"
#include "stream/ProgressMonitorPtr.h"
#include "support/Fakes.h"

using namespace quorvan;

using qvtest::AbortingEvent;

TEST(ProgressMonitor, PercentFor) {
    struct Case {
        int64_t c, t;
        uint32_t pct;
    };
    // A total of 0 counts as finished, and fractions are cut, not rounded: 999999 of 2000000 is
    // 49.99 percent and gives 49.
    const Case cases[] = {{0, 0, 100},
                          {5, 0, 100},
                          {1, 3, 33},
                          {999999, 2000000, 49},
                          {int64_t{1} << 40, int64_t{1} << 41, 50},
                          {7, 7, 100}};
    for (const auto& c : cases) EXPECT_EQ(ProgressMonitor::percentFor(c.c, c.t), c.pct);
}

TEST(ProgressMonitor, ReportsRisingPercentagesOnce) {
    LogNull log;
    AbortingEvent ev(1000000);
    ProgressMonitor pm(&ev, 0, 1000);
    EXPECT_FALSE(pm.consumeProgress(0, log));
    EXPECT_EQ(ev.percentCalls, 0);
    pm.consumeProgress(500, log);
    EXPECT_EQ(ev.lastPercent, 50);
    pm.consumeProgress(500, log);
    EXPECT_EQ(ev.lastPercent, 100);
    // The monitor is already at 1000 of 1000, so this adds nothing and the event is not called a
    // third time.
    pm.consumeProgress(500, log);
    EXPECT_EQ(ev.percentCalls, 2);
    EXPECT_EQ(pm.getConsumed(), 1000);
    EXPECT_EQ(ev.checks, 0);
}

TEST(ProgressMonitor, ClampsAndFinishes) {
    LogNull log;
    AbortingEvent ev(1000000);
    ProgressMonitor pm(&ev, 0, 1000);
    // 5000 of 1000 is capped at the total, giving one report of 100 rather than 500.
    pm.consumeProgress(5000, log);
    EXPECT_EQ(ev.percentCalls, 1);
    EXPECT_EQ(ev.lastPercent, 100);
    AbortingEvent ev2(1000000);
    ProgressMonitor rest(&ev2, 0, 1000);
    rest.consumeProgress(300, log);
    rest.consumeRemaining(log);
    EXPECT_EQ(ev2.lastPercent, 100);
    ProgressMonitor neg(&ev2, 0, -5);
    EXPECT_EQ(neg.getTotal(), 0);
}

TEST(ProgressMonitor, AbortIsStickyAndHeartbeatZeroNeverPolls) {
    LogNull log;
    AbortingEvent ev(0);
    ProgressMonitor quiet(&ev, 0, 100);
    // With an event built with 0, a thousand calls never reach its abort check.
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(quiet.checkAbort());
    EXPECT_EQ(ev.checks, 0);

    AbortingEvent pct;
    pct.abortOnPercent = true;
    ProgressMonitor pm(&pct, 0, 100);
    EXPECT_TRUE(pm.consumeProgress(10, log));
    // The abort came from the percent callback and is remembered, so the answer is true without
    // asking the event; checks stays 0.
    EXPECT_TRUE(pm.checkAbort());
    EXPECT_TRUE(pm.isAborted());
    EXPECT_EQ(pct.checks, 0);
}

TEST(ProgressMonitorPtr, NoCallbackNoMonitor) {
    ProgressMonitorPtr none(nullptr, 0, 100);
    EXPECT_EQ(none.getPm(), nullptr);
    LogNull log;
    // Must be callable without a monitor, so callers need no null test of their own.
    none.consumeRemaining(log);
    AbortingEvent ev;
    ProgressMonitorPtr some(&ev, 0, 100);
    ASSERT_NE(some.getPm(), nullptr);
    some.consumeRemaining(log);
    EXPECT_EQ(ev.lastPercent, 100);
}
