// The whole batch at a glance: the meter's figures from the entry events, their texts, and the
// sizes of pending entries learned ahead from real servers.
#include "ManagerFixture.h"

#include <algorithm>
#include <regex>

#include "manager/BatchMeter.h"
#include "manager/BatchText.h"
#include "settings/Globals.h"
#include "support/EventLoop.h"
#include "support/FtpScriptedServer.h"
#include "support/NginxServer.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"

namespace {

TEntryStartedEvent Started(int index, int64_t size, int64_t offset = 0)
{
    TEntryStartedEvent event;
    event.Index = index;
    event.Size = size;
    event.Offset = offset;
    return event;
}

TEntryEndedEvent Ended(int index, TEntryOutcome outcome, int64_t bytes)
{
    TEntryEndedEvent event;
    event.Index = index;
    event.Outcome = outcome;
    event.Bytes = bytes;
    return event;
}

bool Contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// A batch of five: one transferred (1000 bytes), one failed after 100, one in transfer (4000 of
// which 1000 were in the file already), and two pending, one of known size (2000). The rate is
// that of the last seconds, not the batch's average; the unknown size counts at the average of
// the known ones (1000, 4000, 2000), or is left out and said to be unknown.
TEST(BatchMeter, FiguresFromTheEventsAndThePendingSums)
{
    TBatchMeter meter;
    meter.BatchStarted(true);
    uint32_t tick = 0xFFFFF000u; // across the wrap of the tick counter
    meter.EntryStarted(Started(0, 1000));
    meter.EntryProgress({0, 1000, 1000, 0, 0}, tick);
    meter.EntryEnded(Ended(0, eoTransferred, 1000), tick);
    meter.EntryStarted(Started(1, -1));
    meter.EntryEnded(Ended(1, eoFailed, 100), tick);
    // A slow start, then 30 seconds at 100 bytes a second: the rate is the recent one.
    meter.EntryStarted(Started(2, 4000, 1000));
    for (int second = 1; second <= 30; ++second) {
        tick += 1000;
        meter.EntryProgress({2, 1000 + 100 * second, 4000, 0, 0}, tick);
    }
    const TPendingSums pending{2, 1, 2000};
    TBatchProgressEvent figures = meter.Figures(pending, tick);
    EXPECT_EQ(figures.FilesDone, 2);
    EXPECT_EQ(figures.FilesTotal, 5);
    EXPECT_EQ(figures.Failed, 1);
    EXPECT_EQ(figures.BytesDone, 1000 + 100 + 4000);
    EXPECT_TRUE(figures.Estimated);
    EXPECT_EQ(figures.UnknownSizes, 0);
    EXPECT_EQ(figures.BytesTotal, 1000 + 100 + 4000 + 2000 + (1000 + 4000 + 2000) / 3);
    EXPECT_NEAR(figures.Rate, 100, 1);
    EXPECT_NEAR(figures.SecondsLeft, (2000 + 2333) / 100, 1);
    EXPECT_EQ(BatchPercent(figures), 5100 * 100 / 9433);

    meter.BatchStarted(false);
    meter.EntryStarted(Started(0, -1));
    meter.EntryProgress({0, 500, -1, 0, 0}, tick);
    figures = meter.Figures(pending, tick + 2000);
    EXPECT_FALSE(figures.Estimated);
    EXPECT_EQ(figures.UnknownSizes, 2) << "the entry in transfer and one pending";
    EXPECT_EQ(figures.BytesTotal, 500 + 2000);
    EXPECT_EQ(figures.SecondsLeft, -1);
    EXPECT_EQ(BatchPercent(figures), 0) << "by files while sizes are missing";
    // An entry deleted while in transfer leaves the figures.
    meter.EntryDropped();
    EXPECT_EQ(meter.Figures(pending, tick).FilesTotal, 2);
}

TEST(BatchText, SizesTimesAndTheLine)
{
    const std::pair<int64_t, const char *> sizes[] = {
        {0, "0 B"},           {999, "999 B"},     {1000, "1.0 kB"},       {45700, "45.7 kB"},
        {999949, "999.9 kB"}, {999960, "1.0 MB"}, {3400000000, "3.4 GB"}, {2500000000000, "2.5 TB"}};
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(FormatSize(bytes), text) << bytes;
    EXPECT_EQ(FormatSizePair(1200000000, 3400000000), "1.2 of 3.4 GB");
    EXPECT_EQ(FormatSizePair(812, 999), "812 of 999 B");
    const std::pair<int64_t, const char *> times[] = {
        {0, "about 1 s left"},        {40, "about 40 s left"},  {60, "about 1 min left"},
        {170, "about 3 min left"},    {3600, "about 1 h left"}, {7500, "about 2 h 5 min left"},
        {200000, "about 3 days left"}};
    for (const auto &[seconds, text] : times)
        EXPECT_EQ(FormatTimeLeft(seconds), text) << seconds;

    TBatchProgressEvent figures;
    figures.FilesDone = 3;
    figures.FilesTotal = 12;
    figures.BytesDone = 1200000000;
    figures.BytesTotal = 3400000000;
    figures.Rate = 12.3e6;
    figures.SecondsLeft = 170;
    EXPECT_EQ(BatchLine(figures),
              "3 of 12 files \u00b7 1.2 of 3.4 GB \u00b7 12.3 MB/s \u00b7 about 3 min left");
    figures.Estimated = true;
    EXPECT_EQ(BatchTexts(figures).Bytes, "1.2 of about 3.4 GB");
    figures.Estimated = false;
    figures.UnknownSizes = 1;
    EXPECT_EQ(BatchTexts(figures).Bytes, "1.2 of 3.4 GB (1 size unknown)");
    figures.BytesTotal = figures.BytesDone;
    EXPECT_EQ(BatchTexts(figures).Bytes, "1.2 GB received, 1 size unknown");
    figures.Failed = 2;
    EXPECT_EQ(BatchTexts(figures).Failed, "2 failed");
    EXPECT_EQ(BatchSummary({10, 1, 1, 0, 0}), "10 transferred, 1 failed, 1 skipped");
    EXPECT_EQ(BatchSummary({0, 0, 0, 2, 1}), "0 transferred, 0 failed, 0 skipped, 2 aborted");
}

// While the first entry's data flows, the sizes of the others are learned one at a time: HEAD for
// http (one server names a size, one does not), the login and SIZE for ftp. The figures then count
// the unknown one at the average of the known ones and say so; at the end they are exact.
TEST_F(ManagerTest, SizesOfPendingEntriesAreLearnedAheadWhileTheBatchRuns)
{
    const std::string first = std::string(3000, 'a');
    TScriptedServer slow({TScript()
                              .ReadUntil("\r\n\r\n")
                              .Send("HTTP/1.0 200 OK\r\nContent-Length: 6000\r\n\r\n" + first)
                              .Pause(2500)
                              .Send(first)
                              .Close()});
    TScriptedServer sized(
        {TScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.0 200 OK\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'b'))
             .Close()});
    TScriptedServer unsized(
        {TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\n\r\nno length").Close()});
    TFtpScriptedServer ftp;
    ftp.SetFriendly(std::string(1000, 'd'));
    LearnSizesAhead = true;
    SetList({{"http://" + slow.Address() + "/a", ""},
             {"http://" + sized.Address() + "/b", ""},
             {"http://" + unsized.Address() + "/c", ""},
             {"ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/pub/d", ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd(15000));

    EXPECT_TRUE(sized.Received(0).starts_with("HEAD /b HTTP/1.0\r\n")) << sized.Received(0);
    EXPECT_TRUE(sized.Received(1).starts_with("GET /b HTTP/1.0\r\n")) << sized.Received(1);
    EXPECT_TRUE(unsized.Received(0).starts_with("HEAD /c ")) << unsized.Received(0);
    const std::vector<std::string> verbs = ftp.Verbs();
    ASSERT_GE(verbs.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(verbs.begin(), verbs.begin() + 4),
              (std::vector<std::string>{"USER", "PASS", "CWD", "SIZE"}))
        << "the probe logs in and asks for the size, without a data connection";
    EXPECT_TRUE(Logged("Size of http://" + sized.Address() + "/b: 2,000 bytes (learned ahead)."));
    EXPECT_TRUE(
        Logged("Size of http://" + unsized.Address() + "/c not learned ahead: the server names no size."));
    EXPECT_TRUE(Logged("Size of ftp://127.0.0.1:" + std::to_string(ftp.Port()) +
                       "/pub/d: 1,000 bytes (learned ahead)."));

    // While "a" was under way, with every probe answered: 6000 + 2000 + 1000 known, "c" estimated.
    const auto during =
        std::find_if(View.Figures.begin(), View.Figures.end(),
                     [](const TBatchProgressEvent &f) { return f.FilesDone == 0 && f.BytesDone > 3000; });
    ASSERT_NE(during, View.Figures.end());
    EXPECT_EQ(during->FilesTotal, 4);
    EXPECT_TRUE(during->Estimated);
    EXPECT_EQ(during->BytesTotal, 6000 + 2000 + 1000 + 3000);
    EXPECT_TRUE(std::regex_match(BatchLine(*during),
                                 std::regex("0 of 4 files \u00b7 [3-6]\\.[0-9] of about 12\\.0 kB"
                                            "( \u00b7 [0-9.]+ [kMG]?B/s)?( \u00b7 about [0-9]+ s left)?")))
        << BatchLine(*during);
    const TBatchProgressEvent &last = View.Figures.back();
    EXPECT_EQ(last.FilesDone, 4);
    EXPECT_EQ(last.FilesTotal, 4);
    EXPECT_FALSE(last.Estimated);
    EXPECT_EQ(last.BytesDone, 6000 + 2000 + 9 + 1000);
    EXPECT_EQ(last.BytesTotal, last.BytesDone);
    EXPECT_EQ(Manager->EntryFacts()[3].Size, 1000);
}

// With the probing off nothing is asked ahead, and the figures say which sizes they leave out.
TEST_F(ManagerTest, WithoutProbingTheFiguresCoverOnlyWhatIsKnown)
{
    TScriptedServer server({TScript()
                                .ReadUntil("\r\n\r\n")
                                .Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nab")
                                .Pause(1200)
                                .Send("cd")
                                .Close(),
                            TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\n\r\nok").Close()});
    SetList({{"http://" + server.Address() + "/a", ""}, {"http://" + server.Address() + "/b", ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(server.ConnectionCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(server.Received(i).starts_with("GET ")) << server.Received(i);
    const auto during =
        std::find_if(View.Figures.begin(), View.Figures.end(),
                     [](const TBatchProgressEvent &f) { return f.FilesDone == 0 && f.BytesDone == 4; });
    ASSERT_NE(during, View.Figures.end());
    EXPECT_EQ(during->UnknownSizes, 1);
    EXPECT_FALSE(during->Estimated);
    EXPECT_TRUE(Contains(BatchLine(*during), "4 B received, 1 size unknown")) << BatchLine(*during);
    EXPECT_EQ(View.Figures.front().FilesTotal, 2);
}

// An https entry's size is asked for over a connection whose certificate is checked, also in a
// batch that checks none: the probe has no reason to talk to a server it cannot trust. The
// entries themselves are fetched as the batch says.
TEST_F(ManagerTest, HttpsSizesAreLearnedOnlyFromServersWhoseCertificatesHold)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    TNginxServer trusted, expired;
    trusted.TlsCertificate = certs.Server;
    expired.TlsCertificate = certs.Expired;
    for (TNginxServer *nginx : {&trusted, &expired}) {
        nginx->TlsKey = certs.Key;
        ASSERT_TRUE(nginx->Start()) << nginx->Error();
    }
    WriteFile(trusted.Root() + "/b.bin", std::string(12345, 'b'));
    WriteFile(expired.Root() + "/c.bin", std::string(777, 'c'));
    TScriptedServer slow({TScript()
                              .ReadUntil("\r\n\r\n")
                              .Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nab")
                              .Pause(1000)
                              .Send("cd")
                              .Close()});
    LearnSizesAhead = true;
    TrustedCAFile = certs.CAFile;
    SetList({{"http://" + slow.Address() + "/a", ""},
             {trusted.TlsBaseURL() + "/b.bin", ""},
             {expired.TlsBaseURL() + "/c.bin", ""}});
    TRunOptions run;
    run.Insecure = true;
    Manager->BeginBatch(run);
    ASSERT_TRUE(WaitForBatchEnd(15000));
    TrustedCAFile.clear();

    EXPECT_NE(trusted.AccessLog().find("\"HEAD /b.bin HTTP/1.0\""), std::string::npos) << trusted.AccessLog();
    EXPECT_TRUE(Logged("Size of " + trusted.TlsBaseURL() + "/b.bin: 12,345 bytes (learned ahead)."));
    const std::vector<std::string> refused = LogLinesStartingWith("Size of " + expired.TlsBaseURL());
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("not learned ahead"), std::string::npos) << refused[0];
    EXPECT_EQ(expired.AccessLog().find("HEAD"), std::string::npos) << expired.AccessLog();
    // The batch checked no certificate: the entry on the expired one was fetched all the same.
    EXPECT_EQ(ReadFile(Dest + "c.bin").size(), 777u);
    EXPECT_EQ(Manager->StatusList()[2].size(), 8u) << Manager->StatusList()[2];
}
