// TLS under the socket: certificate checks against nginx with certificates made for the test, the
// handshake's failures, aborts, large transfers and the end of the stream.
#include "net/WSocket.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/PosixPeer.h"
#include "support/ConnectProxy.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/NginxServer.h"
#include "support/TestCertificates.h"
#include "support/TlsScriptServer.h"
#include "support/ScopedEnv.h"

namespace {

// An HTTP/1.0 request. The tests expect the server to close the connection after the response, and
// its size is checked against the scripted server's log.
const std::string Request = "GET /hello.txt HTTP/1.0\r\nHost: localhost\r\n\r\n";

// A TLS client that sends one request once connected and takes the response apart as it comes:
// the head is kept, the body is counted and hashed (FNV-1a), and kept while it is small.
struct TTlsClient
{
    // RequestText is read only when the connection completes, so a test may change it between
    // construction and Connect. The request is sent only on success, so a failed handshake sends
    // nothing.
    explicit TTlsClient(int port, TTlsMode mode = tlsVerify)
    {
        Socket.Addr = "127.0.0.1";
        Socket.Port = std::to_string(port);
        Socket.TlsMode = mode;
        Socket.OnSessionConnected = [this](TCustomWSocket *sender, uint16_t error) {
            Events.push_back(Text("connected", error));
            if (error == 0)
                sender->SendStr(RequestText);
        };
        Socket.OnSessionClosed = [this](TCustomWSocket *, uint16_t error) {
            Events.push_back(Text("closed", error));
        };
        // Each data event makes one Receive of at most the 256 KiB buffer.
        Socket.OnDataAvailable = [this](TCustomWSocket *sender, uint16_t) {
            ++DataEvents;
            const int n = sender->Receive(Buffer.data(), static_cast<int>(Buffer.size()));
            if (n > 0)
                Take(Buffer.data(), static_cast<size_t>(n));
        };
    }
    // Gives the bare event name for a zero error; otherwise it adds a space and the number.
    static std::string Text(const char *event, int error)
    {
        return error == 0 ? event : std::string(event) + " " + std::to_string(error);
    }
    void Take(const char *data, size_t length)
    {
        // LargestRead keeps the biggest single Receive, which the 100 MiB test uses to see reads
        // spanning more than one TLS record.
        LargestRead = std::max(LargestRead, length);
        if (!HeadDone) {
            Head.append(data, length);
            // The whole head is searched again after each piece, so a blank line split across two
            // reads is still found.
            const size_t end = Head.find("\r\n\r\n");
            if (end == std::string::npos)
                return;
            // Bytes after the blank line already belong to the body and go through Take again.
            // HeadDone is set first, so the second call takes the body path and recurses no
            // further.
            const std::string rest = Head.substr(end + 4);
            Head.resize(end + 4);
            HeadDone = true;
            Take(rest.data(), rest.size());
            return;
        }
        for (size_t i = 0; i < length; ++i)
            Hash = (Hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ULL;
        BodySize += length;
        // Only the first 64 KiB are kept. A 100000-byte body keeps 65536 bytes, while BodySize and
        // Hash cover all of it.
        if (Body.size() < 65536)
            Body.append(data, std::min(length, 65536 - Body.size()));
    }
    // True once the last event is anything but a bare "connected": a close, or a connect that
    // failed and was logged with its error number.
    bool Ended() const { return !Events.empty() && (Events.back() != "connected"); }
    void Connect()
    {
        // This send comes right after Connect, while the TCP and TLS handshakes are still under
        // way. The tests expect -1, and some also check for WSAENOTCONN.
        Socket.Connect();
        // Nothing may go out before the server is verified.
        SendDuringHandshake = Socket.SendStr("early bytes");
        ErrorOfEarlySend = Socket.LastError();
    }

    TWSocket Socket;
    std::string RequestText = Request;
    std::vector<std::string> Events;
    std::vector<char> Buffer = std::vector<char>(256 * 1024);
    int DataEvents = 0;
    size_t LargestRead = 0;
    std::string Head;
    bool HeadDone = false;
    std::string Body;
    uint64_t BodySize = 0;
    // The FNV-1a 64-bit offset basis, the same start HashOf uses, so the two hashes can be
    // compared directly.
    uint64_t Hash = 14695981039346656037ULL;
    int SendDuringHandshake = 0;
    int ErrorOfEarlySend = 0;
};

// Hashes the expected data the way Take hashes the body, so a large body can be checked without
// keeping it.
uint64_t HashOf(const std::string &data)
{
    uint64_t hash = 14695981039346656037ULL;
    for (char c : data)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return hash;
}

// nginx serving /hello.txt over TLS with one of the test certificates.
struct TTlsNginx
{
    // A failure in the shared certificates or in starting nginx goes into Error, which each test
    // asserts empty before using the server.
    explicit TTlsNginx(const std::string &certificate, const std::string &config = {})
    {
        const TTestCertificates &certs = TestCertificates();
        if (!certs.Error.empty()) {
            Error = certs.Error;
            return;
        }
        Nginx.TlsCertificate = certificate;
        Nginx.TlsKey = certs.Key;
        Nginx.ServerConfig = config;
        // The file is written before Start, so it is there for the first request.
        WriteFile(Nginx.Root() + "/hello.txt", "hello over TLS\n");
        if (!Nginx.Start())
            Error = Nginx.Error();
    }
    TNginxServer Nginx;
    std::string Error;
};

TEST(TlsVerify, TrustedServerConnectsAndReportsWhatWasAgreed)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    struct TCase
    {
        const char *Name;
        std::string HostName;
        bool ThroughEnvironment;
        const char *Sni;
        std::string Version;
        const char *Cipher;
    };
    for (const TCase &c :
         {TCase{"address, CA file", "", false, "sni=-", "TLSv1.3", "TLS_AES_256_GCM_SHA384"},
          TCase{"name, CA file", "localhost", false, "sni=localhost", "TLSv1.2",
                "ECDHE-ECDSA-AES256-GCM-SHA384"},
          TCase{"address, SSL_CERT_FILE", "", true, "sni=-", "TLSv1.3", "TLS_AES_256_GCM_SHA384"}}) {
        SCOPED_TRACE(c.Name);
        // ssl_protocols allows only the one version each case names, so TlsInfo().Version must
        // match it.
        TTlsNginx server(certs.Server, "ssl_protocols " + c.Version + ";");
        ASSERT_EQ(server.Error, "");
        // env is declared before client, so client is destroyed first at the end of each
        // iteration. env is set only in the case that takes the CA from SSL_CERT_FILE.
        std::optional<TScopedEnv> env;
        TTlsClient client(server.Nginx.TlsPort());
        client.Socket.TlsHostName = c.HostName;
        if (c.ThroughEnvironment)
            env.emplace("SSL_CERT_FILE", certs.CAFile);
        else
            client.Socket.TlsCAFile = certs.CAFile;
        client.Connect();
        // The early send fails while verification is still pending; the log checks below confirm
        // those bytes never reached nginx.
        EXPECT_EQ(client.SendDuringHandshake, -1);
        EXPECT_EQ(client.ErrorOfEarlySend, WSAENOTCONN);
        // The failure message carries TlsErrorText, so a verification failure shows in the test
        // output.
        ASSERT_TRUE(WaitFor([&] { return client.Events.size() >= 2; }, 5000)) << client.Socket.TlsErrorText();
        EXPECT_EQ(client.Events, (std::vector<std::string>{"connected", "closed"}));
        EXPECT_EQ(client.Socket.TlsErrorText(), "");
        EXPECT_EQ(client.Head.substr(0, 15), "HTTP/1.1 200 OK");
        EXPECT_EQ(client.Body, "hello over TLS\n");
        // The flag shows that nginx ended the stream with close_notify, not with a bare TCP close.
        EXPECT_TRUE(client.Socket.TlsCloseNotifyReceived());

        const TTlsInfo &info = client.Socket.TlsInfo();
        EXPECT_EQ(info.Version, c.Version);
        EXPECT_EQ(info.Cipher, c.Cipher);
        EXPECT_EQ(info.Subject, "CN=localhost,O=Brisklet Tests");
        EXPECT_EQ(info.Issuer, "CN=Brisklet Test CA,O=Brisklet Tests");

        // Only the request went out, and SNI named the host only when it was a name.
        const std::string log = server.Nginx.AccessLog();
        EXPECT_NE(log.find("\"GET /hello.txt HTTP/1.0\" 200"), std::string::npos) << log;
        // With no TlsHostName, the client connects by address and the log shows sni=- for no name;
        // with localhost set, it shows that name.
        EXPECT_NE(log.find(c.Sni), std::string::npos) << log;
        EXPECT_EQ(log.find("early"), std::string::npos) << log;
    }
}

// A certificate that fails the check ends the connection before anything of the caller's goes
// out, with the reason as a user reads it; without the check, the same servers are reached.
TEST(TlsVerify, BadCertificatesFailWithTheirReason)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    struct TCase
    {
        const char *Name;
        std::string Certificate;
        std::string CAFile;
        std::string HostName;
        TTlsMode Mode;
        std::string Reason;
    };
    // Each case changes one thing: the served certificate, the CA file, the host name checked, or
    // whether checking is on. The last two cases reach untrusted certificates with checking off.
    const TCase cases[] = {
        {"expired", certs.Expired, certs.CAFile, "", tlsVerify, "certificate has expired"},
        {"other name", certs.OtherName, certs.CAFile, "", tlsVerify,
         "certificate is for other.example, not 127.0.0.1"},
        {"wrong host", certs.Server, certs.CAFile, "www.example", tlsVerify,
         "certificate is for 127.0.0.1, ::1, localhost, not www.example"},
        {"self-signed", certs.SelfSigned, certs.CAFile, "", tlsVerify,
         "certificate is not trusted (self-signed or unknown issuer)"},
        {"unknown issuer", certs.Server, "", "", tlsVerify,
         "certificate is not trusted (self-signed or unknown issuer)"},
        {"CA file missing", certs.Server, certs.Dir + "/missing.pem", "", tlsVerify,
         "cannot use the trusted certificates in " + certs.Dir + "/missing.pem: No such file or directory"},
        {"CA file without certificates", certs.Server, certs.Key, "", tlsVerify,
         "cannot use the trusted certificates in " + certs.Key + ": no certificate or crl found"},
        {"expired, no check", certs.Expired, "", "", tlsNoVerify, ""},
        {"self-signed, no check", certs.SelfSigned, "", "", tlsNoVerify, ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TTlsNginx server(c.Certificate);
        ASSERT_EQ(server.Error, "");
        TTlsClient client(server.Nginx.TlsPort(), c.Mode);
        // An empty CAFile gives the client no test CA from a file, which the unknown-issuer case
        // expects to end as untrusted.
        client.Socket.TlsCAFile = c.CAFile;
        client.Socket.TlsHostName = c.HostName;
        client.Connect();
        EXPECT_EQ(client.SendDuringHandshake, -1);
        ASSERT_TRUE(WaitFor([&] { return client.Ended(); }, 5000));
        // A short run of the loop after the first end lets any further, unwanted event arrive
        // before the events are compared.
        RunEventLoopFor(30);
        EXPECT_EQ(client.Socket.TlsErrorText(), c.Reason);
        if (c.Reason.empty()) {
            EXPECT_EQ(client.Events, (std::vector<std::string>{"connected", "closed"}));
            EXPECT_EQ(client.Body, "hello over TLS\n");
        } else {
            // A failed check shows only as the connected event with an error. No closed event
            // follows, and nginx logs no request.
            EXPECT_EQ(client.Events, std::vector<std::string>{"connected 12001"});
            EXPECT_EQ(client.Socket.LastError(), WSAETLSFAILED);
            EXPECT_EQ(client.Socket.State(), wsClosed);
            EXPECT_EQ(client.Socket.TlsInfo().Version, "");
            EXPECT_EQ(server.Nginx.AccessLog(), "") << "nothing may reach the server";
        }
    }
    // The error code also has a readable description.
    EXPECT_EQ(WSocketErrorDesc(WSAETLSFAILED), "TLS failure");
}

// Servers that are not what a TLS client needs: a plain HTTP server, a server that offers only an
// old protocol, one that closes in the middle of the handshake.
TEST(TlsHandshake, FailuresSayWhatHappened)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    {
        SCOPED_TRACE("plain server");
        TTlsNginx server(certs.Server);
        ASSERT_EQ(server.Error, "");
        // Port() is nginx's plain HTTP port, so the TLS handshake is made against a server that
        // does not speak TLS; only the message's prefix is checked.
        TTlsClient client(server.Nginx.Port());
        client.Socket.TlsCAFile = certs.CAFile;
        client.Connect();
        ASSERT_TRUE(WaitFor([&] { return client.Ended(); }, 5000));
        EXPECT_EQ(client.Events, std::vector<std::string>{"connected 12001"});
        EXPECT_EQ(client.Socket.TlsErrorText().rfind("TLS handshake failed: ", 0), 0u)
            << client.Socket.TlsErrorText();
    }
    {
        SCOPED_TRACE("TLS 1.1 only");
        // The ciphers setting lowers the security level so nginx can offer TLS 1.1. The client
        // refuses that protocol and reports the server's alert.
        TTlsNginx server(certs.Server, "ssl_protocols TLSv1.1; ssl_ciphers DEFAULT@SECLEVEL=0;");
        ASSERT_EQ(server.Error, "");
        TTlsClient client(server.Nginx.TlsPort());
        client.Socket.TlsCAFile = certs.CAFile;
        client.Connect();
        ASSERT_TRUE(WaitFor([&] { return client.Ended(); }, 5000));
        EXPECT_EQ(client.Events, std::vector<std::string>{"connected 12001"});
        EXPECT_EQ(client.Socket.TlsErrorText(), "TLS handshake failed: tlsv1 alert protocol version");
    }
    {
        SCOPED_TRACE("closed in the handshake");
        // The scripted server ends the connection partway through the handshake.
        TTlsScriptServer server(TTlsScriptServer::tsCloseInHandshake, certs.Server, certs.Key);
        ASSERT_EQ(server.Error(), "");
        TTlsClient client(server.Port());
        client.Socket.TlsCAFile = certs.CAFile;
        client.Connect();
        ASSERT_TRUE(WaitFor([&] { return client.Ended(); }, 5000));
        RunEventLoopFor(30);
        EXPECT_EQ(client.Events, std::vector<std::string>{"connected 12001"});
        EXPECT_EQ(client.Socket.TlsErrorText(), "TLS handshake failed: the server closed the connection");
        EXPECT_EQ(client.Socket.State(), wsClosed);
    }
}

