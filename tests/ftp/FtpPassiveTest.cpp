/*
 * Runs transfers with Passive set against the scripted server. The first test checks the commands
 * of passive downloads, a resume and an upload, including the fall-back from a refused EPSV to
 * PASV and a 227 reply naming another address; the second feeds passive replies with a port that
 * is out of range or missing. The third aborts while the data connection is pending, and the last
 * checks which active-mode failures set ActiveModeFailed. VerbsSince slices the server's
 * cumulative verb list so each looped case sees only its own commands, after its session has
 * ended.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FtpHarness.h"

// Passive mode against the scripted server: EPSV, PASV after a refused EPSV, a reply naming another
// address, replies without a usable port, an abort while the connection is being made; and which
// failures of active mode say that passive mode may help.

using Verbs = std::vector<std::string>;

class FtpPassive : public FtpHarness
{
protected:
    FtpPassive() { Client.Passive = true; }

    Verbs VerbsSince(std::size_t before) const
    {
        const Verbs verbs = Server.Verbs();
        return Verbs(verbs.begin() + static_cast<long>(before), verbs.end());
    }
};

TEST_F(FtpPassive, TransfersConnectToThePortTheServerNames)
{
    struct Row
    {
        const char *Name;
        Verbs Sent;
    };
    // Resume and upload send no SIZE, and resume sends REST before RETR.
    const Row rows[] = {
        {"EPSV", {"USER", "PASS", "CWD", "TYPE", "SIZE", "EPSV", "RETR", "QUIT"}},
        {"PASV after a refused EPSV",
         {"USER", "PASS", "CWD", "TYPE", "SIZE", "EPSV", "PASV", "RETR", "QUIT"}},
        // Only the port is taken: the connection still goes to 127.0.0.1, where the server listens.
        {"227 naming another address",
         {"USER", "PASS", "CWD", "TYPE", "SIZE", "EPSV", "PASV", "RETR", "QUIT"}},
        {"resume", {"USER", "PASS", "CWD", "TYPE", "EPSV", "REST", "RETR", "QUIT"}},
        {"upload", {"USER", "PASS", "CWD", "TYPE", "EPSV", "STOR", "QUIT"}},
    };
    const std::string data = Pattern(300000);
    int sessions = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string name = row.Name;
        Server.SetFriendly(data);
        // All rows but EPSV, resume and upload refuse EPSV, so the client must fall back to PASV.
        if (name != "EPSV" && name != "resume" && name != "upload")
            Server.Answers["EPSV"] = "500 EPSV not understood.\r\n";
        if (name == "227 naming another address")
            Server.Answers["PASV"].Pieces = {"227 Entering Passive Mode (127,0,0,2,{p1},{p2})\r\n"};
        // Removing the local file makes each download start fresh and lets the resume row start
        // from exactly the 1000 bytes written below.
        std::remove(Client.LocalFileName.c_str());
        if (name == "resume") {
            WriteFile(Client.LocalFileName, data.substr(0, 1000));
            Server.Answers["RETR"].Data = data.substr(1000); // the server honours the REST
        }
        if (name == "upload")
            WriteFile(Client.LocalFileName, data);
        const auto before = Server.Verbs().size();
        Done.clear();
        Counts.clear();
        Display.clear();

        if (name == "resume")
            Client.RestartGetAsync();
        else if (name == "upload")
            Client.TransmitAsync();
        else
            Client.ReceiveAsync();
        WaitDone();
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));

        EXPECT_EQ(Done[0].second, 0) << Client.ErrorMessage();
        EXPECT_EQ(VerbsSince(before), row.Sent);
        EXPECT_EQ(Client.ErrorMessage(), "") << "a refused EPSV is no failure";
        if (name == "upload") {
            EXPECT_EQ(Server.Uploaded(), data);
            continue;
        }
        EXPECT_TRUE(ReadFile(Client.LocalFileName) == data) << "the file differs";
        ASSERT_FALSE(Counts.empty());
        // Progress starts from the bytes already on disk: 1000 for the resume and 0 otherwise.
        EXPECT_EQ(Counts.front(), name == "resume" ? 1000 : 0);
        // Every transfer shows its summary line exactly once.
        EXPECT_EQ(DisplayedWith(" bytes received/sent in "), 1);
        EXPECT_EQ(DisplayedWith("! The passive reply names 127.0.0.2; connecting to the server's address "
                                "127.0.0.1"),
                  name == "227 naming another address" ? 1 : 0);
    }
}

TEST_F(FtpPassive, RepliesWithoutAUsablePortFailTheRequest)
{
    struct Row
    {
        const char *Verb;
        std::string Reply;
        uint16_t Error;
    };
    // EPSV ports of 0, above 65535, negative or missing are refused as 500, as are PASV replies
    // with a number above 255, a port of 0 or too few numbers; a 502 to both EPSV and PASV keeps
    // its own code.
    const Row rows[] = {
        {"EPSV", "229 Entering Extended Passive Mode (|||70000|)", 500},
        {"EPSV", "229 Entering Extended Passive Mode (|||0|)", 500},
        {"EPSV", "229 Entering Extended Passive Mode (|||-21|)", 500},
        {"EPSV", "229 Entering Extended Passive Mode (21)", 500},
        {"PASV", "227 Entering Passive Mode (127,0,0,1,256,1)", 500},
        {"PASV", "227 Entering Passive Mode (127,0,0,1,0,0)", 500},
        {"PASV", "227 Entering Passive Mode (127,0,0,1,4)", 500},
        // Neither EPSV nor PASV: nothing is left to ask.
        {"PASV", "502 Not here.", 502},
    };
    int sessions = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Reply);
        Server.SetFriendly("x");
        // For the PASV rows EPSV is refused first so the client goes on to PASV.
        if (std::string(row.Verb) == "PASV")
            Server.Answers["EPSV"] = "502 Not here.\r\n";
        Server.Answers[row.Verb] = row.Reply + "\r\n";
        const auto before = Server.Verbs().size();
        Done.clear();
        Client.ReceiveAsync();
        WaitDone();
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));
        EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, row.Error));
        const std::string message =
            row.Error == 500 ? "500 No valid port in passive reply: " + row.Reply : row.Reply;
        EXPECT_EQ(Client.ErrorMessage(), message);
        EXPECT_EQ(VerbsSince(before).back(), "QUIT");
        // These failures come from the passive reply, so they do not mark active mode as failed.
        EXPECT_FALSE(Client.ActiveModeFailed());
        // No local file is created when no data connection was set up.
        EXPECT_FALSE(FileExists(Client.LocalFileName));
    }
}

TEST_F(FtpPassive, AbortWhileTheConnectionIsBeingMadeEndsOnce)
{
    Server.SetFriendly("x");
    // PassiveStuck and an empty RETR answer keep the client waiting for the data connection until
    // the abort.
    Server.Answers["EPSV"].PassiveStuck = true;
    Server.Answers["RETR"] =
        TFtpScriptedServer::Answer(); // the server waits for a connection that never comes
    Client.ReceiveAsync();
    ASSERT_TRUE(WaitFor([&] { return Client.Step() == TFtpStep::WaitingForDataConnection; }));
    RunEventLoopFor(50);
    // AbortAsync leaves the component ready at once, while the single completion with 426 still
    // comes later through the event loop.
    Client.AbortAsync();
    EXPECT_EQ(Client.State(), ftpReady);
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{426}));
    EXPECT_EQ(Client.ErrorMessage(), "426 Operation aborted.");
    EXPECT_FALSE(Client.Connected());
    // The aborted download leaves no partial file behind.
    EXPECT_FALSE(FileExists(Client.LocalFileName));
}

// The manager retries an entry in passive mode when active mode failed for the data connection's
// sake, and only then.
TEST_F(FtpPassive, ActiveModeFailuresThatPassiveModeMayMend)
{
    struct Row
    {
        const char *Name;
        bool Passive;
        const char *Verb;
        const char *Reply;
        uint16_t Error;
        bool ActiveModeFailed;
    };
    // Only a refused PORT and a 425 in active mode set ActiveModeFailed; a 550 does not concern
    // the data connection, and a 425 already in passive mode leaves no other mode to try.
    const Row rows[] = {
        {"PORT refused", false, "PORT", "500 Illegal PORT command.", 500, true},
        {"no connection from the server", false, "RETR", "425 Failed to establish connection.", 425, true},
        {"missing file", false, "RETR", "550 Failed to open file.", 550, false},
        {"no connection in passive mode", true, "RETR", "425 Failed to establish connection.", 425, false},
    };
    int sessions = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Server.SetFriendly("x");
        Server.Answers[row.Verb] = std::string(row.Reply) + "\r\n";
        Client.Passive = row.Passive;
        Done.clear();
        Client.ReceiveAsync();
        WaitDone();
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));
        EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, row.Error));
        EXPECT_EQ(Client.ActiveModeFailed(), row.ActiveModeFailed);
    }
}
