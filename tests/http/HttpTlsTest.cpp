// https in the HTTP client: requests over TLS to nginx with the test certificates, the end of a
// document without a length, relocations between http and https, and CONNECT tunnels through a
// scripted proxy.
#include "http/HttpProt.h"

#include <sstream>

#include <gtest/gtest.h>

#include "HttpEvents.h"
#include "net/WSocket.h"
#include "support/ConnectProxy.h"
#include "support/Files.h"
#include "support/NginxServer.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"
#include "support/TlsScriptServer.h"
#include "util/Streams.h"

namespace {

using TStrings = std::vector<std::string>;

const std::string Body = "the document over TLS\n";

// nginx serving Body as /doc.txt over TLS with one of the test certificates.
struct TTlsNginx
{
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
        WriteFile(Nginx.Root() + "/doc.txt", Body);
        if (!Nginx.Start())
            Error = Nginx.Error();
    }
    std::string URL(const std::string &host, const std::string &path = "/doc.txt") const
    {
        return "https://" + host + ":" + std::to_string(Nginx.TlsPort()) + path;
    }
    TNginxServer Nginx;
    std::string Error;
};

// A client whose document goes into memory and whose events are recorded.
struct TFetch
{
    TFetch() { Client.RcvdStream = &Document; }
    bool Run(const std::string &url)
    {
        Client.URL = url;
        Client.GetASync();
        return Events.WaitDone(20000);
    }
    THttpCli Client;
    THttpEvents Events{Client};
    TMemoryStream Document;
};

} // namespace

// The document comes over TLS once the certificate is trusted and issued for the URL's host; SNI
// names the host when it is a name. An untrusted certificate ends the request before anything is
// sent, with the socket's reason and its error word; without the check it is reached.
TEST(HttpTls, RequestsGoOutOnlyToAVerifiedServer)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    TTlsNginx server(certs.Server);
    ASSERT_EQ(server.Error, "");
    const struct
    {
        const char *Host;
        bool TrustCA;
        bool Verify;
        // StatusCode and ReasonPhrase as "code reason".
        std::string Outcome;
        const char *Sni;
    } cases[] = {
        {"localhost", true, true, "200 OK", "sni=localhost"},
        {"127.0.0.1", true, true, "200 OK", "sni=-"},
        {"localhost", false, true, "404 certificate is not trusted (self-signed or unknown issuer)", nullptr},
        {"localhost", false, false, "200 OK", "sni=localhost"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Host) + (c.TrustCA ? ", CA file" : "") + (c.Verify ? "" : ", no check"));
        const std::string before = server.Nginx.AccessLog();
        TFetch fetch;
        if (c.TrustCA)
            fetch.Client.TlsCAFile = certs.CAFile;
        fetch.Client.TlsVerify = c.Verify;
        ASSERT_TRUE(fetch.Run(server.URL(c.Host)));
        EXPECT_EQ(std::to_string(fetch.Client.StatusCode()) + " " + fetch.Client.ReasonPhrase(), c.Outcome);
        const std::string log = server.Nginx.AccessLog().substr(before.size());
        if (c.Sni) {
            EXPECT_EQ(fetch.Document.Text(), Body);
            EXPECT_TRUE(fetch.Client.DocComplete());
            EXPECT_EQ(fetch.Events.DoneError, 0);
            // Once per connection, before the request (nginx offers TLS 1.2 unless told otherwise).
            EXPECT_EQ(fetch.Events.Only("tls"), TStrings{"tls TLSv1.2"});
            EXPECT_EQ(fetch.Events.Only("command").front(), "command GET /doc.txt HTTP/1.0");
            EXPECT_TRUE(fetch.Events.Has("command Host: " + std::string(c.Host) + ":" +
                                         std::to_string(server.Nginx.TlsPort())))
                << "the port, not the scheme's own";
            EXPECT_EQ(fetch.Client.TlsInfo().Issuer, "CN=Brisklet Test CA,O=Brisklet Tests");
            EXPECT_NE(log.find("\"GET /doc.txt HTTP/1.0\" 200"), std::string::npos) << log;
            EXPECT_NE(log.find(c.Sni), std::string::npos) << log;
        } else {
            EXPECT_EQ(fetch.Events.DoneError, WSAETLSFAILED);
            EXPECT_EQ(fetch.Events.Only("command"), TStrings{}) << "nothing is sent to an unverified server";
            EXPECT_EQ(fetch.Events.Only("tls"), TStrings{});
            EXPECT_EQ(fetch.Events.Only("doc"), TStrings{});
            EXPECT_EQ(log, "");
        }
    }
}