// Abort and Close during a handshake that never gets an answer: one OnSessionClosed inside the
// call, and the handshake never reports.
TEST(TlsHandshake, AbortOrCloseWhileWaitingForTheServer)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    for (const bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "Abort" : "Close");
        TTlsScriptServer server(TTlsScriptServer::tsStall, certs.Server, certs.Key);
        ASSERT_EQ(server.Error(), "");
        TTlsClient client(server.Port());
        client.Socket.TlsCAFile = certs.CAFile;
        client.Connect();
        // The stalling server never answers, so after 100 ms the socket is still connecting and no
        // event has fired.
        RunEventLoopFor(100);
        EXPECT_EQ(client.Socket.State(), wsConnecting);
        EXPECT_TRUE(client.Events.empty());
        if (abort)
            client.Socket.Abort();
        else
            client.Socket.Close();
        // Abort and Close both report the end before they return.
        EXPECT_EQ(client.Events, std::vector<std::string>{"closed"}) << "inside the call";
        // Running the loop again shows that the unfinished handshake adds no late connected event.
        RunEventLoopFor(100);
        EXPECT_EQ(client.Events, std::vector<std::string>{"closed"});
        EXPECT_EQ(client.Socket.State(), wsClosed);
        // The server's events come in asynchronously, so the test waits for the first one before
        // comparing.
        EXPECT_TRUE(WaitFor([&] { return !server.Events().empty(); }, 5000));
        EXPECT_EQ(server.Events(), std::vector<std::string>{"client went away"});
    }
}

