#include <string>

#include <gtest/gtest.h>

#include "FtpHarness.h"
#include "support/ScriptedResolver.h"
#include "support/SilentPorts.h"
#include "support/StepClock.h"

// NetworkTimeout against servers that go silent at each kind of wait, on a clock the test moves:
// the request ends once, with 10060 and the time-out's text, exactly when the limit is reached.

class FtpTimeout : public FtpHarness
{
protected:
    TStepClock Clock;

    FtpTimeout() { Client.NetworkTimeout = 10; }

    // Moves the clock to one millisecond short of the limit, shows that nothing ends, then to it.
    void RunOutTheWait()
    {
        RunEventLoopFor(50);
        Clock.Now += 9'999;
        RunEventLoopFor(30);
        EXPECT_TRUE(Done.empty()) << "ended before the limit";
        Clock.Now += 1;
    }
};

TEST_F(FtpTimeout, SilentServerEndsTheRequestWith10060)
{
    TStalledListener stuck;
    ASSERT_TRUE(stuck.Ready()) << "the stalled port could not be set up";
    // A name server that does not answer within the test; its late answer goes nowhere.
    const TScriptedResolver resolver(TScriptedResolver::TNames{{"unanswered.test", {"127.0.0.1"}}}, 3000);
    struct Row
    {
        const char *Name;
        TFtpStep Step; // where the client waits when the server stops answering
        bool ServerSession;
        bool ActiveModeFailed;
    };
    const Row rows[] = {
        {"name lookup that never answers", TFtpStep::WaitingForLookup, false, false},
        {"connect that never completes", TFtpStep::WaitingForConnect, false, false},
        {"no greeting", TFtpStep::WaitingForGreeting, true, false},
        {"silent after the greeting", TFtpStep::WaitingForUserReply, true, false},
        {"silent after a command", TFtpStep::WaitingForSizeReply, true, false},
        {"data connection that never comes", TFtpStep::WaitingForTransferReply, true, true},
        {"passive data connection that never comes", TFtpStep::WaitingForDataConnection, true, false},
        {"data that stalls mid-file", TFtpStep::WaitingForTransferReply, true, false},
    };
    int sessions = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string name = row.Name;
        Server.SetFriendly(Pattern(100000));
        Server.Greeting = TFtpScriptedServer::Answer("220 Ready.\r\n");
        Client.Port = std::to_string(Server.Port());
        Client.Passive = name == "passive data connection that never comes";
        Client.HostName = name == "name lookup that never answers" ? "unanswered.test" : "127.0.0.1";
        if (name == "connect that never completes")
            Client.Port = std::to_string(stuck.Port());
        else if (name == "no greeting")
            Server.Greeting = TFtpScriptedServer::Answer();
        else if (name == "silent after the greeting")
            Server.Answers["USER"] = TFtpScriptedServer::Answer();
        else if (name == "silent after a command")
            Server.Answers["SIZE"] = TFtpScriptedServer::Answer();
        else if (name == "data connection that never comes")
            Server.Answers["RETR"].ConnectData = false;
        else if (Client.Passive) {
            Server.Answers["EPSV"].PassiveStuck = true;
            Server.Answers["RETR"] = TFtpScriptedServer::Answer();
        } else {
            Server.Answers["SIZE"] = "213 1000000\r\n";
            Server.Answers["RETR"].HoldData = true;
        }
        Done.clear();
        Client.ReceiveAsync();
        ASSERT_TRUE(WaitFor([&] { return Client.Step() == row.Step; })) << FtpStepName(Client.Step());
        if (name == "data that stalls mid-file") {
            ASSERT_TRUE(WaitFor([&] { return Client.TransferredBytes() == 100000; }));
        }
        RunOutTheWait();
        WaitDone();
        EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{10060}));
        EXPECT_EQ(Client.ErrorMessage(), "Connection timed out (no data for 10 s)");
        EXPECT_EQ(DisplayedWith("! Connection timed out (no data for 10 s)"), 1);
        EXPECT_FALSE(Client.Connected());
        EXPECT_EQ(Client.State(), ftpReady);
        EXPECT_EQ(Client.ActiveModeFailed(), row.ActiveModeFailed);
        if (row.ServerSession) {
            ASSERT_TRUE(Server.WaitSessionsDone(++sessions)) << "the connection was closed";
        }
        Display.clear();
    }
}

// QUIT only asks for the close: a server that never answers it is closed on, and the download that
// came before it keeps its result.
TEST_F(FtpTimeout, UnansweredQuitClosesWithoutFailingTheRequest)
{
    const std::string data = Pattern(5000);
    Server.SetFriendly(data);
    Server.Answers["QUIT"] = TFtpScriptedServer::Answer();
    Client.ReceiveAsync();
    ASSERT_TRUE(WaitFor([&] { return Client.Step() == TFtpStep::WaitingForQuitReply; }));
    RunOutTheWait();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{0}));
    EXPECT_EQ(ReadFile(Client.LocalFileName), data);
    EXPECT_EQ(Client.LastResponse(), "226 Transfer complete.");
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(DisplayedWith("! No reply to QUIT within 10 s; closing"), 1);
}