// Only TLS's close_notify ends a document that announced no length: a TCP close alone may have cut
// it. With a length, the bytes decide as for plain TCP.
TEST(HttpTls, EndOfTheStreamAndTheDocument)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    const std::string body(70000, 'x');
    const struct
    {
        TTlsScriptServer::TMode Mode;
        std::string Head;
        std::string Outcome;
    } cases[] = {
        {TTlsScriptServer::tsNotify, "HTTP/1.0 200 OK\r\n\r\n", "200 OK"},
        {TTlsScriptServer::tsDrop, "HTTP/1.0 200 OK\r\n\r\n",
         "404 connection closed without TLS close_notify; the document may be cut short"},
        {TTlsScriptServer::tsDrop, "HTTP/1.0 200 OK\r\nContent-Length: 70000\r\n\r\n", "200 OK"},
        {TTlsScriptServer::tsDrop, "HTTP/1.0 200 OK\r\nContent-Length: 80000\r\n\r\n",
         "404 connection closed after 70000 of 80000 bytes of the document"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Head + (c.Mode == TTlsScriptServer::tsNotify ? "close_notify" : "dropped"));
        TTlsScriptServer server(c.Mode, certs.Server, certs.Key, c.Head + body);
        ASSERT_EQ(server.Error(), "");
        TFetch fetch;
        fetch.Client.TlsCAFile = certs.CAFile;
        ASSERT_TRUE(fetch.Run("https://localhost:" + std::to_string(server.Port()) + "/doc"));
        EXPECT_EQ(std::to_string(fetch.Client.StatusCode()) + " " + fetch.Client.ReasonPhrase(), c.Outcome);
        const bool whole = c.Outcome == "200 OK";
        EXPECT_EQ(fetch.Client.DocComplete(), whole);
        EXPECT_EQ(fetch.Events.Only("doc end").size(), whole ? 1u : 0u) << "a cut document does not end";
        EXPECT_EQ(fetch.Client.RcvdCount(), 70000);
    }
}

// http leads to https, and https back to http as other tools follow it; credentials never go
// along to another scheme.
TEST(HttpTls, RelocationsBetweenHttpAndHttps)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    TScriptedServer plain({});
    TTlsNginx server(certs.Server, "location = /to-plain { return 302 http://" + plain.Address() + "/x; }");
    ASSERT_EQ(server.Error, "");
    const auto relocating = [](const std::string &location) {
        return TScript()
            .ReadUntil("\r\n\r\n")
            .Send("HTTP/1.0 302 Found\r\nLocation: " + location + "\r\n\r\n")
            .ReadToEnd();
    };
    const auto delivering = TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\n\r\nplain").Close();

    {
        SCOPED_TRACE("http to https");
        plain.SetScripts({relocating(server.URL("localhost"))});
        TFetch fetch;
        fetch.Client.TlsCAFile = certs.CAFile;
        fetch.Client.Username = "u";
        fetch.Client.Password = "p";
        ASSERT_TRUE(fetch.Run("http://" + plain.Address() + "/start"));
        EXPECT_EQ(fetch.Client.StatusCode(), 200) << fetch.Client.ReasonPhrase();
        EXPECT_EQ(fetch.Document.Text(), Body);
        EXPECT_TRUE(fetch.Events.Has("command Authorization: Basic dTpw")) << "sent to the first server";
        EXPECT_EQ(fetch.Events.Only("command Authorization").size(), 1u) << "and to no other";
        EXPECT_EQ(fetch.Events.Only("tls").size(), 1u);
    }
    {
        SCOPED_TRACE("https to http");
        plain.SetScripts({delivering});
        TFetch fetch;
        fetch.Client.TlsCAFile = certs.CAFile;
        fetch.Client.Username = "u";
        fetch.Client.Password = "p";
        ASSERT_TRUE(fetch.Run(server.URL("localhost", "/to-plain")));
        EXPECT_EQ(fetch.Client.StatusCode(), 200) << fetch.Client.ReasonPhrase();
        EXPECT_EQ(fetch.Document.Text(), "plain");
        EXPECT_EQ(plain.Received(plain.ConnectionCount() - 1),
                  "GET /x HTTP/1.0\r\nHost: " + plain.Address() + "\r\n\r\n")
            << "no credentials in the clear";
        EXPECT_TRUE(fetch.Client.Username.empty());
    }
}

