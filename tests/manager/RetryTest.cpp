// Time-outs, retries and resumed HTTP documents, against scripted servers on 127.0.0.1 with the
// tick clock moved by the test.
#include "ManagerFixture.h"

#include <regex>

#include "settings/Globals.h"
#include "support/EventLoop.h"
#include "support/ScriptedServer.h"
#include "support/SilentPorts.h"
#include "support/StepClock.h"

namespace {

TScript Reply(const std::string &head, const std::string &body = std::string())
{
    // Sends head and body as one piece, then closes, so the client sees the end of the connection
    // right after the last byte sent.
    return TScript().ReadUntil("\r\n\r\n").Send(head + body).Close();
}

std::string Head(const std::string &status, size_t length, const std::string &fields = std::string())
{
    // Extra fields must each end in CRLF because they are placed before Content-Length. The
    // announced length need not match the body sent: Head("200 OK", 10) followed by "abc" is a
    // document cut short.
    return "HTTP/1.0 " + status + "\r\n" + fields + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

TScript Ok(const std::string &body)
{
    return Reply(Head("200 OK", body.size()), body);
}

TScript Unavailable(const std::string &fields = std::string())
{
    return Reply(Head("503 Service Unavailable", 0, fields));
}

std::string Url(const TScriptedServer &server, const std::string &name)
{
    // Every entry sits under /dir/, so the saved file's name is the last path part, as in Dest +
    // "f".
    return "http://" + server.Address() + "/dir/" + name;
}

std::string Bytes(size_t count, unsigned seed)
{
    // Reproducible pseudo-random bytes. Each step advances the seed by a linear congruential step
    // and keeps the low byte of seed >> 16, so different seeds give different documents of the
    // requested size.
    std::string bytes(count, '\0');
    for (char &c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return bytes;
}

bool IsElapsedTime(const std::string &status)
{
    // An hh:mm:ss status, with minutes and seconds from 00 to 59, is what these tests take as a
    // finished transfer.
    return std::regex_match(status, std::regex("[0-9][0-9]:[0-5][0-9]:[0-5][0-9]"));
}

bool Holds(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// Each way a server can fall silent ends the entry by the time-out, not before, and the next entry
// runs.
TEST_F(ManagerTest, SilentServersEndByTheTimeoutAndTheBatchMovesOn)
{
    // The tick clock stands still until the test adds to Now, so time-outs and waits fire only
    // when the test allows them.
    TStepClock clock;
    Timeout = 30;
    const std::string head = Head("200 OK", 10);
    TSilentListener silent;
    // The first entry goes to a listener that never answers. Entry b gets a head promising 10
    // bytes and no body, entry c gets the head plus 3 bytes, and both connections are then held
    // open until the client closes. Entry d is answered normally.
    TScriptedServer server({TScript().ReadUntil("\r\n\r\n").Send(head).ReadToEnd(),
                            TScript().ReadUntil("\r\n\r\n").Send(head + "abc").ReadToEnd(), Ok("fine")});
    SetList({{"http://127.0.0.1:" + std::to_string(silent.Port()) + "/dir/a", ""},
             {Url(server, "b"), ""},
             {Url(server, "c"), ""},
             {Url(server, "d"), ""}});
    // One such log line means entry b has read its head and is now waiting for a body that never
    // comes.
    const auto bodyWaits = [this] {
        return LogLinesStartingWith("HTTP State Change - Waiting For Body").size();
    };
    // For each silent entry, this tells when it has reached the point where the server stops
    // sending, so the clock is moved only after that.
    const std::function<bool()> silentNow[] = {
        [&] { return !View.Steps.empty() && View.Steps.back().Step == esRequesting; },
        [&] { return bodyWaits() == 1; },
        [&] {
            // Entry c (index 2) has reported the 3 bytes "abc" out of 10.
            return !View.Progress.empty() && View.Progress.back().Index == 2 &&
                   View.Progress.back().Bytes == 3;
        },
    };
    Manager->btnBeginTransferClick();
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WaitFor(silentNow[i]));
        RunEventLoopFor(20);
        // 29,999 ms is one short of Timeout * 1000 = 30,000. The extra millisecond added below
        // reaches the time-out exactly.
        clock.Now += 29'999;
        RunEventLoopFor(30);
        // Ends holds one event per finished entry, so i ends means that only the earlier silent
        // entries have ended.
        EXPECT_EQ(View.Ends.size(), i) << "one millisecond short of the time-out";
        clock.Now += 1;
        ASSERT_TRUE(WaitFor([&] { return View.Ends.size() > i; }));
        EXPECT_EQ(View.Ends[i].Outcome, eoFailed);
        EXPECT_EQ(View.Ends[i].Reason, "404 Connection timed out (no data for 30 s)");
    }
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(Manager->StatusList()[0], "Failed!");
    // Entry d, the last one, ran after three time-outs, so the batch went on each time.
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[3])) << Manager->StatusList()[3];
    EXPECT_EQ(ReadFile(Dest + "d"), "fine");
    EXPECT_TRUE(View.Waits.empty()) << "Retries is 0 here";
}

