#include <gtest/gtest.h>

#include "app/batch/ProgressLine.h"

TEST(ProgressLine, Figures)
{
    struct Case
    {
        int64_t Count;
        int64_t Total;
        double Rate;
        const char *Expected;
    };
    const Case cases[] = {
        {1234567, 2500000, 46822.4, "a.zip  1,234,567 of 2,500,000 bytes  49%  45.7 KiB/s  00:00:28 left"},
        {1234567, 0, 46822.4, "a.zip  1,234,567 bytes  45.7 KiB/s"},
        {0, 2500000, 0, "a.zip  0 of 2,500,000 bytes  0%"},
        {2500000, 2500000, 1e6, "a.zip  2,500,000 of 2,500,000 bytes  100%  976.6 KiB/s  00:00:00 left"},
        // More than announced: no percentage above 100 and no negative time.
        {3000000, 2500000, 1e6, "a.zip  3,000,000 of 2,500,000 bytes  976.6 KiB/s"},
        {10, 100, 0.5, "a.zip  10 of 100 bytes  10%  0 B/s  00:03:00 left"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatProgressLine("a.zip", c.Count, c.Total, c.Rate), c.Expected);
}

TEST(ProgressLine, RateUnitsSwitchBeforeRoundingUp)
{
    EXPECT_EQ(FormatRate(1023), "1023 B/s");
    EXPECT_EQ(FormatRate(1024), "1.0 KiB/s");
    EXPECT_EQ(FormatRate(1048575), "1.0 MiB/s");
    EXPECT_EQ(FormatRate(5.5 * 1024 * 1024 * 1024), "5.5 GiB/s");
}

TEST(ProgressLine, FitToWidthNeverSplitsACharacter)
{
    EXPECT_EQ(FitToWidth("short", 10), "short");
    EXPECT_EQ(FitToWidth("0123456789abc", 10), "0123456...");
    // "é" is two bytes; the cut falls inside it and backs up.
    EXPECT_EQ(FitToWidth("abcdé012345", 8), "abcd...");
}

TEST(RedrawPace, ATransfersFirstFiguresAtOnceThenAtMostOnceASecond)
{
    TRedrawPace pace;
    EXPECT_TRUE(pace.Due(5000));
    EXPECT_FALSE(pace.Due(5300));
    EXPECT_FALSE(pace.Due(5999));
    EXPECT_TRUE(pace.Due(6000));
    EXPECT_FALSE(pace.Due(6500));
    pace.Restart();
    EXPECT_TRUE(pace.Due(6600));
    // The 32-bit tick counter wraps.
    TRedrawPace wrapping;
    EXPECT_TRUE(wrapping.Due(0xFFFFFF00u));
    EXPECT_FALSE(wrapping.Due(0xFFFFFF00u + 999u));
    EXPECT_TRUE(wrapping.Due(0xFFFFFF00u + 2000u));
}