// An https URL through the proxy: CONNECT names the origin's host and port (with the proxy's
// credentials, and nothing of the request), then TLS runs end to end with the origin, whose
// certificate is checked for the URL's host. A refused or unanswered CONNECT ends the request
// with a reason and no document.
TEST(HttpTls, ThroughTheProxysTunnel)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    TTlsNginx good(certs.Server);
    ASSERT_EQ(good.Error, "");
    TTlsNginx otherName(certs.OtherName);
    ASSERT_EQ(otherName.Error, "");
    const struct
    {
        const char *Name;
        TConnectProxy::TMode Mode;
        const TTlsNginx *Server;
        // "code reason"; "%" stands for the origin's "localhost:port".
        std::string Outcome;
    } cases[] = {
        {"tunnel", TConnectProxy::cpTunnel, &good, "200 OK"},
        {"origin's name checked", TConnectProxy::cpTunnel, &otherName,
         "404 certificate is for other.example, not localhost"},
        {"407", TConnectProxy::cpAuth, &good,
         "407 proxy refused the tunnel to %: Proxy Authentication Required"},
        {"refused", TConnectProxy::cpRefuse, &good, "403 proxy refused the tunnel to %: Forbidden"},
        {"closed", TConnectProxy::cpClose, &good,
         "404 the proxy closed the connection without opening the tunnel"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TConnectProxy proxy(c.Mode);
        ASSERT_EQ(proxy.Error(), "");
        const std::string authority = "localhost:" + std::to_string(c.Server->Nginx.TlsPort());
        std::string outcome = c.Outcome;
        if (const size_t at = outcome.find('%'); at != std::string::npos)
            outcome.replace(at, 1, authority);
        TFetch fetch;
        fetch.Client.TlsCAFile = certs.CAFile;
        fetch.Client.Proxy = "127.0.0.1:" + std::to_string(proxy.Port());
        fetch.Client.ProxyUsername = "pu";
        fetch.Client.ProxyPassword = "pp";
        fetch.Client.Username = "u";
        fetch.Client.Password = "p";
        ASSERT_TRUE(fetch.Run(c.Server->URL("localhost")));
        EXPECT_EQ(std::to_string(fetch.Client.StatusCode()) + " " + fetch.Client.ReasonPhrase(), outcome);
        EXPECT_EQ(proxy.Heads(), TStrings{"CONNECT " + authority + " HTTP/1.0 | Host: " + authority +
                                          " | Proxy-Authorization: Basic cHU6cHA="})
            << "the proxy learns the host and port, never the request";
        EXPECT_TRUE(fetch.Events.Has("state httpWaitingTunnel"));
        if (c.Outcome == "200 OK") {
            EXPECT_EQ(fetch.Document.Text(), Body);
            EXPECT_EQ(fetch.Events.Only("tls"), TStrings{"tls TLSv1.2"});
            // Inside the tunnel the request is the origin's: its path, its credentials, never the
            // proxy's.
            const TStrings commands = fetch.Events.Only("command");
            EXPECT_NE(std::find(commands.begin(), commands.end(), "command GET /doc.txt HTTP/1.0"),
                      commands.end());
            EXPECT_EQ(fetch.Events.Only("command Proxy-Authorization").size(), 1u) << "only on CONNECT";
            const std::string log = good.Nginx.AccessLog();
            EXPECT_NE(log.find("\"GET /doc.txt HTTP/1.0\" 200"), std::string::npos) << log;
            EXPECT_NE(log.find("sni=localhost"), std::string::npos) << log;
        } else {
            EXPECT_EQ(fetch.Events.Only("doc"), TStrings{});
            EXPECT_EQ(fetch.Events.Only("command GET"), TStrings{});
        }
    }

    // A port that is no number never reaches a CONNECT line.
    TConnectProxy proxy(TConnectProxy::cpTunnel);
    ASSERT_EQ(proxy.Error(), "");
    TFetch fetch;
    fetch.Client.Proxy = "127.0.0.1:" + std::to_string(proxy.Port());
    ASSERT_TRUE(fetch.Run("https://localhost:443x/doc.txt"));
    EXPECT_EQ(std::to_string(fetch.Client.StatusCode()) + " " + fetch.Client.ReasonPhrase(),
              "404 bad port for the proxy's tunnel: 443x");
    EXPECT_EQ(fetch.Events.Only("command"), TStrings{});
    EXPECT_EQ(proxy.Heads(), TStrings{});
}

