/*
 * Checks the date-time serial encoding and decoding, FormatHHMMSS, and that the tick source can be
 * swapped and restored.
 */
#include "util/Clock.h"

#include <gtest/gtest.h>

TEST(Clock, DateTimeRoundTripsAndFormats)
{
    struct Case
    {
        int y, mo, d, h, mi, s;
        double serial;
    };
    // The serial counts days from 30 Dec 1899 (0.0), with the time of day as a fraction. So 1 Jan
    // 1900 is 2.0, noon on 1 Jan 2000 is 36526.5, and 23:59:59 adds 86399/86400.
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0},
        {1900, 1, 1, 0, 0, 0, 2.0},
        {2000, 1, 1, 12, 0, 0, 36526.5},
        {2026, 12, 14, 23, 59, 59, 46370.0 + 86399.0 / 86400.0},
    };
    for (const auto &c : cases) {
        const TDateTime v = EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_NEAR(v, c.serial, 1e-9) << c.y;
        const TDateTimeParts p = DecodeDateTime(v);
        EXPECT_EQ(p.Year, c.y);
        EXPECT_EQ(p.Month, c.mo);
        EXPECT_EQ(p.Day, c.d);
        EXPECT_EQ(p.Hour, c.h);
        EXPECT_EQ(p.Minute, c.mi);
        EXPECT_EQ(p.Second, c.s);
    }
    // Elapsed times show the time of day of the duration: 25 h 3 min gives 01:03:00.
    EXPECT_EQ(FormatHHMMSS((25 * 3600 + 3 * 60) / 86400.0), "01:03:00");
    // 67 seconds is 0.000775... days, formatted as one minute and seven seconds.
    EXPECT_EQ(FormatHHMMSS(67 / 86400.0), "00:01:07");
}

TEST(Clock, TickSourceIsReplaceable)
{
    SetTickSource([] { return 0xFFFFFFF0u; });
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    SetTickSource(nullptr);
    const uint32_t a = GetTickCount();
    // After nullptr the real clock is back, so two reads a moment apart differ by under a second.
    // The unsigned subtraction gives the right gap even across a wrap.
    EXPECT_LT(GetTickCount() - a, 1000u);
}
