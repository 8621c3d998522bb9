#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FtpHarness.h"
#include "net/WSocket.h"
#include "support/TestCertificates.h"

// FTP over TLS against the scripted server: the login and the data over TLS, what each Security
// mode makes of a server that refuses AUTH, PBSZ or PROT, a handshake that fails, a certificate
// that is not trusted, and a data connection cut short.

using Verbs = std::vector<std::string>;

class FtpTls : public FtpHarness
{
protected:
    const TTestCertificates &Certs = TestCertificates();
    int Sessions = 0;

    FtpTls()
    {
        Server.EnableTls(Certs.Server, Certs.Key);
        Server.SetFriendly(Pattern(70000));
        Client.Security = ftpsRequire;
        Client.TlsCAFile = Certs.CAFile;
    }

    // One download, run to its completion; the verbs the server received in its session.
    Verbs Download(bool resume = false)
    {
        const std::size_t before = Server.Verbs().size();
        Done.clear();
        if (resume)
            Client.RestartGetAsync();
        else
            Client.ReceiveAsync();
        WaitDone();
        EXPECT_TRUE(Server.WaitSessionsDone(++Sessions));
        const Verbs verbs = Server.Verbs();
        return Verbs(verbs.begin() + static_cast<long>(before), verbs.end());
    }
};

TEST_F(FtpTls, TheLoginAndTheDataGoOverTls)
{
    ASSERT_EQ(Certs.Error, "");
    const std::string data = Pattern(70000);
    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        Client.Passive = passive;
        int established = 0;
        Client.OnTlsEstablished = [&](TCustomFtpCli *sender) {
            ++established;
            EXPECT_EQ(sender->TlsInfo().Version, "TLSv1.3");
        };
        const Verbs sent = Download();
        EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{0})) << Client.ErrorMessage();
        EXPECT_EQ(sent, (Verbs{"AUTH", "USER", "PASS", "PBSZ", "PROT", "CWD", "TYPE", "SIZE",
                               passive ? "EPSV" : "PORT", "RETR", "QUIT"}));
        EXPECT_TRUE(ReadFile(Client.LocalFileName) == data) << "the file differs";
        EXPECT_EQ(established, 1);
    }
    // Each data connection resumed the session of its control connection.
    EXPECT_EQ(Server.DataResumed(), (std::vector<bool>{true, true}));
    EXPECT_EQ(DisplayedWith("! TLS established: TLSv1.3"), 2);
}

TEST_F(FtpTls, ImplicitTlsFromTheFirstByte)
{
    TFtpScriptedServer implicit;
    implicit.EnableTls(Certs.Server, Certs.Key, true);
    implicit.SetFriendly("implicit data");
    Client.Port = std::to_string(implicit.Port());
    Client.Security = ftpsImplicit;
    Client.ReceiveAsync();
    WaitDone();
    EXPECT_EQ(Done[0].second, 0) << Client.ErrorMessage();
    EXPECT_EQ(implicit.Verbs(),
              (Verbs{"USER", "PASS", "PBSZ", "PROT", "CWD", "TYPE", "SIZE", "PORT", "RETR", "QUIT"}));
    EXPECT_EQ(ReadFile(Client.LocalFileName), "implicit data");
    EXPECT_EQ(implicit.DataResumed(), std::vector<bool>{true});
}

// One login, and one TLS session, for consecutive downloads; a request that trusts differently
// does not take the connection.
TEST_F(FtpTls, AKeptLoginStaysOnTls)
{
    Client.KeepConnection = true;
    for (std::size_t n = 1; n <= 2; ++n) {
        Client.ReceiveAsync();
        WaitDone(n);
        EXPECT_EQ(Done.back().second, 0) << Client.ErrorMessage();
    }
    EXPECT_EQ(Server.Verbs(), (Verbs{"AUTH", "USER", "PASS", "PBSZ", "PROT", "CWD", "TYPE", "SIZE", "PORT",
                                     "RETR", "SIZE", "PORT", "RETR"}));
    EXPECT_EQ(Server.DataResumed(), (std::vector<bool>{true, true}));

    // Asked to keep its connection as it starts, and to end with QUIT as it ends (as the manager
    // does for the last entry of a server).
    Client.TlsVerify = false;
    const std::size_t before = Server.Verbs().size();
    Done.clear();
    Client.ReceiveAsync();
    Client.KeepConnection = false;
    WaitDone();
    EXPECT_EQ(Done[0].second, 0) << Client.ErrorMessage();
    ASSERT_TRUE(Server.WaitSessionsDone(2));
    const Verbs all = Server.Verbs();
    const Verbs again(all.begin() + static_cast<long>(before), all.end());
    ASSERT_GE(again.size(), 3u);
    EXPECT_EQ(again[0], "QUIT") << "the kept connection is closed first";
    EXPECT_EQ(Verbs(again.begin() + 1, again.begin() + 3), (Verbs{"AUTH", "USER"}));
    EXPECT_EQ(DisplayedWith("the server's certificate was not checked"), 1);
}