namespace {

// The connection serial of each request in nginx's access log, in order.
std::vector<std::string> ConnectionsOf(const std::string &log)
{
    std::vector<std::string> connections;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        connections.push_back(line.substr(line.rfind("conn=") + 5));
    return connections;
}

// One GET of url on the client's kept or new connection; the document, or the outcome when it
// failed, and the TLS handshakes it made.
std::string KeptFetch(THttpCli &client, const std::string &url, TStrings &handshakes)
{
    THttpEvents events(client);
    TMemoryStream document;
    client.RcvdStream = &document;
    client.URL = url;
    client.GetASync();
    EXPECT_TRUE(events.WaitDone(20000)) << url;
    client.RcvdStream = nullptr;
    const TStrings tls = events.Only("tls");
    handshakes.insert(handshakes.end(), tls.begin(), tls.end());
    if (client.StatusCode() != 200)
        return std::to_string(client.StatusCode()) + " " + client.ReasonPhrase();
    return document.Text();
}

} // namespace

// Requests to one https server go over one kept connection, without a handshake each; a connection
// made without the certificate check, or against other certificates, never carries a request that
// asks for them.
TEST(HttpTls, AKeptConnectionServesOnlyRequestsThatTrustAsItWasChecked)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    TTlsNginx server(certs.Server);
    ASSERT_EQ(server.Error, "");
    const std::string url = server.URL("localhost");
    THttpCli client;
    client.KeepConnection = true;
    TStrings handshakes;

    client.TlsVerify = false;
    EXPECT_EQ(KeptFetch(client, url, handshakes), Body);
    EXPECT_TRUE(client.ConnectionKept());
    EXPECT_EQ(KeptFetch(client, url, handshakes), Body);
    EXPECT_EQ(handshakes.size(), 1u) << "the second request went over the kept connection";

    // Checked now, and the test CA is not trusted: a new connection, which the check refuses.
    client.TlsVerify = true;
    EXPECT_EQ(KeptFetch(client, url, handshakes),
              "404 certificate is not trusted (self-signed or unknown issuer)");
    EXPECT_EQ(handshakes.size(), 1u);

    client.TlsCAFile = certs.CAFile;
    EXPECT_EQ(KeptFetch(client, url, handshakes), Body);
    EXPECT_EQ(KeptFetch(client, url, handshakes), Body);
    EXPECT_EQ(handshakes.size(), 2u);
    client.CloseConnection();

    const std::vector<std::string> connections = ConnectionsOf(server.Nginx.AccessLog());
    ASSERT_EQ(connections.size(), 4u) << server.Nginx.AccessLog();
    EXPECT_EQ(connections[0], connections[1]);
    EXPECT_NE(connections[1], connections[2]);
    EXPECT_EQ(connections[2], connections[3]);
}