// 100 MiB from nginx: every byte in order, read many records at a time, ended with close_notify.
TEST(TlsData, HundredMebibytesFromNginxIntact)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    TTlsNginx server(certs.Server);
    ASSERT_EQ(server.Error, "");
    // 100 << 20 bytes is 100 MiB of Pattern data, so a lost, repeated or reordered byte changes
    // the hash.
    const std::string data = Pattern(100 << 20);
    WriteFile(server.Nginx.Root() + "/big", data);
    TTlsClient client(server.Nginx.TlsPort());
    client.Socket.TlsCAFile = certs.CAFile;
    client.RequestText = "GET /big HTTP/1.0\r\n\r\n";
    client.Connect();
    // A minute is allowed for the transfer, and the failure message shows how far the body got.
    ASSERT_TRUE(WaitFor([&] { return client.Events.size() >= 2; }, 60000)) << client.BodySize;
    EXPECT_EQ(client.Events, (std::vector<std::string>{"connected", "closed"}));
    EXPECT_EQ(client.BodySize, data.size());
    EXPECT_EQ(client.Hash, HashOf(data));
    EXPECT_TRUE(client.Socket.TlsCloseNotifyReceived());
    // One TLS record carries at most 16 KiB.
    EXPECT_GT(client.LargestRead, 16384u);
}