// A busy server is asked again after 1 s, then 2 s, visibly, until it answers; the entry stays
// pending while it waits.
TEST_F(ManagerTest, TransientFailuresAreRetriedWithGrowingWaits)
{
    TStepClock clock;
    Retries = 3;
    // Connections are answered in order: two 503s for the first try and the first retry, then the
    // file on the second retry.
    TScriptedServer server({Unavailable(), Unavailable(), Ok("at last")});
    SetList({{Url(server, "f"), ""}});
    Manager->btnBeginTransferClick();

    for (int retry = 1; retry <= 2; ++retry) {
        SCOPED_TRACE(retry);
        ASSERT_TRUE(WaitFor([&] { return View.Waits.size() == static_cast<size_t>(retry); }));
        const TEntryWaitingEvent &waiting = View.Waits.back();
        // Waits of 1 s and then 2 s follow RetryDelaySeconds without a Retry-After value.
        const int seconds = retry == 1 ? 1 : 2;
        EXPECT_EQ(waiting.Index, 0);
        EXPECT_EQ(waiting.Seconds, seconds);
        EXPECT_EQ(waiting.Retry, retry);
        EXPECT_EQ(waiting.Retries, 3);
        EXPECT_EQ(waiting.Reason, "503 Service Unavailable");
        EXPECT_TRUE(Logged("Retrying in " + std::to_string(seconds) + " s (" + std::to_string(retry) +
                           " of 3): 503 Service Unavailable"));
        EXPECT_EQ(View.FileLabel(),
                  "Retrying f in " + std::to_string(seconds) + " s (" + std::to_string(retry) + " of 3)");
        EXPECT_EQ(Manager->StatusList()[0], "") << "a waiting entry is pending";
        // Gives the index of the entry that is waiting; it is -1 once nothing waits, as checked
        // after the batch.
        EXPECT_EQ(Manager->RetryWaitIndex(), 0);
        EXPECT_TRUE(Manager->BatchRunning());
        // One millisecond before the wait ends, the server must still have seen only retry
        // connections: the first try plus the earlier retries.
        clock.Now += seconds * 1000 - 1;
        RunEventLoopFor(30);
        EXPECT_EQ(server.ConnectionCount(), retry) << "not a millisecond early";
        clock.Now += 1;
    }
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(server.ConnectionCount(), 3);
    EXPECT_EQ(ReadFile(Dest + "f"), "at last");
    ASSERT_EQ(View.Ends.size(), 1u);
    EXPECT_EQ(View.Ends[0].Outcome, eoTransferred);
    EXPECT_EQ(Manager->RetryWaitIndex(), -1);
}

