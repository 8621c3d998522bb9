#include "ManagerFixture.h"

#include <algorithm>
#include <cstdio>

#include "settings/Globals.h"
#include "support/EventLoop.h"
#include "support/FtpScriptedServer.h"
#include "support/StepClock.h"
#include "support/VsftpdServer.h"

// One FTP login for consecutive entries on the same server: what each entry sends, entries on
// other servers or with another login, a kept connection the server has dropped, the idle close,
// and the QUIT at the batch's end and at Abort All.

namespace {

using Verbs = std::vector<std::string>;

const char *const ReuseLine = "! Reusing the connection to 127.0.0.1, logged in as anonymous";
const char *const ReopenLine = "! The kept connection to 127.0.0.1 is gone; logging in again";

std::string FtpUrl(const TFtpScriptedServer &server, const std::string &path)
{
    return "ftp://127.0.0.1:" + std::to_string(server.Port()) + path;
}

int CountOf(const Verbs &verbs, const std::string &verb)
{
    return static_cast<int>(std::count(verbs.begin(), verbs.end(), verb));
}

Verbs Joined(std::initializer_list<Verbs> parts)
{
    Verbs all;
    for (const Verbs &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Verbs Login = {"USER", "PASS", "CWD", "TYPE"};
const Verbs Fetch = {"SIZE", "PORT", "RETR"};
const Verbs Quit = {"QUIT"};

} // namespace

class FtpReuseTest : public ManagerTest
{
protected:
    int CountLogged(const std::string &line) const
    {
        const auto &lines = Log.Lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    void ExpectAllTransferred()
    {
        for (std::size_t i = 0; i < Manager->StatusList().size(); ++i) {
            const std::string &status = Manager->StatusList()[i];
            EXPECT_TRUE(status.size() == 8 && status[2] == ':') << i << ": " << status;
        }
    }
};

// The only entry, and the last of a run, end with QUIT and its reply, as every download did before;
// the entries before it send neither USER nor PASS again, CWD only for another directory, TYPE once.
TEST_F(FtpReuseTest, EntriesOnOneServerShareOneLogin)
{
    struct TRow
    {
        const char *Name;
        std::vector<std::string> Paths;
        Verbs Sent;
    };
    const TRow rows[] = {
        {"one entry", {"/pub/a"}, Joined({Login, Fetch, Quit})},
        {"three in one directory",
         {"/pub/a", "/pub/b", "/pub/c"},
         Joined({Login, Fetch, Fetch, Fetch, Quit})},
        {"another directory",
         {"/pub/a", "/doc/b", "/doc/c"},
         Joined({Login, Fetch, {"CWD"}, Fetch, Fetch, Quit})},
    };
    DebugLevel = 1;
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        TFtpScriptedServer server;
        server.SetFriendly("same body");
        Log.Clear();
        std::vector<std::pair<std::string, std::string>> entries;
        for (const std::string &path : row.Paths) {
            entries.emplace_back(FtpUrl(server, path), "");
            std::remove((Dest + path.substr(path.rfind('/') + 1)).c_str());
        }
        SetList(entries);
        Manager->btnBeginTransferClick();
        ASSERT_TRUE(WaitForBatchEnd());
        ASSERT_TRUE(server.WaitSessionsDone(1));

        EXPECT_EQ(server.Verbs(), row.Sent);
        ExpectAllTransferred();
        for (const std::string &path : row.Paths)
            EXPECT_EQ(ReadFile(Dest + path.substr(path.rfind('/') + 1)), "same body") << path;
        EXPECT_EQ(CountLogged(ReuseLine), static_cast<int>(row.Paths.size()) - 1) << "at the Basic level";
        EXPECT_EQ(CountLogged("< 221 Goodbye."), 1) << "the last entry waits for QUIT's reply";
        EXPECT_EQ(View.Ends.size(), row.Paths.size());
        View.Ends.clear();
    }
}

TEST_F(FtpReuseTest, TenEntriesOnVsftpdLogInOnceInEitherMode)
{
    for (const TFtpMode mode : {fmActive, fmPassive}) {
        SCOPED_TRACE(FtpModeName(mode));
        TVsftpdServer ftp(TVsftpdMode::ActiveAndPassive);
        ASSERT_TRUE(ftp.Start()) << ftp.Error();
        FtpMode = mode;
        std::vector<std::pair<std::string, std::string>> entries;
        std::vector<std::string> bodies;
        for (int i = 0; i < 10; ++i) {
            const std::string name = "f" + std::to_string(i) + "-" + FtpModeName(mode);
            bodies.push_back(std::string(1000 + 4099 * i, static_cast<char>('a' + i)));
            ftp.AddFile("pub/" + name, bodies.back());
            entries.emplace_back(
                "ftp://127.0.0.1:" + std::to_string(ftp.Port()) + ftp.Root() + "/pub/" + name, "");
        }
        SetList(entries);
        Manager->btnBeginTransferClick();
        ASSERT_TRUE(WaitForBatchEnd(20000));

        ExpectAllTransferred();
        for (int i = 0; i < 10; ++i) {
            const std::string name = "f" + std::to_string(i) + "-" + FtpModeName(mode);
            EXPECT_TRUE(ReadFile(Dest + name) == bodies[static_cast<size_t>(i)]) << name << " differs";
        }
        ASSERT_TRUE(WaitFor([&] { return ftp.CommandCount("QUIT") == 1; }));
        EXPECT_EQ(ftp.CommandCount("USER"), 1);
        EXPECT_EQ(ftp.CommandCount("PASS"), 1);
        EXPECT_EQ(ftp.CommandCount("CWD"), 1);
        EXPECT_EQ(ftp.CommandCount("TYPE"), 1);
        EXPECT_EQ(ftp.CommandCount("RETR"), 10);
    }
}

// Each entry is fetched with its own login: another server, or another user on the same one, ends
// the kept login with QUIT before the next one starts.
TEST_F(FtpReuseTest, EachServerAndUserGetsItsOwnLogin)
{
    TFtpScriptedServer first;
    TFtpScriptedServer second;
    first.SetFriendly("from the first");
    second.SetFriendly("from the second");
    const std::string joe = "ftp://joe:secret@127.0.0.1:" + std::to_string(first.Port());
    SetList({{FtpUrl(first, "/a/1"), ""},
             {FtpUrl(first, "/a/2"), ""},
             {FtpUrl(second, "/b/3"), ""},
             {FtpUrl(second, "/b/4"), ""},
             {joe + "/a/5", ""},
             {FtpUrl(first, "/a/6"), ""},
             {FtpUrl(second, "/b/7"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());
    ASSERT_TRUE(first.WaitSessionsDone(3));
    ASSERT_TRUE(second.WaitSessionsDone(2));

    ExpectAllTransferred();
    for (const char *name : {"1", "2", "5", "6"})
        EXPECT_EQ(ReadFile(Dest + name), "from the first") << name;
    for (const char *name : {"3", "4", "7"})
        EXPECT_EQ(ReadFile(Dest + name), "from the second") << name;
    EXPECT_EQ(first.Verbs(), Joined({Login, Fetch, Fetch, Quit, Login, Fetch, Quit, Login, Fetch, Quit}));
    EXPECT_EQ(second.Verbs(), Joined({Login, Fetch, Fetch, Quit, Login, Fetch, Quit}));
    const Verbs users = [&] {
        Verbs lines;
        for (const std::string &line : first.Transcript())
            if (line.compare(0, 5, "USER ") == 0)
                lines.push_back(line);
        return lines;
    }();
    EXPECT_EQ(users, (Verbs{"USER anonymous", "USER joe", "USER anonymous"}));
}

// The server ends the kept session (an idle time-out of its own) before it answers the next entry:
// the entry logs in again inside the same request, with no retry counted and nothing asked.
TEST_F(FtpReuseTest, KeptLoginFoundDeadIsOpenedAgainOnce)
{
    TFtpScriptedServer::Answer closes;
    closes.CloseControl = true;
    TFtpScriptedServer::Answer timesOut("421 Timeout.\r\n");
    timesOut.CloseControl = true;
    struct TRow
    {
        const char *Name;
        TFtpScriptedServer::Answer SecondSize;
        bool Silent;
    };
    const TRow rows[] = {
        {"closed by the server", closes, false},
        {"421 from the server", timesOut, false},
        {"no reply before the time-out", TFtpScriptedServer::Answer(), true},
    };
    TStepClock clock;
    Timeout = 20;
    // A failure counted as such would be retried and show as a wait.
    Retries = 3;
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        TFtpScriptedServer server;
        server.SetFriendly("body");
        server.AnswersInTurn["SIZE"] = {server.Answers["SIZE"], row.SecondSize};
        Log.Clear();
        std::remove((Dest + "one").c_str());
        std::remove((Dest + "two").c_str());
        SetList({{FtpUrl(server, "/d/one"), ""}, {FtpUrl(server, "/d/two"), ""}});
        Manager->btnBeginTransferClick();
        if (row.Silent) {
            ASSERT_TRUE(WaitFor([&] { return CountOf(server.Verbs(), "SIZE") == 2; }));
            RunEventLoopFor(30);
            clock.Now += 20'000;
        }
        ASSERT_TRUE(WaitForBatchEnd());
        ASSERT_TRUE(server.WaitSessionsDone(2));

        ExpectAllTransferred();
        EXPECT_EQ(ReadFile(Dest + "one"), "body");
        EXPECT_EQ(ReadFile(Dest + "two"), "body");
        EXPECT_EQ(server.Verbs(), Joined({Login, Fetch, {"SIZE"}, Login, Fetch, Quit}));
        EXPECT_EQ(CountLogged(ReopenLine), 1);
        EXPECT_TRUE(LogLinesStartingWith("Retrying in").empty());
        EXPECT_FALSE(Logged("FTP Receive() failed!"));
        EXPECT_TRUE(View.Waits.empty());
        EXPECT_TRUE(View.FileExistsPrompts.empty());
        EXPECT_TRUE(View.Unscripted.empty());
    }
}

// While the next entry's question about its local file is open, the kept login waits; left idle
// for the run's time-out it is ended with QUIT, and the entry logs in afresh.
TEST_F(FtpReuseTest, IdleKeptLoginEndsWithQuitAfterTheTimeout)
{
    TStepClock clock;
    Timeout = 30;
    TFtpScriptedServer server;
    server.SetFriendly("new");
    WriteFile(Dest + "second", "old");
    View.FileExistsAnswers = {fxReplace};
    bool quitEarly = true;
    bool quitInTime = false;
    View.DuringPrompt = [&] {
        clock.Now += 29'999;
        RunEventLoopFor(30);
        quitEarly = CountOf(server.Verbs(), "QUIT") != 0;
        clock.Now += 2;
        quitInTime = WaitFor([&] { return server.WaitSessionsDone(1, 0); }, 2000);
    };
    SetList({{FtpUrl(server, "/d/first"), ""}, {FtpUrl(server, "/d/second"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());
    ASSERT_TRUE(server.WaitSessionsDone(2));

    EXPECT_FALSE(quitEarly) << "the login is kept for the time-out";
    EXPECT_TRUE(quitInTime) << "and ended once it is over";
    ExpectAllTransferred();
    EXPECT_EQ(ReadFile(Dest + "second"), "new");
    EXPECT_EQ(server.Verbs(), Joined({Login, Fetch, Quit, Login, Fetch, Quit}));
    EXPECT_EQ(CountLogged(ReuseLine), 0);
}

// A login kept for an entry that then does not run is ended with QUIT: at the batch's end (the
// entry is skipped), or at once by Abort All.
TEST_F(FtpReuseTest, BatchEndAndAbortAllEndAKeptLoginWithQuit)
{
    for (const bool abortAll : {false, true}) {
        SCOPED_TRACE(abortAll ? "Abort All" : "the batch's end");
        TFtpScriptedServer server;
        server.SetFriendly("x");
        WriteFile(Dest + "second", "mine");
        std::remove((Dest + "first").c_str());
        View.FileExistsAnswers = {fxSkip};
        bool keptDuringPrompt = false;
        bool quitAtAbort = false;
        View.DuringPrompt = [&] {
            RunEventLoopFor(30);
            keptDuringPrompt = CountOf(server.Verbs(), "QUIT") == 0;
            if (abortAll) {
                Manager->btnAbortAllTransfersClick();
                quitAtAbort = WaitFor([&] { return server.WaitSessionsDone(1, 0); }, 2000);
            }
        };
        SetList({{FtpUrl(server, "/d/first"), ""}, {FtpUrl(server, "/d/second"), ""}});
        Manager->btnBeginTransferClick();
        ASSERT_TRUE(WaitForBatchEnd());
        ASSERT_TRUE(server.WaitSessionsDone(1));

        EXPECT_TRUE(keptDuringPrompt);
        EXPECT_EQ(quitAtAbort, abortAll);
        EXPECT_EQ(server.Verbs(), Joined({Login, Fetch, Quit}));
        EXPECT_EQ(ReadFile(Dest + "first"), "x");
        EXPECT_EQ(ReadFile(Dest + "second"), "mine");
        EXPECT_EQ(Manager->StatusList()[1], abortAll ? "Aborted" : "Skipped");
        EXPECT_TRUE(View.Idle());
    }
}

// A refusal that may pass leaves the login as good as before: the entry's retry and the next entry
// run on it, and the retry is the only one counted.
TEST_F(FtpReuseTest, RetryAfterABusyFileRunsOnTheKeptLogin)
{
    TStepClock clock;
    Retries = 2;
    TFtpScriptedServer server;
    server.SetFriendly("fine");
    server.AnswersInTurn["RETR"] = {TFtpScriptedServer::Answer("450 File busy.\r\n")};
    SetList({{FtpUrl(server, "/d/one"), ""}, {FtpUrl(server, "/d/two"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([&] { return View.Waits.size() == 1; }));
    EXPECT_EQ(CountOf(server.Verbs(), "QUIT"), 0) << "kept through the wait";
    clock.Now += View.Waits.back().Seconds * 1000;
    ASSERT_TRUE(WaitForBatchEnd());
    ASSERT_TRUE(server.WaitSessionsDone(1));

    EXPECT_EQ(server.Verbs(), Joined({Login, Fetch, Fetch, Fetch, Quit}));
    ExpectAllTransferred();
    EXPECT_EQ(ReadFile(Dest + "one"), "fine");
    EXPECT_EQ(ReadFile(Dest + "two"), "fine");
    EXPECT_EQ(View.Waits.size(), 1u);
    ASSERT_EQ(View.Ends.size(), 2u);
    EXPECT_EQ(View.Ends[0].Outcome, eoTransferred);
    EXPECT_EQ(View.Ends[1].Outcome, eoTransferred);
}

// With three transfers at once each slot keeps its own login: twelve entries on one server make at
// most three logins, and every login ends with QUIT by the batch's end.
TEST_F(FtpReuseTest, EachSlotKeepsItsOwnLogin)
{
    TVsftpdServer ftp(TVsftpdMode::ActiveAndPassive);
    ASSERT_TRUE(ftp.Start()) << ftp.Error();
    FtpMode = fmPassive;
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> bodies;
    for (int i = 0; i < 12; ++i) {
        bodies.push_back(std::string(2000 + 3001 * i, static_cast<char>('a' + i)));
        ftp.AddFile("pub/s" + std::to_string(i), bodies.back());
        entries.emplace_back(
            "ftp://127.0.0.1:" + std::to_string(ftp.Port()) + ftp.Root() + "/pub/s" + std::to_string(i), "");
    }
    SetList(entries);
    TRunOptions options;
    options.SimultaneousTransfers = 3;
    Manager->BeginBatch(options);
    ASSERT_TRUE(WaitForBatchEnd(20000));

    ExpectAllTransferred();
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(ReadFile(Dest + "s" + std::to_string(i)) == bodies[static_cast<size_t>(i)]) << i;
    const int users = ftp.CommandCount("USER");
    EXPECT_GE(users, 1);
    EXPECT_LE(users, 3);
    EXPECT_EQ(ftp.CommandCount("RETR"), 12);
    EXPECT_TRUE(WaitFor([&] { return ftp.CommandCount("QUIT") == users; })) << "a kept login was left open";
}