TEST(TlsData, AbortDuringTheDocumentEndsEverything)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    TTlsNginx server(certs.Server);
    ASSERT_EQ(server.Error, "");
    WriteFile(server.Nginx.Root() + "/big", Pattern(16 << 20));
    TTlsClient client(server.Nginx.TlsPort());
    client.Socket.TlsCAFile = certs.CAFile;
    client.RequestText = "GET /big HTTP/1.0\r\n\r\n";
    int eventsAtAbort = -1;
    // Replaces the constructor's handler: it reads at most 64 KiB per event and aborts from inside
    // the handler once more than 1 MiB of body has arrived.
    client.Socket.OnDataAvailable = [&](TCustomWSocket *sender, uint16_t) {
        ++client.DataEvents;
        const int n = sender->Receive(client.Buffer.data(), 65536);
        if (n > 0)
            client.Take(client.Buffer.data(), static_cast<size_t>(n));
        if (client.BodySize > (1 << 20) && eventsAtAbort < 0) {
            sender->Abort();
            // The data-event count at the abort is kept, to show later that no data event followed
            // it.
            eventsAtAbort = client.DataEvents;
            EXPECT_EQ(client.Events, (std::vector<std::string>{"connected", "closed"})) << "inside Abort";
        }
    };
    client.Connect();
    ASSERT_TRUE(WaitFor([&] { return eventsAtAbort > 0; }, 10000));
    RunEventLoopFor(100);
    // Equal counts after another 100 ms mean no data event came after the abort.
    EXPECT_EQ(client.DataEvents, eventsAtAbort);
    EXPECT_EQ(client.Events, (std::vector<std::string>{"connected", "closed"}));
    EXPECT_EQ(client.Socket.State(), wsClosed);
}

