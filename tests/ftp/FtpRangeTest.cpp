#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FtpHarness.h"

// One range of a file (REST, then RETR broken off with ABOR once the range is in), and a server
// with too many connections told apart from a refused login, against the scripted server.

using Verbs = std::vector<std::string>;

class FtpRange : public FtpHarness
{
protected:
    const std::string Data = Pattern(10000);

    FtpRange()
    {
        Server.SetFriendly("");
        // What vsftpd answers once the transfer it was asked to abort has ended by itself.
        Server.Answers["ABOR"] = "225 No transfer to ABOR.\r\n";
        Server.Answers["NOOP"] = "200 NOOP ok.\r\n";
        Server.Answers["RETR"].Data = Data.substr(1000);
        // A large file: the server would go on sending until the client closes.
        Server.Answers["RETR"].HoldData = true;
        Client.RangeStart = 1000;
        Client.RangeLength = 3000;
        WriteFile(Client.LocalFileName, std::string(Data.size(), 'x'));
    }

    Verbs VerbsSince(std::size_t before) const
    {
        const Verbs verbs = Server.Verbs();
        return Verbs(verbs.begin() + static_cast<long>(before), verbs.end());
    }
};

TEST_F(FtpRange, TakesItsBytesThenAbortsAndKeepsTheConnection)
{
    Client.KeepConnection = true;
    Client.GetRangeAsync();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpGetRangeAsync, uint16_t{0})) << Client.ErrorMessage();
    EXPECT_EQ(Client.TransferredBytes(), 3000);
    EXPECT_EQ(Server.Verbs(), (Verbs{"USER", "PASS", "CWD", "TYPE", "PORT", "REST", "RETR", "ABOR", "NOOP"}));
    std::string expected(Data.size(), 'x');
    expected.replace(1000, 3000, Data.substr(1000, 3000));
    EXPECT_TRUE(ReadFile(Client.LocalFileName) == expected) << "the range is not in its place alone";

    // The next range on the same login, one that reaches the file's end as the range does.
    const std::size_t before = Server.Verbs().size();
    Server.Answers["RETR"].Data = Data.substr(4000);
    Server.Answers["RETR"].HoldData = false;
    Client.RangeStart = 4000;
    Client.RangeLength = 6000;
    Client.GetRangeAsync();
    WaitDone(2);
    EXPECT_EQ(Done[1].second, 0) << Client.ErrorMessage();
    EXPECT_EQ(VerbsSince(before), (Verbs{"PORT", "REST", "RETR", "ABOR", "NOOP"}));
    expected.replace(4000, 6000, Data.substr(4000));
    EXPECT_TRUE(ReadFile(Client.LocalFileName) == expected);
    EXPECT_TRUE(Client.Connected());
}

TEST_F(FtpRange, FailsWhereItsBytesCannotBeRight)
{
    struct Case
    {
        const char *Name;
        std::string RestReply;
        std::string Sent;
        bool CloseAfterAbor;
        uint16_t Error;
        std::string Message;
    };
    const Case cases[] = {
        {"the restart point not confirmed", "200 Whatever.\r\n", Data.substr(1000), false, 500,
         "500 The server did not confirm the restart point: 200 Whatever."},
        {"the file ends before the range", "350 Ok.\r\n", Data.substr(1000, 1000), false, 426,
         "426 The file ended after 1000 of the 3000 bytes asked for"},
        {"the server closes after ABOR: the range is in all the same", "350 Ok.\r\n", Data.substr(1000), true,
         0, ""},
    };
    int sessions = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Server.Answers["REST"] = c.RestReply;
        Server.Answers["RETR"].Data = c.Sent;
        Server.Answers["RETR"].HoldData = c.Sent.size() > 3000;
        TFtpScriptedServer::Answer abor("426 Transfer aborted.\r\n");
        abor.CloseControl = c.CloseAfterAbor;
        Server.Answers["ABOR"] = abor;
        Done.clear();
        Client.GetRangeAsync();
        WaitDone();
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));
        EXPECT_EQ(Done[0].second, c.Error);
        EXPECT_EQ(Client.ErrorMessage(), c.Message);
    }
}

// The manager goes on with the connections it has when a server is full, but asks the user again
// when the login itself is wrong: the two read differently.
TEST_F(FtpRange, TooManyConnectionsIsToldFromARefusedLogin)
{
    struct Case
    {
        const char *Name;
        const char *Verb; // nullptr: the greeting
        std::string Reply;
        uint16_t Error;
        bool TooMany;
    };
    const Case cases[] = {
        {"vsftpd's greeting when full", nullptr,
         "421 There are too many connected users, please try later.\r\n", 421, true},
        {"Pure-FTPd's answer to USER", "USER", "421 Too many connections (2) from this IP\r\n", 421, true},
        {"ProFTPD's 530", "USER",
         "530 Sorry, the maximum number of clients (3) for this user are already connected.\r\n", 530, true},
        {"a wrong password", "PASS", "530 Login incorrect.\r\n", 530, false},
    };
    int sessions = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Server.SetFriendly("");
        Server.Greeting = TFtpScriptedServer::Answer("220 Ready.\r\n");
        if (c.Verb == nullptr)
            Server.Greeting = TFtpScriptedServer::Answer(c.Reply);
        else
            Server.Answers[c.Verb] = c.Reply;
        Done.clear();
        Display.clear();
        Client.GetRangeAsync();
        WaitDone();
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));
        EXPECT_EQ(Done[0].second, c.Error);
        EXPECT_EQ(Client.TooManyConnections(), c.TooMany);
        EXPECT_EQ(DisplayedWith("! The server has too many connections"), c.TooMany ? 1 : 0);
    }
}