// Retry-After decides the wait; failures that would only come again are not retried, and the last
// retry's failure is the entry's.
TEST_F(ManagerTest, RetryAfterIsFollowedAndPermanentFailuresAreTriedOnce)
{
    TStepClock clock;
    Retries = 3;
    // Connections arrive in order: f's 503 asking for 2 s, f's retry, then the 404 for missing.
    // The third entry's port is closed, so its refused connection never reaches this server.
    TScriptedServer server({Unavailable("Retry-After: 2\r\n"), Ok("later"), Reply(Head("404 Not Found", 0))});
    TRunOptions run;
    // The run's own count overrides the global Retries of 3 for this batch, and the wait event
    // reports 1.
    run.Retries = 1;
    SetList({{Url(server, "f"), ""},
             {Url(server, "missing"), ""},
             {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", ""}});
    Manager->BeginBatch(run);
    ASSERT_TRUE(WaitFor([&] { return View.Waits.size() == 1; }));
    EXPECT_EQ(View.Waits[0].Seconds, 2);
    EXPECT_EQ(View.Waits[0].Retries, 1) << "the run's own number of retries";
    // After 1 s of the 2 s the server asked for, there is still no second connection. The second
    // 1000 ms releases the retry.
    clock.Now += 1000;
    RunEventLoopFor(30);
    EXPECT_EQ(server.ConnectionCount(), 1) << "the server asked for two seconds";
    clock.Now += 1000;
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(ReadFile(Dest + "f"), "later");
    EXPECT_EQ(View.Waits.size(), 1u) << "404 and a refused connection are not retried";
    // Three connections: f twice and missing once; the refused entry adds none.
    EXPECT_EQ(server.ConnectionCount(), 3);
    EXPECT_EQ(Manager->StatusList()[1], "Failed!");
    EXPECT_EQ(Manager->StatusList()[2], "Failed!");
}

// A document cut short is continued with a range guarded by its ETag: the same document gives a
// byte-identical file, a changed one is fetched whole, never joined to the old beginning.
TEST_F(ManagerTest, CutDocumentIsResumedOnlyWhileItIsTheSameDocument)
{
    // Two documents of different sizes from different seeds, so a wrong join cannot match either
    // one.
    const std::string doc = Bytes(1000, 1);
    const std::string changed = Bytes(1200, 2);
    // "same" answers the resumed request with 206 for bytes 400-999 under the old ETag. "changed"
    // ignores the range and sends a new 1200-byte document with ETag v2.
    const struct
    {
        const char *name;
        TScript second;
        std::string expected;
    } cases[] = {
        {"same",
         Reply(Head("206 Partial Content", 600, "ETag: \"v1\"\r\nContent-Range: bytes 400-999/1000\r\n"),
               doc.substr(400)),
         doc},
        {"changed", Reply(Head("200 OK", changed.size(), "ETag: \"v2\"\r\n"), changed), changed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is made inside the loop, so each case starts from its own clock.
        TStepClock clock;
        Retries = 3;
        // View belongs to the fixture and persists across cases, so its wait list is emptied
        // first.
        View.Waits.clear();
        // The first answer promises 1000 bytes but sends 400 and closes. That early close is a
        // transient failure and leads to one wait.
        TScriptedServer server(
            {Reply(Head("200 OK", 1000, "ETag: \"v1\"\r\n"), doc.substr(0, 400)), c.second});
        // Each case writes its own file, so the file from the first case cannot be resumed by the
        // second.
        const std::string name = std::string("f-") + c.name;
        SetList({{Url(server, name), ""}});
        Manager->btnBeginTransferClick();
        ASSERT_TRUE(WaitFor([&] { return View.Waits.size() == 1; }));
        EXPECT_EQ(View.Waits[0].Reason, "connection closed after 400 of 1000 bytes of the document");
        // 1000 ms is the first backoff step.
        clock.Now += 1000;
        ASSERT_TRUE(WaitForBatchEnd());
        EXPECT_EQ(ReadFile(Dest + name) == c.expected, true);
        EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[0])) << Manager->StatusList()[0];
        // Received(1) is the text of the second request; it must ask for the rest from byte 400
        // and name the old ETag.
        const std::string second = server.Received(1);
        EXPECT_TRUE(Holds(second, "\r\nRange: bytes=400-\r\n")) << second;
        EXPECT_TRUE(Holds(second, "\r\nIf-Range: \"v1\"\r\n")) << second;
        EXPECT_EQ(Logged(name + ": the server sent the whole document; starting again."),
                  c.expected == changed);
        // A resume starts at offset 400, a restart at 0.
        EXPECT_EQ(View.Starts.back().Offset, c.expected == doc ? 400 : 0);
    }
}

// A resume after a restart is guarded by what the settings file kept: a 416 whose total is the
// local file's size means the file is whole; any other 416 fetches the document again.
TEST_F(ManagerTest, RangeRefusedEitherFindsTheFileWholeOrStartsAgain)
{
    const std::string doc = Bytes(1000, 3);
    const std::string shorter = Bytes(800, 4);
    const struct
    {
        const char *name;
        std::vector<TScript> scripts;
        std::string expected;
        int requests;
    } cases[] = {
        {"whole", {Reply(Head("416 Range Not Satisfiable", 0, "Content-Range: bytes */1000\r\n"))}, doc, 1},
        {"shrunk",
         {Reply(Head("416 Range Not Satisfiable", 0, "Content-Range: bytes */800\r\n")),
          Reply(Head("200 OK", shorter.size(), "ETag: \"v3\"\r\n"), shorter)},
         shorter,
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared per case, so the Logged checks see only this pass.
        Log.Clear();
        TScriptedServer server(c.scripts);
        const std::string url = Url(server, "f");
        // The local file is the full document, so the resumed request asks for bytes from 1000.
        WriteFile(Dest + "f", doc);
        // The entry starts as Failed! and keeps a resume record: its URL, the validator "v1" and a
        // total of 1000.
        WriteFile(SettingsFileName, "[Output]\nDestination Directory=" + Dest +
                                        "\n[Status Log]\nDebug Level=2\n"
                                        "[Files]\n0=" +
                                        url +
                                        "\n[Status]\n0=Failed!\n"
                                        "[Resume]\n0.URL=" +
                                        url + "\n0.Validator=\"v1\"\n0.Total=1000\n");
        Manager->FormCreate();
        Manager->SetAutoSave(false);
        // Clears the Failed! status loaded from the file before the batch starts.
        Manager->pmnuClearFailedClick();
        TRunOptions run;
        // fxResume asks that the existing local file be continued instead of replaced.
        run.Existing = fxResume;
        Manager->BeginBatch(run);
        ASSERT_TRUE(WaitForBatchEnd());
        EXPECT_EQ(ReadFile(Dest + "f") == c.expected, true);
        EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[0])) << Manager->StatusList()[0];
        EXPECT_EQ(server.ConnectionCount(), c.requests);
        EXPECT_TRUE(Holds(server.Received(0), "\r\nRange: bytes=1000-\r\nIf-Range: \"v1\"\r\n"))
            << server.Received(0);
        EXPECT_FALSE(Holds(server.Received(1), "Range:")) << "the second request asks for the whole";
        EXPECT_EQ(Logged("f is whole already."), c.requests == 1);
        // A whole file keeps nothing for a resume.
        Manager->FormDestroy();
        EXPECT_FALSE(Holds(ReadFile(SettingsFileName), "[Resume]"));
    }
}

// Abort Transfer during a wait ends the entry "Aborted" and the batch goes on; Abort All ends the
// batch there.
TEST_F(ManagerTest, AbortDuringTheWaitEndsTheEntry)
{
    // Abort Transfer ends only the waiting entry, and b still runs. Abort All ends the batch, so b
    // keeps its empty status and the server sees one connection.
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "Abort All" : "Abort Transfer");
        TStepClock clock;
        Retries = 3;
        View.Waits.clear();
        View.BatchEnds.clear();
        TScriptedServer server({Unavailable(), Ok("next")});
        SetList({{Url(server, "a"), ""}, {Url(server, "b"), ""}});
        Manager->btnBeginTransferClick();
        ASSERT_TRUE(WaitFor([&] { return View.Waits.size() == 1; }));
        if (all)
            Manager->btnAbortAllTransfersClick();
        else
            Manager->btnAbortTransferClick();
        // The status changes at once, while the batch is still unwinding.
        EXPECT_EQ(Manager->StatusList()[0], "Aborted");
        ASSERT_TRUE(WaitForBatchEnd());
        EXPECT_EQ(Manager->StatusList()[1].empty(), all);
        EXPECT_EQ(server.ConnectionCount(), all ? 1 : 2) << "the aborted entry is not asked again";
        ASSERT_EQ(View.BatchEnds.size(), 1u);
        EXPECT_EQ(View.BatchEnds[0].Aborted, 1);
        // Moving the clock 10 s past the 1 s wait shows that the old wait's end starts no request.
        clock.Now += 10'000;
        RunEventLoopFor(30);
        EXPECT_EQ(server.ConnectionCount(), all ? 1 : 2) << "the wait's end does nothing afterwards";
    }
}