// A server that ends its response with close_notify and one that only closes the connection: both
// end as an orderly close after all the data, and only the flag tells them apart.
TEST(TlsData, CloseNotifySeenOrNot)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    const std::string body = Pattern(100000);
    for (const bool notify : {true, false}) {
        SCOPED_TRACE(notify ? "close_notify" : "dropped");
        // The scripted server is given the whole response; both modes send the same bytes.
        TTlsScriptServer server(notify ? TTlsScriptServer::tsNotify : TTlsScriptServer::tsDrop, certs.Server,
                                certs.Key, "HTTP/1.0 200 OK\r\n\r\n" + body);
        ASSERT_EQ(server.Error(), "");
        TTlsClient client(server.Port());
        client.Socket.TlsCAFile = certs.CAFile;
        client.Connect();
        ASSERT_TRUE(WaitFor([&] { return client.Events.size() >= 2; }, 5000));
        RunEventLoopFor(30);
        EXPECT_EQ(client.Events, (std::vector<std::string>{"connected", "closed"}));
        EXPECT_EQ(client.BodySize, body.size());
        EXPECT_EQ(client.Hash, HashOf(body));
        EXPECT_EQ(client.Socket.TlsCloseNotifyReceived(), notify);
        EXPECT_TRUE(WaitFor([&] { return server.Events().size() >= 2; }, 5000));
        // The server logs the size of what it received. Matching Request's size shows the early
        // send added nothing.
        EXPECT_EQ(server.Events(),
                  (std::vector<std::string>{"request " + std::to_string(Request.size()) + " bytes", "done"}));
    }
}

