/*
 * Checks an idle timer that fires its callback once when its limit passes with no progress, using
 * a stepped clock that the tests advance by hand in milliseconds while the event loop runs. Start
 * takes the limit in seconds and Touch restarts the wait; after firing, the timer is no longer
 * active.
 */
#include "util/IdleTimer.h"

#include <gtest/gtest.h>

#include "support/EventLoop.h"
#include "support/StepClock.h"

TEST(IdleTimer, ExpiresOnlyAfterTheLimitWithoutProgress)
{
    TStepClock clock;
    int expired = 0;
    TIdleTimer timer([&] { ++expired; });

    timer.Start(60);
    clock.Now += 59'999;
    RunEventLoopFor(30);
    // Start(60) means 60,000 ms, so 59,999 is one short.
    EXPECT_EQ(expired, 0) << "one millisecond short of the limit";

    timer.Touch(); // progress: the wait counts from here, across the clock's wrap
    clock.Now += 59'999;
    RunEventLoopFor(30);
    // Counted from Start this would be 119,998 ms and would already have fired, so a quiet timer
    // here shows that Touch reset the wait.
    EXPECT_EQ(expired, 0);

    clock.Now += 1;
    ASSERT_TRUE(WaitFor([&] { return expired == 1; }, 1000));
    EXPECT_FALSE(timer.Active());
    clock.Now += 600'000;
    RunEventLoopFor(30);
    EXPECT_EQ(expired, 1) << "expires once, then stays stopped";
}

TEST(IdleTimer, StoppedOrUnlimitedNeverExpires)
{
    TStepClock clock;
    int expired = 0;
    TIdleTimer timer([&] { ++expired; });

    timer.Start(1);
    timer.Stop();
    clock.Now += 10'000;
    RunEventLoopFor(30);
    // A limit of 0 means no limit, so the timer does not even become active.
    timer.Start(0);
    EXPECT_FALSE(timer.Active());
    clock.Now += 10'000;
    RunEventLoopFor(30);
    EXPECT_EQ(expired, 0);

    timer.Start(1); // a restart counts from now, not from the first start
    clock.Now += 999;
    RunEventLoopFor(30);
    EXPECT_EQ(expired, 0);
    clock.Now += 1;
    EXPECT_TRUE(WaitFor([&] { return expired == 1; }, 1000));
}
