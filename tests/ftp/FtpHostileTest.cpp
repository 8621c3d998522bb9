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

// A reply line ends at LF, with or without a CR before it: a server that ends its lines with a
// bare LF is served like any other, multi-line replies included.
TEST_F(FtpHostile, BareLineFeedRepliesEndTheirLines)
{
    const std::string data = Pattern(20000);
    Server.SetFriendly(data);
    const auto bare = [](std::string text) {
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
            text.erase(at, 1);
        return text;
    };
    Server.Greeting = "220-Bare\n220 line feeds.\n";
    for (auto &entry : Server.Answers) {
        for (std::string &piece : entry.second.Pieces)
            piece = bare(piece);
        entry.second.Final = bare(entry.second.Final);
    }
    Client.ReceiveAsync();
    ASSERT_NO_FATAL_FAILURE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{0}));
    EXPECT_EQ(Server.Verbs(),
              (std::vector<std::string>{"USER", "PASS", "CWD", "TYPE", "SIZE", "PORT", "RETR", "QUIT"}));
    EXPECT_EQ(ReadFile(Client.LocalFileName), data);
    EXPECT_EQ(Client.LastResponse(), "226 Transfer complete.");
    EXPECT_EQ(Client.RemoteFileSize(), static_cast<int64_t>(data.size()));
}
