/*
 * Exercises KeepConnection, where the client stays logged in after a download and the next
 * download reuses the control connection. FtpKeep switches keeping on with a ten-unit
 * NetworkTimeout, Download runs one ReceiveAsync to its completion, and VerbsSince slices the
 * server's cumulative verb list so each step checks only what it sent. Tests that depend on time
 * construct a TStepClock and move its Now forward by hand, so the idle close and the reply
 * time-out fire at exact points. Each test ends by checking which server sessions ended and that
 * QUIT was the last verb where the connection is closed.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FtpHarness.h"
#include "support/StepClock.h"

// A logged-in control connection kept for the next download: what each later download sends, a
// kept connection the server has dropped, two servers in turn, the idle close, and a connection
// that still owes a reply.

using Verbs = std::vector<std::string>;

class FtpKeep : public FtpHarness
{
protected:
    FtpKeep()
    {
        Client.KeepConnection = true;
        // The tests move the clock by 10'000 to reach this timeout, for example 9'999 and then 1
        // in the idle test.
        Client.NetworkTimeout = 10;
    }

    // One download into `local` from `dir`, run to its completion.
    void Download(const std::string &dir, const std::string &local)
    {
        // Only the directory and the local file change, so a kept connection to the same host and
        // port can be reused.
        Client.HostDirName = dir;
        Client.LocalFileName = Path(local);
        // Done is cleared so WaitDone counts this request's completion alone.
        Done.clear();
        Client.ReceiveAsync();
        WaitDone();
    }

    Verbs VerbsSince(const TFtpScriptedServer &server, std::size_t before) const
    {
        const Verbs verbs = server.Verbs();
        // before must not exceed the server's current verb count, or the iterator arithmetic runs
        // past the end.
        return Verbs(verbs.begin() + static_cast<long>(before), verbs.end());
    }
};

TEST_F(FtpKeep, ConsecutiveDownloadsShareOneLogin)
{
    const std::string data = Pattern(70000);
    Server.SetFriendly(data);
    // The first RETR gets the usual answer and the second a 550; the later successful steps show
    // that once the turns are used up, RETR gets its usual answer again.
    Server.AnswersInTurn["RETR"] = {Server.Answers["RETR"],
                                    TFtpScriptedServer::Answer("550 No such file.\r\n")};
    struct Step
    {
        const char *Dir;
        uint16_t Error;
        Verbs Sent;
    };
    // Only the first step logs in; later steps send SIZE, PORT and RETR, with CWD only when the
    // directory changes.
    const Step steps[] = {
        {"/pub/", 0, {"USER", "PASS", "CWD", "TYPE", "SIZE", "PORT", "RETR"}},
        // A refused file leaves the connection as good as before.
        {"/pub/", 550, {"SIZE", "PORT", "RETR"}},
        {"/pub/", 0, {"SIZE", "PORT", "RETR"}},
        {"/other/", 0, {"CWD", "SIZE", "PORT", "RETR"}},
    };
    int n = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(n);
        const auto before = Server.Verbs().size();
        ASSERT_NO_FATAL_FAILURE(Download(step.Dir, "f" + std::to_string(n++)));
        EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, step.Error)) << Client.ErrorMessage();
        EXPECT_EQ(VerbsSince(Server, before), step.Sent);
        EXPECT_TRUE(Client.Connected());
        EXPECT_EQ(Client.State(), ftpReady);
        if (step.Error == 0) {
            EXPECT_TRUE(ReadFile(Client.LocalFileName) == data) << "the file differs";
        }
    }
    // Three of the four downloads reuse the connection, so the reuse message appears three times.
    EXPECT_EQ(DisplayedWith("! Reusing the connection to 127.0.0.1, logged in as anonymous"), 3);

    const auto before = Server.Verbs().size();
    // CloseConnection sends QUIT and ends the only session, but it is not a request, so Done keeps
    // just the last download's completion.
    Client.CloseConnection();
    EXPECT_FALSE(Client.Connected());
    ASSERT_TRUE(Server.WaitSessionsDone(1));
    EXPECT_EQ(VerbsSince(Server, before), Verbs{"QUIT"});
    EXPECT_EQ(Done.size(), 1u) << "closing is no request";
}

// The second download's first command, SIZE, finds the kept connection dead in three ways: closed,
// a 421 followed by a close, or silent until the time-out. Each time the client logs in once more
// and succeeds; in the last row the new login fails too, and the request ends with 421 without a
// third connection.
TEST_F(FtpKeep, KeptConnectionFoundDeadIsReopenedOnce)
{
    TStepClock clock;
    TFtpScriptedServer::Answer closes;
    closes.CloseControl = true;
    TFtpScriptedServer::Answer timesOut("421 Timeout.\r\n");
    timesOut.CloseControl = true;
    struct Row
    {
        const char *Name;
        TFtpScriptedServer::Answer SecondSize; // the first reply the kept connection owes
        uint16_t Error;
    };
    const Row rows[] = {
        {"closed by the server", closes, 0},
        {"421 from the server", timesOut, 0},
        {"no reply before the time-out", TFtpScriptedServer::Answer(), 0},
        // The new connection fails as well: no second reopening, the failure is the request's.
        {"dead again after reopening", closes, 421},
    };
    const std::string data = Pattern(5000);
    int sessions = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string name = row.Name;
        Server.SetFriendly(data);
        // The first SIZE in each row is answered normally and the second by the row's failure.
        Server.AnswersInTurn["SIZE"] = {Server.Answers["SIZE"], row.SecondSize};
        // USER's second turn is the login on the reopened connection.
        if (name == "dead again after reopening")
            Server.AnswersInTurn["USER"] = {Server.Answers["USER"], timesOut};
        ASSERT_NO_FATAL_FAILURE(Download("/pub/", "first"));
        ASSERT_EQ(Done[0].second, 0);
        Display.clear();
        const auto before = Server.Verbs().size();

        Client.HostDirName = "/pub/";
        Client.LocalFileName = Path("second");
        Done.clear();
        Client.ReceiveAsync();
        // The silent row advances the clock only once SIZE has gone out and the client is waiting
        // for its reply, so the step of 10'000 reaches NetworkTimeout during that wait.
        if (name == "no reply before the time-out") {
            ASSERT_TRUE(WaitFor([&] { return Client.Step() == TFtpStep::WaitingForSizeReply; }));
            RunEventLoopFor(50);
            clock.Now += 10'000;
        }
        WaitDone();
        EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, row.Error)) << Client.ErrorMessage();
        EXPECT_EQ(DisplayedWith("! The kept connection to 127.0.0.1 is gone; logging in again"), 1);
        if (row.Error == 0) {
            EXPECT_EQ(VerbsSince(Server, before),
                      (Verbs{"SIZE", "USER", "PASS", "CWD", "TYPE", "SIZE", "PORT", "RETR"}));
            EXPECT_EQ(ReadFile(Client.LocalFileName), data);
            EXPECT_EQ(Client.ErrorMessage(), "") << "the dead connection leaves no trace";
        } else {
            EXPECT_EQ(VerbsSince(Server, before), (Verbs{"SIZE", "USER"}));
        }
        Client.CloseConnection();
        // Every row opens two sessions, the dropped one and the reopened one, and both must have
        // ended after CloseConnection.
        sessions += 2;
        ASSERT_TRUE(Server.WaitSessionsDone(sessions));
    }
}

TEST_F(FtpKeep, TwoServersInTurnEachGetTheirOwnLogin)
{
    // A kept connection belongs to one host and port, so switching to this second server's port
    // needs a login of its own.
    TFtpScriptedServer other;
    Server.SetFriendly("from the first");
    other.SetFriendly("from the second");
    const std::string first = std::to_string(Server.Port());
    const std::string second = std::to_string(other.Port());
    const std::pair<std::string, std::string> visits[] = {{first, "from the first"},
                                                          {first, "from the first"},
                                                          {second, "from the second"},
                                                          {first, "from the first"}};
    int n = 0;
    for (const auto &[port, expected] : visits) {
        SCOPED_TRACE(n);
        Client.Port = port;
        ASSERT_NO_FATAL_FAILURE(Download("/pub/", "f" + std::to_string(n++)));
        EXPECT_EQ(Done[0].second, 0) << Client.ErrorMessage();
        EXPECT_EQ(ReadFile(Client.LocalFileName), expected);
    }
    Client.CloseConnection();
    ASSERT_TRUE(Server.WaitSessionsDone(2));
    ASSERT_TRUE(other.WaitSessionsDone(1));
    const Verbs download = {"USER", "PASS", "CWD", "TYPE", "SIZE", "PORT", "RETR"};
    // The first server sees a login, a reused download, QUIT when the client turns to the second
    // server, then a fresh login for the last visit and the final QUIT.
    Verbs expectFirst = download;
    expectFirst.insert(expectFirst.end(), {"SIZE", "PORT", "RETR", "QUIT"});
    expectFirst.insert(expectFirst.end(), download.begin(), download.end());
    expectFirst.push_back("QUIT");
    EXPECT_EQ(Server.Verbs(), expectFirst);
    Verbs expectSecond = download;
    expectSecond.push_back("QUIT");
    EXPECT_EQ(other.Verbs(), expectSecond);
}

TEST_F(FtpKeep, IdleConnectionIsClosedAfterTheTimeout)
{
    TStepClock clock;
    Server.SetFriendly("x");
    ASSERT_NO_FATAL_FAILURE(Download("/pub/", "f"));
    ASSERT_TRUE(Client.Connected());
    // One unit short of the timeout the connection is still open; the next unit closes it with
    // QUIT.
    clock.Now += 9'999;
    RunEventLoopFor(30);
    EXPECT_TRUE(Client.Connected());
    clock.Now += 1;
    ASSERT_TRUE(WaitFor([&] { return !Client.Connected(); }, 1000));
    ASSERT_TRUE(Server.WaitSessionsDone(1));
    EXPECT_EQ(Server.Verbs().back(), "QUIT");
    EXPECT_EQ(Done.size(), 1u) << "no completion without a request";
    EXPECT_EQ(Client.State(), ftpReady);
}

// A connection whose server still owes a reply would hand that reply to the next request as its
// own: it is closed with QUIT instead of kept.
TEST_F(FtpKeep, ConnectionThatOwesAReplyIsNotKept)
{
    TStepClock clock;
    // A NetworkTimeout of 60 keeps the general time-out beyond the clock step taken below.
    Client.NetworkTimeout = 60;
    Server.SetFriendly("x");
    Server.AnswersInTurn["RETR"] = {Server.Answers["RETR"]};
    Server.AnswersInTurn["RETR"][0].ConnectData = false; // 150, then nothing
    Client.HostDirName = "/pub/";
    Client.ReceiveAsync();
    ASSERT_TRUE(WaitFor([&] { return Client.Step() == TFtpStep::WaitingForTransferReply; }));
    RunEventLoopFor(50);
    clock.Now += 15'000; // TFtpClient's wait for the data connection runs out first
    WaitDone();
    // The 150 was already accepted, so the RETR's final reply is still owed, and the client closes
    // with QUIT instead of keeping the connection.
    EXPECT_EQ(Done[0].second, 425);
    ASSERT_TRUE(Server.WaitSessionsDone(1));
    EXPECT_EQ(Server.Verbs().back(), "QUIT");
    EXPECT_FALSE(Client.Connected());

    const auto before = Server.Verbs().size();
    ASSERT_NO_FATAL_FAILURE(Download("/pub/", "g"));
    EXPECT_EQ(Done[0].second, 0);
    // The next download starts with a full login, so no connection was kept.
    EXPECT_EQ(VerbsSince(Server, before), (Verbs{"USER", "PASS", "CWD", "TYPE", "SIZE", "PORT", "RETR"}));
}
