/*
 * Records everything the application is told, in one list: each state change by name, session open
 * and close, and each completion with its error code. The fixture's handlers all append to Seen,
 * so tests compare the whole sequence with an expected one; the completion handler also checks
 * that State() is ftpReady when OnRequestDone fires. The cases cover a full download, a refused
 * greeting, a refused connect, single commands, aborts and a kept connection closed while idle.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FtpHarness.h"
#include "support/SilentPorts.h"

// The application's view of the client: OnStateChange, in order, beside the session events and the
// completions, for the paths a request can take. The client's own steps may change shape; what
// the application sees may not.

namespace {

// Names each TFtpState; a value outside the enum gives "?".
const char *StateText(TFtpState state)
{
    switch (state) {
    case ftpNotConnected:
        return "NotConnected";
    case ftpReady:
        return "Ready";
    case ftpInternalReady:
        return "InternalReady";
    case ftpDnsLookup:
        return "DnsLookup";
    case ftpConnected:
        return "Connected";
    case ftpAbort:
        return "Abort";
    case ftpInternalAbort:
        return "InternalAbort";
    case ftpWaitingBanner:
        return "WaitingBanner";
    case ftpWaitingResponse:
        return "WaitingResponse";
    }
    return "?";
}

} // namespace

using Events = std::vector<std::string>;

class FtpState : public FtpHarness
{
protected:
    Events Seen;

    FtpState()
    {
        // Reads State() at the moment of the event, so the entry is the state just entered.
        Client.OnStateChange = [this](TCustomFtpCli *sender) { Seen.push_back(StateText(sender->State())); };
        Client.OnSessionConnected = [this](TCustomFtpCli *, uint16_t) { Seen.push_back("+session"); };
        Client.OnSessionClosed = [this](TCustomFtpCli *, uint16_t) { Seen.push_back("-session"); };
        Client.OnRequestDone = [this](TCustomFtpCli *sender, TFtpRequest kind, uint16_t error) {
            EXPECT_EQ(sender->State(), ftpReady);
            Done.emplace_back(kind, error);
            Seen.push_back("done " + std::to_string(error));
        };
    }
};

// A command's own round: InternalReady between two steps of an operation, WaitingResponse while
// a command or a transfer runs.
static const Events LoginStates = {"DnsLookup",     "WaitingBanner",   "Connected",
                                   "+session",      "InternalReady",   "WaitingResponse",
                                   "InternalReady", "WaitingResponse", "InternalReady"};

// Takes head by value and returns it with tail appended.
static Events Join(Events head, const Events &tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST_F(FtpState, AnOperationThatEndsWithQuit)
{
    Server.SetFriendly("abc");
    Client.ReceiveAsync();
    WaitDone();
    // USER, PASS, then CWD, TYPE, SIZE, PORT, the transfer and QUIT, whose close is the session's.
    Events expected = LoginStates;
    // Five command rounds: CWD, TYPE, SIZE, PORT and the transfer. With the nine login entries and
    // six for QUIT this makes 25 entries.
    for (int step = 0; step < 5; ++step)
        expected = Join(expected, {"WaitingResponse", "InternalReady"});
    expected =
        Join(expected, {"WaitingResponse", "NotConnected", "-session", "InternalReady", "Ready", "done 0"});
    EXPECT_EQ(Seen, expected);
}

TEST_F(FtpState, AGreetingRefused)
{
    Server.Greeting = TFtpScriptedServer::Answer("421 Too many users.\r\n");
    Client.ReceiveAsync();
    WaitDone();
    // A refused greeting never reaches Connected or +session, yet a -session still follows.
    EXPECT_EQ(Seen, (Events{"DnsLookup", "WaitingBanner", "NotConnected", "-session", "InternalReady",
                            "Ready", "done 421"}));
}

TEST_F(FtpState, AConnectRefused)
{
    // ClosedPort gives a port nothing listens on, so no session event is reported at all.
    Client.Port = std::to_string(ClosedPort());
    Client.ReceiveAsync();
    WaitDone();
    EXPECT_EQ(Seen, (Events{"DnsLookup", "WaitingBanner", "Ready", "done 10061"}));
}

TEST_F(FtpState, SingleCommands)
{
    Server.SetFriendly("");
    Client.OpenAsync();
    WaitDone();
    Client.UserAsync();
    WaitDone(2);
    Client.QuitAsync();
    WaitDone(3);
    // A single command returns straight to Ready, not InternalReady; only QUIT's close passes
    // through InternalReady.
    EXPECT_EQ(Seen, (Events{"DnsLookup", "WaitingBanner", "Connected", "+session", "Ready", "done 0",
                            "WaitingResponse", "Ready", "done 0", "WaitingResponse", "NotConnected",
                            "-session", "InternalReady", "Ready", "done 0"}));
}

TEST_F(FtpState, AbortDuringATransferAndWhileIdle)
{
    Server.SetFriendly("");
    Server.Answers["RETR"].Data = "first part";
    Server.Answers["RETR"].HoldData = true;
    Client.KeepConnection = true;
    Client.ReceiveAsync();
    // Waits until the ten bytes of "first part" are in, so the abort comes mid-transfer.
    ASSERT_TRUE(WaitFor([&] { return Client.TransferredBytes() == 10; }));
    const std::size_t before = Seen.size();
    Client.AbortAsync();
    WaitDone();
    EXPECT_EQ(Events(Seen.begin() + static_cast<long>(before), Seen.end()),
              (Events{"Abort", "-session", "Ready", "done 426"}));

    // A kept connection: the abort closes it, and there is no request to complete.
    Server.Answers["RETR"].HoldData = false;
    Client.ReceiveAsync();
    WaitDone(2);
    ASSERT_TRUE(Client.Connected());
    Seen.clear();
    Client.AbortAsync();
    RunEventLoopFor(60);
    // An abort while idle on a kept connection closes it but delivers no completion: Done stays at
    // two.
    EXPECT_EQ(Seen, (Events{"Abort", "-session", "Ready"}));
    EXPECT_EQ(Done.size(), 2u);
}

TEST_F(FtpState, AKeptConnectionClosedWhileIdle)
{
    Server.SetFriendly("abc");
    Client.KeepConnection = true;
    Client.ReceiveAsync();
    WaitDone();
    ASSERT_TRUE(Client.Connected());
    Seen.clear();
    // Closing an idle kept connection reports NotConnected, -session and Ready, and no completion.
    Client.CloseConnection();
    RunEventLoopFor(60);
    EXPECT_EQ(Seen, (Events{"NotConnected", "-session", "Ready"}));
    EXPECT_EQ(Done.size(), 1u);
}
