#include "ManagerFixture.h"

#include "manager/Progress.h"
#include "util/Clock.h"

namespace {

constexpr double Second = 1.0 / 86400;

} // namespace

TEST(ProgressTextTest, FiguresRateAndElapsedSeconds)
{
    const TDateTime start = EncodeDateTime(2024, 3, 1, 10, 0, 0);
    EXPECT_EQ(ProgressText(1234567, 2500000, start, start + 27 * Second),
              "1,234,567 of 2,500,000 received (45,724 cps).");
    // No Content-Length gives 0 as the total.
    EXPECT_EQ(ProgressText(4096, 0, start, start + 2 * Second), "4,096 of 0 received (2,048 cps).");
    // Less than a whole second counts as one.
    EXPECT_EQ(ProgressText(700, 1000, start, start + 0.4 * Second), "700 of 1,000 received (700 cps).");
    EXPECT_EQ(ProgressSeconds(start, start + 0.4 * Second), 1);
    // Whole days of the elapsed time are dropped; the clock going back still gives a duration.
    EXPECT_EQ(ProgressSeconds(start, start + 1 + (3 * 60 + 5) * Second), 185);
    EXPECT_EQ(ProgressSeconds(start, start - 10 * Second), 10);
}

TEST(ProgressTextTest, UpdatesAreDueOncePerSecondAcrossTheTickWrap)
{
    EXPECT_FALSE(ProgressDue(5000, 5999));
    EXPECT_TRUE(ProgressDue(5000, 6000));
    EXPECT_FALSE(ProgressDue(0xFFFFFF00u, 0x000002E7u));
    EXPECT_TRUE(ProgressDue(0xFFFFFF00u, 0x000002E8u));
}

// Chunks every 300 ms of the tick clock: the label changes at most once per 1000 ms, and each
// change shows the figures of the chunk that brought it.
TEST_F(ManagerTest, ProgressLabelChangesAtMostOncePerSecond)
{
    uint32_t tick = 100000;
    const TDateTime start = EncodeDateTime(2024, 3, 1, 10, 0, 0);
    TDateTime now = start;
    SetTickSource([&tick] { return tick; });
    SetNowSource([&now] { return now; });
    Manager->StartTime = start;
    Manager->LastProgressTick = tick - 200;

    std::vector<uint32_t> changeTicks;
    for (int chunk = 1; chunk <= 20; ++chunk) {
        tick += 300;
        now += 0.3 * Second;
        const size_t before = View.BytesLabels.size();
        Manager->UpdateProgress(chunk * 1000, 20000);
        if (View.BytesLabels.size() != before) {
            changeTicks.push_back(tick);
            const int64_t seconds = ProgressSeconds(start, now);
            EXPECT_EQ(View.BytesLabel(), ProgressText(chunk * 1000, 20000, start, now));
            EXPECT_GE(seconds, 1);
        }
    }
    ASSERT_GE(changeTicks.size(), 5u);
    EXPECT_LE(changeTicks.size(), 6u);
    for (size_t i = 1; i < changeTicks.size(); ++i)
        EXPECT_GE(changeTicks[i] - changeTicks[i - 1], 1000u);
}
