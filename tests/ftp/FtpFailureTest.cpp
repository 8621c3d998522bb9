/*
 * Drives the client into failures that must end a high-level request with one non-zero completion:
 * a refused greeting, the control connection closed between or during steps, empty credentials,
 * reply codes that cannot be read, an over-long reply line and a refused TCP connection. Most
 * tests make the server friendly with SetFriendly, override one answer, start a single request and
 * let WaitDone check that exactly one completion arrives. The looped tests count server sessions,
 * so WaitSessionsDone can wait for the latest session to end before its verbs are compared.
 */
#include <string>

#include <gtest/gtest.h>

#include "FtpHarness.h"

// Servers and arguments that would leave a high-level operation hanging or report a failure as a
// success: each ends in exactly one completion with a non-zero error.

class FtpFailure : public FtpHarness
{};

TEST_F(FtpFailure, RefusedGreetingEndsTheOperationWithItsCode)
{
    Server.SetFriendly("x");
    Server.Greeting = "421 Too many users, try later.\r\n";
    Client.ReceiveAsync();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{421}));
    EXPECT_EQ(Client.ErrorMessage(), "421 Too many users, try later.");
    // An empty transcript shows that the 421 greeting stopped the client before it sent anything.
    EXPECT_TRUE(Server.Transcript().empty());
    EXPECT_FALSE(Client.Connected());
}

TEST_F(FtpFailure, ServerClosingBetweenStepsEndsTheOperation)
{
    Server.SetFriendly("x");
    Server.Answers["USER"].CloseControl = true;
    Client.ReceiveAsync();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{421}));
    // The close gets a 421 of the client's own wording, and the component is ready again for the
    // next request.
    EXPECT_EQ(Client.ErrorMessage(), "421 Control connection closed by the server");
    EXPECT_EQ(Client.State(), ftpReady);
}

TEST_F(FtpFailure, ServerClosingDuringALastStepIsNotASuccess)
{
    // ConnectAsync ends with PASS: a connection lost before its answer must not read as logged in.
    Server.SetFriendly("x");
    TFtpScriptedServer::Answer gone;
    gone.CloseControl = true;
    Server.Answers["PASS"] = gone;
    Client.ConnectAsync();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpConnectAsync, uint16_t{421}));
}

TEST_F(FtpFailure, StepWhoseArgumentIsMissingEndsAfterQuit)
{
    struct Case
    {
        const char *User;
        const char *Pass;
        std::vector<std::string> Sent;
        const char *Message;
    };
    // An empty user name is caught before USER goes out, and an empty password only after USER has
    // been answered; both runs still close with QUIT.
    const Case cases[] = {
        {"", "pw", {"QUIT"}, "501 UserName emtpy"},
        {"anonymous", "", {"USER", "QUIT"}, "501 Password emtpy"},
    };
    int sessions = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Message);
        Server.SetFriendly("x");
        Client.UserName = c.User;
        Client.PassWord = c.Pass;
        // The server's verbs pile up over all sessions, so each case compares only those sent
        // since it started.
        const auto before = Server.Verbs().size();
        Done.clear();
        Client.ReceiveAsync();
        WaitDone();
        // Each case opens one more session, and waiting for that count makes sure its QUIT is
        // recorded before the verbs are read.
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));
        EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{501}));
        const auto verbs = Server.Verbs();
        EXPECT_EQ(std::vector<std::string>(verbs.begin() + static_cast<long>(before), verbs.end()), c.Sent);
        EXPECT_EQ(Client.ErrorMessage(), c.Message);
        EXPECT_FALSE(Client.Connected());
    }
}

TEST_F(FtpFailure, UnreadableRepliesAreRefusals)
{
    struct Case
    {
        std::string UserReply;
        uint16_t Error;
    };
    // Codes that cannot be read are reported as 500, while a readable refusal keeps its own code;
    // in every row the session still ends with QUIT.
    const Case cases[] = {
        {"99999999999 Far too large\r\n", 500},         // does not fit 32 bits
        {"70000 Does not fit the error word\r\n", 500}, // must not wrap to a small or zero word
        {"530 Not today.\r\n", 530},
    };
    int sessions = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.UserReply);
        Server.SetFriendly("x");
        Server.Answers["USER"] = c.UserReply;
        Done.clear();
        Client.ReceiveAsync();
        WaitDone();
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));
        EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, c.Error));
        EXPECT_EQ(Server.Verbs().back(), "QUIT");
    }
}

TEST_F(FtpFailure, ReplyLineLongerThanTheBufferEndsTheRequest)
{
    Server.SetFriendly("x");
    // The 5000-character continuation line is too long for the client, which gives up on the reply
    // instead of waiting for the closing 331 and drops the connection.
    Server.Answers["USER"] = "331-" + std::string(5000, 'x') + "\r\n331 ok\r\n";
    Client.ReceiveAsync();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{500}));
    EXPECT_EQ(Client.ErrorMessage(), "500 Reply line longer than 4093 characters");
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(Client.State(), ftpReady);
}

TEST_F(FtpFailure, ConnectionRefusedReportsTheSocketError)
{
    Client.Port = "1"; // nothing listens there
    Client.ReceiveAsync();
    WaitDone();
    // The completion carries the socket error itself, while StatusCode gives the 500 that heads
    // LastResponse.
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{10061}));
    EXPECT_EQ(Client.LastResponse(), "500 Connection refused (Winsock error #10061)");
    EXPECT_EQ(Client.StatusCode(), 500);
}