// Deleting the entry that waits ends its wait and the batch goes on without it.
TEST_F(ManagerTest, DeletingTheWaitingEntryDropsIt)
{
    TStepClock clock;
    Retries = 3;
    TScriptedServer server({Unavailable(), Ok("next")});
    SetList({{Url(server, "a"), ""}, {Url(server, "b"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([&] { return View.Waits.size() == 1; }));
    // Row 0 is the entry in its wait.
    View.Selection = {0};
    Manager->DeleteSelectedEntries();
    ASSERT_TRUE(WaitForBatchEnd());
    // Only b is left, now at index 0, and its elapsed-time status shows it was transferred.
    ASSERT_EQ(Manager->URLList().size(), 1u);
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[0]));
    EXPECT_EQ(ReadFile(Dest + "b"), "next");
    // a's single try plus b's request.
    EXPECT_EQ(server.ConnectionCount(), 2);
}

// Without a validator the size kept for the document still guards a resume: a range from a
// document of another size is not joined to the old beginning, the whole document is fetched.
TEST_F(ManagerTest, KeptSizeGuardsAResumeWithoutValidator)
{
    // The local file holds the first 400 bytes of a 1000-byte document. The settings keep that
    // total with an empty validator, so the resume rests on the size alone.
    const std::string old = Bytes(1000, 5);
    const std::string changed = Bytes(1200, 6);
    // The 206 reports a total of 1200, not the kept 1000, so its bytes are not joined to the old
    // ones. The second answer is the whole new document.
    TScriptedServer server({Reply(Head("206 Partial Content", 800, "Content-Range: bytes 400-1199/1200\r\n"),
                                  changed.substr(400)),
                            Reply(Head("200 OK", changed.size()), changed)});
    const std::string url = Url(server, "f");
    WriteFile(Dest + "f", old.substr(0, 400));
    WriteFile(SettingsFileName,
              "[Output]\nDestination Directory=" + Dest + "\n[Status Log]\nDebug Level=2\n" + "[Files]\n0=" +
                  url + "\n[Status]\n0=\n" + "[Resume]\n0.URL=" + url + "\n0.Validator=\n0.Total=1000\n");
    Manager->FormCreate();
    Manager->SetAutoSave(false);
    TRunOptions run;
    run.Existing = fxResume;
    Manager->BeginBatch(run);
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(ReadFile(Dest + "f") == changed, true);
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[0])) << Manager->StatusList()[0];
    EXPECT_TRUE(Logged("f: no ETag or Last-Modified date is known for it; the partial file could not be "
                       "checked against the server's."));
    EXPECT_TRUE(Logged("f: the document's size on the server changed; starting again."));
    EXPECT_TRUE(Holds(server.Received(0), "\r\nRange: bytes=400-\r\n")) << server.Received(0);
    // With no validator kept, the request carries no If-Range.
    EXPECT_FALSE(Holds(server.Received(0), "If-Range")) << server.Received(0);
    EXPECT_FALSE(Holds(server.Received(1), "Range:")) << server.Received(1);
}