// TLS started on a connection that was plain until then, as through a proxy's CONNECT tunnel: the
// origin's certificate is checked for the name given, nothing goes out before the check, and the
// session then behaves as after a TLS connect. StartTls refuses a socket it cannot start on.
TEST(TlsTunnel, StartTlsAfterThePlainProxyExchange)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    TTlsNginx server(certs.Server);
    ASSERT_EQ(server.Error, "");
    TConnectProxy proxy(TConnectProxy::cpTunnel);
    ASSERT_EQ(proxy.Error(), "");

    TWSocket socket;
    // A socket that never connected refuses StartTls by throwing.
    EXPECT_THROW(socket.StartTls(), ESocketException) << "not connected";
    std::vector<std::string> events;
    std::string received;
    int earlySend = 0;
    socket.OnSessionConnected = [&](TCustomWSocket *sender, uint16_t error) {
        events.push_back(TTlsClient::Text("connected", error));
        if (error != 0)
            return;
        // The first connected event is the plain one to the proxy and sends the CONNECT line. The
        // second comes after StartTls, once the origin is verified, and sends the request.
        if (events.size() == 1)
            sender->SendStr("CONNECT 127.0.0.1:" + std::to_string(server.Nginx.TlsPort()) +
                            " HTTP/1.0\r\n\r\n");
        else
            sender->SendStr(Request);
    };
    socket.OnDataAvailable = [&](TCustomWSocket *sender, uint16_t) {
        char buffer[4096];
        const int n = sender->Receive(buffer, sizeof buffer);
        if (n <= 0)
            return;
        received.append(buffer, static_cast<size_t>(n));
        // Only the proxy's reply, complete up to its blank line, starts TLS. After that, events
        // has grown and later data is only collected.
        if (events.size() != 1 || received.find("\r\n\r\n") == std::string::npos)
            return;
        events.push_back("tunnel: " + received.substr(0, received.find("\r\n")));
        received.clear();
        // The first StartTls runs before TlsMode is set and must throw, so "started without
        // TlsMode" is never among the expected events.
        try {
            sender->StartTls();
            events.push_back("started without TlsMode");
        } catch (const ESocketException &) {}
        sender->TlsMode = tlsVerify;
        sender->TlsHostName = "localhost";
        sender->TlsCAFile = certs.CAFile;
        sender->StartTls();
        // Sent right after StartTls, before the TLS handshake has finished; the test expects -1
        // and that nginx never logs these bytes.
        earlySend = sender->SendStr("early bytes");
    };
    socket.OnSessionClosed = [&](TCustomWSocket *, uint16_t error) {
        events.push_back(TTlsClient::Text("closed", error));
    };
    socket.Addr = "127.0.0.1";
    socket.Port = std::to_string(proxy.Port());
    socket.Connect();
    // Four events are expected: the plain connect, the tunnel reply, the connect after TLS, and
    // the close.
    ASSERT_TRUE(WaitFor([&] { return events.size() >= 4; }, 5000)) << socket.TlsErrorText();
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "tunnel: HTTP/1.0 200 Connection established",
                                                "connected", "closed"}));
    EXPECT_EQ(earlySend, -1) << "nothing goes out before the origin is verified";
    EXPECT_EQ(received.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_NE(received.find("hello over TLS\n"), std::string::npos);
    EXPECT_EQ(socket.TlsInfo().Subject, "CN=localhost,O=Brisklet Tests");
    const std::string log = server.Nginx.AccessLog();
    // SNI carries TlsHostName through the tunnel, so nginx logs localhost.
    EXPECT_NE(log.find("sni=localhost"), std::string::npos) << log;
    EXPECT_EQ(log.find("early"), std::string::npos) << log;
    // Once the session has closed, StartTls refuses again.
    EXPECT_THROW(socket.StartTls(), ESocketException) << "closed again";
}

} // namespace

// A later connection to the same server resumes the session the first one was offered (TLS 1.2
// hands it over in the handshake, TLS 1.3 after it): the server skips the full handshake, which is
// how an FTP server tells that a data connection comes from the client of its control connection.
TEST(TlsResume, ALaterConnectionResumesTheSessionOfAnEarlierOne)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    for (const std::string version : {"TLSv1.2", "TLSv1.3"}) {
        SCOPED_TRACE(version);
        // ssl_session_cache gives nginx a shared cache, so it can take a session back on a later
        // connection.
        TTlsNginx server(certs.Server, "ssl_protocols " + version + "; ssl_session_cache shared:resume:1m;");
        ASSERT_EQ(server.Error, "");
        // Each call makes one full request and returns the session the client holds once it has
        // ended. resumed tells whether that connection reused the session passed in.
        const auto fetch = [&](const std::shared_ptr<TTlsSession> &resume, bool &resumed) {
            TTlsClient client(server.Nginx.TlsPort());
            client.Socket.TlsCAFile = certs.CAFile;
            client.Socket.TlsResumeSession = resume;
            client.Connect();
            EXPECT_TRUE(WaitFor([&] { return client.Events.size() >= 2; }, 5000))
                << client.Socket.TlsErrorText();
            EXPECT_EQ(client.Body, "hello over TLS\n");
            resumed = client.Socket.TlsSessionResumed();
            return client.Socket.TlsSession();
        };
        // resumed starts true, so the first fetch must set it to false for the check to pass.
        bool resumed = true;
        const std::shared_ptr<TTlsSession> first = fetch(nullptr, resumed);
        ASSERT_TRUE(first) << "no session offered";
        EXPECT_FALSE(resumed);
        fetch(first, resumed);
        EXPECT_TRUE(resumed);
        // A third connection without a session shows that resuming depends on the session passed
        // in, not on the server having seen this client.
        fetch(nullptr, resumed);
        EXPECT_FALSE(resumed) << "nothing to resume, a full handshake";
    }
}
