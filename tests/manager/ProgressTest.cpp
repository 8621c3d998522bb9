#include <gtest/gtest.h>

#include <vector>

#include "manager/Progress.h"
#include "manager/ProgressLabels.h"
#include "util/Clock.h"

namespace {

constexpr double Second = 1.0 / 86400;

} // namespace

TEST(ProgressTextTest, FiguresRateAndElapsedSeconds)
{
    EXPECT_EQ(ProgressText(1234567, 2500000, 27 * Second), "1,234,567 of 2,500,000 received (45,724 cps).");
    // No Content-Length gives 0 as the total.
    EXPECT_EQ(ProgressText(4096, 0, 2 * Second), "4,096 of 0 received (2,048 cps).");
    // Less than a whole second counts as one.
    EXPECT_EQ(ProgressText(700, 1000, 0.4 * Second), "700 of 1,000 received (700 cps).");
    EXPECT_EQ(ProgressSeconds(0.4 * Second), 1);
    // Whole days of the elapsed time are dropped; the clock going back still gives a duration.
    EXPECT_EQ(ProgressSeconds(1 + (3 * 60 + 5) * Second), 185);
    EXPECT_EQ(ProgressSeconds(-10 * Second), 10);
}

TEST(ProgressTextTest, UpdatesAreDueOncePerSecondAcrossTheTickWrap)
{
    EXPECT_FALSE(ProgressDue(5000, 5999));
    EXPECT_TRUE(ProgressDue(5000, 6000));
    EXPECT_FALSE(ProgressDue(0xFFFFFF00u, 0x000002E7u));
    EXPECT_TRUE(ProgressDue(0xFFFFFF00u, 0x000002E8u));
}

TEST(ProgressTextTest, RateIsMeasuredFromTheFirstSample)
{
    TRateMeter meter;
    EXPECT_EQ(meter.Sample(1000, 5000), 0); // a resumed file starts at 1000 bytes
    EXPECT_DOUBLE_EQ(meter.Sample(4000, 6000), 3000.0);
    // The 32-bit tick counter wraps.
    TRateMeter wrapping;
    wrapping.Sample(0, 0xFFFFFF00u);
    EXPECT_DOUBLE_EQ(wrapping.Sample(2000, 0xFFFFFF00u + 2000u), 1000.0);
    meter.Restart();
    EXPECT_EQ(meter.Sample(0, 6600), 0);
}

// Chunks every 300 ms of the tick clock: the label changes at most once per 1000 ms, and each
// change shows the figures of the chunk that brought it. The second is counted across entries.
TEST(ProgressLabelsTest, BytesLabelChangesAtMostOncePerSecond)
{
    uint32_t tick = 100000;
    SetTickSource([&tick] { return tick; });
    TProgressLabels labels;
    std::vector<std::string> texts;
    labels.OnBytesLabel = [&texts](const std::string &text) { texts.push_back(text); };
    labels.EntryProgress({0, 1, 20000, 0, 0}); // the previous entry's last figures

    std::vector<uint32_t> changeTicks;
    TDateTime elapsed = 0;
    for (int chunk = 1; chunk <= 20; ++chunk) {
        tick += 300;
        elapsed += 0.3 * Second;
        const size_t before = texts.size();
        labels.EntryProgress({1, chunk * 1000, 20000, 0, elapsed});
        if (texts.size() != before) {
            changeTicks.push_back(tick);
            EXPECT_EQ(texts.back(), ProgressText(chunk * 1000, 20000, elapsed));
        }
    }
    SetTickSource({});
    ASSERT_GE(changeTicks.size(), 5u);
    EXPECT_LE(changeTicks.size(), 6u);
    EXPECT_GE(changeTicks.front() - 100000, 1000u);
    for (size_t i = 1; i < changeTicks.size(); ++i)
        EXPECT_GE(changeTicks[i] - changeTicks[i - 1], 1000u);
}

// The texts of the steps and outcomes, and which of them empty the figures; the tool tip follows
// the file label.
TEST(ProgressLabelsTest, StepsStartsAndOutcomes)
{
    TProgressLabels labels;
    std::vector<std::string> shown;
    std::string tip;
    labels.OnFileLabel = [&shown](const std::string &text) { shown.push_back("file: " + text); };
    labels.OnBytesLabel = [&shown](const std::string &text) { shown.push_back("bytes: " + text); };
    labels.OnTrayToolTip = [&tip](const std::string &text) { tip = text; };

    labels.EntryStep({2, esLookingUp});
    labels.EntryStep({2, esRequesting});
    labels.EntryStep({2, esConnected});
    TEntryStartedEvent started;
    started.Index = 2;
    started.RemoteName = "a.zip";
    labels.EntryStarted(started);
    EXPECT_EQ(tip, "Transferring a.zip");
    const std::pair<TEntryOutcome, const char *> outcomes[] = {{eoTransferred, "file: a.zip finished."},
                                                               {eoSkipped, "file: a.zip skipped."},
                                                               {eoFailed, "file: a.zip failed!"},
                                                               {eoAborted, "file: a.zip aborted."}};
    for (const auto &[outcome, text] : outcomes) {
        TEntryEndedEvent ended;
        ended.Outcome = outcome;
        ended.LocalName = "a.zip";
        labels.EntryEnded(ended);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "file: Looking for DNS entry...", "bytes: ", "file: Requesting file...",
                         "bytes: ", "file: Session Connected...", "file: Transferring a.zip",
                         "bytes: ", "file: a.zip finished.", "file: a.zip skipped.", "file: a.zip failed!",
                         "file: a.zip aborted."}));
    EXPECT_EQ(tip, "a.zip aborted.");
}

// With several entries in transfer the labels follow one of them: the others' events pass until
// it ends or falls silent for a while; without following, every event shows as before.
TEST(ProgressLabelsTest, SeveralEntriesAtOnceLeaveTheLabelsOnOne)
{
    uint32_t tick = 50000;
    SetTickSource([&tick] { return tick; });
    TProgressLabels labels;
    std::vector<std::string> shown;
    labels.OnFileLabel = [&shown](const std::string &text) { shown.push_back(text); };
    const auto started = [&labels](int index, const char *name) {
        TEntryStartedEvent event;
        event.Index = index;
        event.RemoteName = name;
        labels.EntryStarted(event);
    };
    const auto ended = [&labels](int index, const char *name) {
        TEntryEndedEvent event;
        event.Index = index;
        event.Outcome = eoTransferred;
        event.LocalName = name;
        labels.EntryEnded(event);
    };

    labels.FollowOneEntry(true);
    started(1, "a");
    started(2, "b");
    labels.EntryStep({3, esRequesting});
    tick += 1500;
    labels.EntryStep({2, esConnected});
    ended(1, "a");
    started(3, "c");
    labels.EntryStep({2, esConnected});
    // "c" has been silent long enough: "b" takes the labels.
    tick += TProgressLabels::FollowSilence;
    started(2, "b");
    EXPECT_EQ(shown, (std::vector<std::string>{"Transferring a", "a finished.", "Transferring c",
                                               "Transferring b"}));

    shown.clear();
    labels.FollowOneEntry(false);
    started(1, "a");
    started(2, "b");
    EXPECT_EQ(shown, (std::vector<std::string>{"Transferring a", "Transferring b"}));
    SetTickSource({});
}
