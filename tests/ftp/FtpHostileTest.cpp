#include <string>

#include <gtest/gtest.h>

#include "FtpHarness.h"

// Replies a sound server does not send, one step of the download at a time: each row is the
// answer given to one command, the completion it must end with and the commands sent in all.
class FtpHostile : public FtpHarness
{};

TEST_F(FtpHostile, RepliesAtEachStep)
{
    using Verbs = std::vector<std::string>;
    const Verbs all = {"USER", "PASS", "CWD", "TYPE", "SIZE", "PORT", "RETR", "QUIT"};
    TFtpScriptedServer::Answer closing("421 Service not available, closing control connection.\r\n");
    closing.CloseControl = true;
    closing.ConnectData = false;
    struct Row
    {
        const char *Name;
        const char *Verb;
        TFtpScriptedServer::Answer Answer;
        uint16_t Error;
        Verbs Sent;
    };
    const Row rows[] = {
        // Inner lines of a multi-line reply may begin with any digits; only "230 " ends it.
        {"inner codes", "PASS", "230-Welcome\r\n331 not the end\r\n 230 indented\r\n230 Logged in.\r\n", 0,
         all},
        {"control bytes", "TYPE", std::string("200 Type\0 set\x07\x1b.\r\n", 18), 0, all},
        {"no code", "CWD", "Directory changed\r\n", 500, {"USER", "PASS", "CWD", "QUIT"}},
        {"nonsense code", "TYPE", "999 What?\r\n", 999, {"USER", "PASS", "CWD", "TYPE", "QUIT"}},
        {"two-digit code", "SIZE", "21 4\r\n", 500, {"USER", "PASS", "CWD", "TYPE", "SIZE", "QUIT"}},
        {"port refused",
         "PORT",
         "500 PORT not allowed.\r\n",
         500,
         {"USER", "PASS", "CWD", "TYPE", "SIZE", "PORT", "QUIT"}},
        {"421 at USER", "USER", closing, 421, {"USER"}},
        {"421 at CWD", "CWD", closing, 421, {"USER", "PASS", "CWD"}},
        {"421 at SIZE", "SIZE", closing, 421, {"USER", "PASS", "CWD", "TYPE", "SIZE"}},
        {"421 at RETR", "RETR", closing, 421, {"USER", "PASS", "CWD", "TYPE", "SIZE", "PORT", "RETR"}},
    };
    int sessions = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Server.SetFriendly("data");
        Server.Answers[row.Verb] = row.Answer;
        const auto before = Server.Verbs().size();
        Done.clear();
        Client.ReceiveAsync();
        WaitDone();
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));
        EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, row.Error));
        const Verbs verbs = Server.Verbs();
        EXPECT_EQ(Verbs(verbs.begin() + static_cast<long>(before), verbs.end()), row.Sent);
        EXPECT_EQ(Client.State(), ftpReady);
    }
}

// Reply lines end at CR LF only: a server that ends them with a bare LF leaves the step waiting
// for its line, sending nothing more, until the user aborts it.
TEST_F(FtpHostile, BareLineFeedRepliesWaitUntilAborted)
{
    Server.SetFriendly("data");
    Server.Answers["PASS"] = TFtpScriptedServer::Answer("230 Logged in.\n");
    Client.ReceiveAsync();
    ASSERT_TRUE(WaitFor([&] { return Server.Verbs().size() >= 2; }));
    RunEventLoopFor(200);
    EXPECT_TRUE(Done.empty());
    EXPECT_EQ(Server.Verbs(), (std::vector<std::string>{"USER", "PASS"}));
    Client.AbortAsync();
    WaitDone();
    EXPECT_EQ(Done[0].first, ftpReceiveAsync);
    EXPECT_EQ(Done[0].second, 426);
    EXPECT_EQ(Client.ErrorMessage(), "426 Operation aborted.");
    EXPECT_EQ(Client.State(), ftpReady);
    EXPECT_FALSE(Client.Connected());
}