// A head cut short by the connection's end, and a chunked document cut short, may come whole on the
// next try: both are retried; an answer that is not HTTP is not.
TEST_F(ManagerTest, AnswersCutShortAreRetriedAndOthersThanHttpAreNot)
{
    TStepClock clock;
    Retries = 3;
    // In order: f's head cut in the middle of a field; a chunk of 5 announced with only "who"
    // sent; the whole chunked document; and g answered by a greeting that is not HTTP.
    TScriptedServer server(
        {Reply("HTTP/1.0 200 OK\r\nContent-Le"),
         Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "5\r\nwho"),
         Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "5\r\nwhole\r\n0\r\n\r\n"),
         Reply("SSH-2.0-OpenSSH_9.2\r\n")});
    SetList({{Url(server, "f"), ""}, {Url(server, "g"), ""}});
    Manager->btnBeginTransferClick();
    // Each step of 2000 ms covers the 1 s and 2 s backoffs, releasing each of f's two retries.
    for (size_t retry = 1; retry <= 2; ++retry) {
        ASSERT_TRUE(WaitFor([&] { return View.Waits.size() == retry; }));
        clock.Now += 2000;
    }
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(View.Waits[0].Reason, "connection closed before the whole header arrived");
    EXPECT_EQ(View.Waits[1].Reason,
              "connection closed after 3 bytes, before the end of the chunked document");
    EXPECT_EQ(ReadFile(Dest + "f"), "whole");
    ASSERT_EQ(View.Ends.size(), 2u);
    EXPECT_EQ(View.Ends[0].Outcome, eoTransferred);
    EXPECT_EQ(View.Ends[1].Outcome, eoFailed);
    EXPECT_TRUE(Holds(View.Ends[1].Reason, "the server's answer is not HTTP")) << View.Ends[1].Reason;
    EXPECT_EQ(View.Waits.size(), 2u);
    // Three connections for f and one for g, which is not retried.
    EXPECT_EQ(server.ConnectionCount(), 4);
}
