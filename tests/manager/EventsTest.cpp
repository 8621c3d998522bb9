// What the views learn from the manager's events, and the options a batch brings along.
#include "ManagerFixture.h"

#include <sys/stat.h>

#include <algorithm>

#include "manager/EntryStatus.h"
#include "settings/Globals.h"
#include "support/ScriptedServer.h"
#include "util/Fileroutines.h"

namespace {

std::string Url(const TScriptedServer &server, const std::string &name)
{
    return "http://" + server.Address() + "/dir/" + name;
}

} // namespace

// A transferred, a failed and a skipped entry: each event names its entry, carries the figures and
// the reason, and the batch's counts add up. The server's reason phrase holds a terminal sequence,
// which reaches neither the log nor the views raw.
TEST_F(ManagerTest, EntryEventsCarryTheFactsOfEachEntry)
{
    TScriptedServer server(
        {TScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789")
             .Close(),
         TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 404 Not\x1b]0;owned\x07 Found\r\n\r\n").Close()});
    WriteFile(Dest + "c", "mine");
    View.FileExistsAnswers = {fxSkip};
    SetList({{Url(server, "a"), ""}, {Url(server, "b"), ""}, {Url(server, "c"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    ASSERT_EQ(View.BatchStarts.size(), 1u);
    EXPECT_EQ(View.BatchStarts[0].Pending, 3);
    ASSERT_EQ(View.Starts.size(), 1u) << "only a document starts a transfer";
    EXPECT_EQ(View.Starts[0].Index, 0);
    EXPECT_EQ(View.Starts[0].URL, Url(server, "a"));
    EXPECT_EQ(View.Starts[0].LocalName, "a");
    EXPECT_EQ(View.Starts[0].RemoteName, "a");
    EXPECT_EQ(View.Starts[0].Size, 10);
    EXPECT_EQ(View.Starts[0].Offset, 0);
    ASSERT_FALSE(View.Progress.empty());
    EXPECT_EQ(View.Progress.back().Bytes, 10);
    EXPECT_EQ(View.Progress.back().Size, 10);
    for (const TEntryProgressEvent &progress : View.Progress)
        EXPECT_EQ(progress.Index, 0);
    for (int index : {0, 1}) {
        EXPECT_NE(std::find_if(View.Steps.begin(), View.Steps.end(),
                               [index](const TEntryStepEvent &step) {
                                   return step.Index == index && step.Step == esRequesting;
                               }),
                  View.Steps.end())
            << index;
    }

    ASSERT_EQ(View.Ends.size(), 3u);
    const struct
    {
        TEntryOutcome Outcome;
        std::string Reason;
        int64_t Bytes;
    } expected[] = {
        {eoTransferred, "", 10}, {eoFailed, "404 Not\\x1b]0;owned\\x07 Found", 0}, {eoSkipped, "", 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TEntryEndedEvent &ended = View.Ends[static_cast<size_t>(i)];
        EXPECT_EQ(ended.Index, i);
        EXPECT_EQ(ended.Outcome, expected[i].Outcome);
        EXPECT_EQ(ended.Reason, expected[i].Reason);
        EXPECT_EQ(ended.Bytes, expected[i].Bytes);
        EXPECT_EQ(ended.LocalName, std::string(1, static_cast<char>('a' + i)));
        EXPECT_EQ(Manager->StatusList()[static_cast<size_t>(i)], OutcomeStatus(ended.Outcome, ended.Elapsed));
    }
    ASSERT_EQ(View.BatchEnds.size(), 1u);
    const TBatchEndedEvent &counts = View.BatchEnds[0];
    EXPECT_EQ(
        std::vector<int>({counts.Transferred, counts.Skipped, counts.Failed, counts.Aborted, counts.Pending}),
        std::vector<int>({1, 1, 1, 0, 0}));
    EXPECT_TRUE(Logged("HTTP Request failed - 404 Not\\x1b]0;owned\\x07 Found"));
    for (const std::string &line : Log.Lines())
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
}

// A batch's own destination, answer to existing files and level leave the settings as they are.
TEST_F(ManagerTest, RunOptionsHoldForTheBatchAlone)
{
    TScriptedServer server(
        {TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nnew").Close()});
    const std::string other = Dir + "other";
    mkdir(other.c_str(), 0755);
    WriteFile(other + "/f", "old");
    TRunOptions run;
    run.Destination = other;
    run.Existing = fxResume;
    run.DebugLevel = 1;
    SetList({{Url(server, "f"), ""}});
    Manager->BeginBatch(run);
    ASSERT_TRUE(WaitForBatchEnd());

    // The server ignores the range: the whole document replaces the file.
    EXPECT_EQ(ReadFile(other + "/f"), "new");
    EXPECT_TRUE(View.FileExistsPrompts.empty()) << "the run's answer is not asked";
    EXPECT_TRUE(Logged(other + "/f already exists; resuming it."));
    EXPECT_TRUE(Logged("f: the server sent the whole document; starting again."));
    EXPECT_TRUE(LogLinesStartingWith("HTTP Command: ").empty()) << "the run logs at the Basic level";
    EXPECT_EQ(DestinationDirectory, Dest);
    EXPECT_EQ(DebugLevel, 2);
    EXPECT_FALSE(LocalFileExists(Dest + "f"));
}