TEST_F(FtpTls, RefusedAuthTlsInEachMode)
{
    struct Case
    {
        const char *Name;
        TFtpSecurity Security;
        uint16_t Error;
        Verbs Sent;
        std::string ErrorMessage;
    };
    const Case cases[] = {
        {"try: the login goes on without TLS",
         ftpsTry,
         0,
         {"AUTH", "USER", "PASS", "CWD", "TYPE", "SIZE", "PORT", "RETR", "QUIT"},
         ""},
        {"require: nothing else is sent",
         ftpsRequire,
         502,
         {"AUTH", "QUIT"},
         "502 TLS is required, but the server refused it: 502 AUTH not here."},
    };
    Server.Answers["AUTH"] = "502 AUTH not here.\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Client.Security = c.Security;
        EXPECT_EQ(Download(), c.Sent);
        EXPECT_EQ(Done[0].second, c.Error);
        EXPECT_EQ(Client.ErrorMessage(), c.ErrorMessage);
    }
    EXPECT_EQ(DisplayedWith("! The server does not offer TLS (502 AUTH not here.); going on without it"), 1);
    EXPECT_TRUE(Server.DataResumed().empty()) << "no data connection spoke TLS";
}

TEST_F(FtpTls, OddAnswersToPbszAndProt)
{
    struct Case
    {
        const char *Name;
        TFtpSecurity Security;
        std::string Pbsz;
        std::string Prot;
        uint16_t Error;
        bool DataOverTls;
    };
    const Case cases[] = {
        {"PBSZ with another size", ftpsRequire, "200 PBSZ=1024\r\n", "200 PROT now Private.\r\n", 0, true},
        {"PBSZ refused, PROT P accepted", ftpsRequire, "500 PBSZ?\r\n", "200 PROT now Private.\r\n", 0, true},
        {"PROT P refused, try: plain data", ftpsTry, "200 PBSZ=0\r\n", "536 Not here.\r\n", 0, false},
        {"PROT P refused, require: no transfer", ftpsRequire, "200 PBSZ=0\r\n", "536 Not here.\r\n", 536,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Client.Security = c.Security;
        Server.Answers["PBSZ"] = c.Pbsz;
        TFtpScriptedServer::Answer prot(c.Prot);
        prot.ProtectData = c.Prot[0] == '2';
        Server.Answers["PROT"] = prot;
        const std::size_t resumed = Server.DataResumed().size();
        const Verbs sent = Download();
        EXPECT_EQ(Done[0].second, c.Error) << Client.ErrorMessage();
        EXPECT_EQ(Server.DataResumed().size(), resumed + (c.DataOverTls ? 1 : 0));
        const bool fetched = std::find(sent.begin(), sent.end(), "RETR") != sent.end();
        EXPECT_EQ(fetched, c.Error == 0);
        if (c.Error == 0) {
            EXPECT_TRUE(ReadFile(Client.LocalFileName) == Pattern(70000));
        }
    }
    EXPECT_EQ(DisplayedWith("they go unencrypted"), 1);
}

// A server that accepts AUTH and then breaks the handshake, or whose certificate cannot be
// trusted, fails the request in every mode: nothing of the login ever goes out plain.
TEST_F(FtpTls, AFailedHandshakeFailsTheRequest)
{
    struct Case
    {
        const char *Name;
        TFtpSecurity Security;
        bool Break;
        std::string CAFile;
        std::string Reason;
    };
    const Case cases[] = {
        {"try, the server closes in the handshake", ftpsTry, true, Certs.CAFile,
         "500 TLS handshake failed: the server closed the connection"},
        {"require, the server closes in the handshake", ftpsRequire, true, Certs.CAFile,
         "500 TLS handshake failed: the server closed the connection"},
        {"try, a certificate nobody trusts", ftpsTry, false, "",
         "500 TLS: certificate is not trusted (self-signed or unknown issuer)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Client.Security = c.Security;
        Client.TlsCAFile = c.CAFile;
        TFtpScriptedServer::Answer auth("234 Go ahead.\r\n");
        auth.StartTls = !c.Break;
        auth.BreakTls = c.Break;
        Server.Answers["AUTH"] = auth;
        EXPECT_EQ(Download(), Verbs{"AUTH"});
        EXPECT_EQ(Done[0].second, 12001);
        EXPECT_EQ(Client.ErrorMessage(), c.Reason);
        EXPECT_FALSE(Client.Connected());
    }
}

// Without close_notify a TLS data connection may have been cut short by anyone on the way: only
// the size the server announced can show the file whole.
TEST_F(FtpTls, ADataConnectionCutShort)
{
    const std::string data = Pattern(70000);
    struct Case
    {
        const char *Name;
        std::string Sent;
        bool CloseNotify;
        bool Resume; // no SIZE: nothing to compare with
        uint16_t Error;
    };
    const Case cases[] = {
        {"whole, with close_notify", data, true, false, 0},
        {"whole by its size, without close_notify", data, false, false, 0},
        {"cut, without close_notify", data.substr(0, 30000), false, false, 426},
        {"resumed without a size, without close_notify", data.substr(1000), false, true, 426},
        {"resumed without a size, with close_notify", data.substr(1000), true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Server.Answers["RETR"].Data = c.Sent;
        Server.Answers["RETR"].DropTls = !c.CloseNotify;
        if (c.Resume)
            WriteFile(Client.LocalFileName, data.substr(0, 1000));
        Download(c.Resume);
        EXPECT_EQ(Done[0].second, c.Error) << Client.ErrorMessage();
        if (c.Error != 0) {
            EXPECT_EQ(Client.ErrorMessage(),
                      "426 The data connection ended without TLS close_notify: the data may be cut short");
        }
    }
}
