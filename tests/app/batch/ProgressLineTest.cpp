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
        EXPECT_EQ(FormatProgressLine({"a.zip", c.Count, c.Total, c.Rate, "", ""}, 0), c.Expected);
}

// The widths are the console's: one column less than the terminal has.
TEST(ProgressLine, FieldsGiveWayBytesFirstThenPercentageThenTheNameIsCutInTheMiddle)
{
    const std::string longName = "holiday-photos-2026-complete-archive.tar.gz";
    struct Case
    {
        int Width;
        std::string Name;
        const char *Expected;
    };
    const Case cases[] = {
        {199, longName,
         "holiday-photos-2026-complete-archive.tar.gz  1,234,567 of 2,500,000 bytes  49%  45.7 KiB/s  "
         "00:00:28 left"},
        {79, longName, "holiday-photos-2026-complete-archive.tar.gz  49%  45.7 KiB/s  00:00:28 left"},
        {39, longName, "holid...r.gz  45.7 KiB/s  00:00:28 left"},
        {39, "a.zip", "a.zip  49%  45.7 KiB/s  00:00:28 left"},
        {79, "a.zip", "a.zip  1,234,567 of 2,500,000 bytes  49%  45.7 KiB/s  00:00:28 left"},
        // A name of wide characters is cut by the columns it takes.
        {39, "\xe5\x86\x99\xe7\x9c\x9f\xe3\x81\xae\xe3\x82\xa2\xe3\x83\xab\xe3\x83\x90\xe3\x83\xa0.zip",
         "\xe5\x86\x99\xe7\x9c\x9f....zip  45.7 KiB/s  00:00:28 left"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatProgressLine({c.Name, 1234567, 2500000, 46822.4, "", ""}, c.Width), c.Expected)
            << c.Width;
}

TEST(ProgressLine, NeverWiderThanTheTerminalAndKeepsTheTimeLeftFromFortyColumns)
{
    const std::string names[] = {"a", std::string(300, 'n') + ".iso", "bad\x1b]0;title\x07name.bin",
                                 std::string(40, '\xe6') /* stray bytes */,
                                 "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe5\x90\x8d.txt"};
    for (const std::string &name : names) {
        for (int width = 1; width <= 200; ++width) {
            // The slowest rate and the largest figures the fields can show.
            const std::string line =
                FormatProgressLine({name, 1, 999999999999, 1023.9 * 1024 * 1024, "", ""}, width);
            ASSERT_LE(DisplayColumns(line), width) << line;
            EXPECT_EQ(line.find('\x1b'), std::string::npos);
            if (width >= 39) {
                ASSERT_TRUE(line.ends_with(" left")) << width << ": " << line;
            }
        }
    }
}

// The whole batch's field rides at the end: after the entry's bytes it gives way to its short form,
// then the percentage goes, then the short field, before the name is cut below its comfort.
TEST(ProgressLine, TheBatchFieldGivesWayInItsPlaceOfTheOrder)
{
    TBatchProgressEvent batch;
    batch.FilesDone = 3;
    batch.FilesTotal = 12;
    batch.BytesDone = 1200000000;
    batch.BytesTotal = 3400000000;
    batch.Estimated = true;
    batch.Rate = 12.3e6;
    batch.SecondsLeft = 170;
    EXPECT_EQ(BatchField(batch, false), "[3 of 12 files, 1.2 of about 3.4 GB, about 3 min left]");
    EXPECT_EQ(BatchField(batch, true), "[3/12, about 3 min left]");
    const TProgressFigures figures{
        "a.zip", 1234567, 2500000, 46822.4, BatchField(batch, false), BatchField(batch, true)};
    const std::pair<int, const char *> cases[] = {
        {200, "a.zip  1,234,567 of 2,500,000 bytes  49%  45.7 KiB/s  00:00:28 left  [3 of 12 files, 1.2 of "
              "about 3.4 GB, about 3 min left]"},
        {100,
         "a.zip  49%  45.7 KiB/s  00:00:28 left  [3 of 12 files, 1.2 of about 3.4 GB, about 3 min left]"},
        {70, "a.zip  49%  45.7 KiB/s  00:00:28 left  [3/12, about 3 min left]"},
        {60, "a.zip  45.7 KiB/s  00:00:28 left  [3/12, about 3 min left]"},
        {39, "a.zip  45.7 KiB/s  00:00:28 left"},
    };
    for (const auto &[width, expected] : cases)
        EXPECT_EQ(FormatProgressLine(figures, width), expected) << width;
    // Sizes that are not learned make no time left; the field says how many.
    batch.Estimated = false;
    batch.UnknownSizes = 9;
    batch.SecondsLeft = -1;
    EXPECT_EQ(BatchField(batch, false), "[3 of 12 files, 1.2 of 3.4 GB (9 sizes unknown)]");
    EXPECT_EQ(BatchField(batch, true), "[3/12]");
}

TEST(ProgressLine, RateUnitsSwitchBeforeRoundingUp)
{
    EXPECT_EQ(FormatRate(1023), "1023 B/s");
    EXPECT_EQ(FormatRate(1024), "1.0 KiB/s");
    EXPECT_EQ(FormatRate(1048575), "1.0 MiB/s");
    EXPECT_EQ(FormatRate(5.5 * 1024 * 1024 * 1024), "5.5 GiB/s");
}

TEST(ProgressLine, FitToWidthCountsColumnsAndNeverSplitsACharacter)
{
    EXPECT_EQ(FitToWidth("short", 10), "short");
    EXPECT_EQ(FitToWidth("0123456789abc", 10), "0123456...");
    // "é" is two bytes in one column.
    EXPECT_EQ(FitToWidth("abcdé012345", 8), "abcdé...");
    // Each of these takes two columns; a third would not fit beside the dots.
    EXPECT_EQ(FitToWidth("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x96\x87", 7),
              "\xe6\x97\xa5\xe6\x9c\xac...");
    EXPECT_EQ(DisplayColumns("a\xcc\x81\xf0\x9f\x98\x80\xff"), 5);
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
