// What belongs to an origin (scheme, host, port) goes to that origin only: credentials, cookies,
// the owner's header lines and the referrer, along the relocations of one request, with two
// scripted servers on two ports (the second records what it got) and nginx over TLS.
#include "http/HttpProt.h"

#include <map>

#include <gtest/gtest.h>

#include "HttpEvents.h"
#include "support/Files.h"
#include "support/NginxServer.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"
#include "util/Streams.h"

namespace {

using TStrings = std::vector<std::string>;

// Builds a one-connection script that reads a request head, answers 302 to location, and then
// reads until the client closes; the answer neither announces a length nor closes, so the
// relocation can only be acted on from the header.
TScript RelocatingTo(const std::string &location)
{
    return TScript()
        .ReadUntil("\r\n\r\n")
        .Send("HTTP/1.0 302 Found\r\nLocation: " + location + "\r\n\r\n")
        .ReadToEnd();
}

// Builds a one-connection script that answers 200 with body and then closes; with no
// Content-Length under HTTP/1.0, that close is what ends the document.
TScript Delivering(const std::string &body = "fresh")
{
    return TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\n\r\n" + body).Close();
}

// Credentials kept per origin, as an owner keeps what users typed for each server.
THttpCredentialSource SourceOf(std::map<std::string, THttpCredentials> byOrigin)
{
    return [byOrigin](const THttpOrigin &origin) -> std::optional<THttpCredentials> {
        const auto found = byOrigin.find(origin.Key());
        // An origin missing from the map yields nullopt, which the tests use to offer nothing for
        // that origin.
        return found == byOrigin.end() ? std::nullopt : std::optional(found->second);
    };
}

} // namespace

TEST(HttpOrigin, OriginsAndHostLines)
{
    const struct
    {
        std::string URL;
        std::string Key;
        std::string Host;
    } cases[] = {
        {"http://Example.ORG/x", "http://example.org:80", "Example.ORG"},
        {"HTTPS://example.org/x", "https://example.org:443", "example.org"},
        {"https://example.org:443/x", "https://example.org:443", "example.org"},
        {"http://example.org:0080/x", "http://example.org:80", "example.org"},
        {"http://example.org:8080/x", "http://example.org:8080", "example.org:8080"},
        {"https://u:p@[::1]:8443/x", "https://[::1]:8443", "[::1]:8443"},
        {"example.org/x", "http://example.org:80", "example.org"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OriginOfURL(c.URL).Key(), c.Key) << c.URL;
        // Each URL is also set on an empty target through Relocate, so HostHeaderValue is checked
        // from the same text.
        THttpTarget target;
        Relocate(target, false, c.URL);
        EXPECT_EQ(HostHeaderValue(target), c.Host) << c.URL;
    }
    // Equality follows the key: host case and path don't matter, but another scheme or port is
    // another origin.
    EXPECT_EQ(OriginOfURL("http://a:81/"), OriginOfURL("http://A:81/other"));
    EXPECT_FALSE(OriginOfURL("http://a/") == OriginOfURL("https://a/"));
    EXPECT_FALSE(OriginOfURL("http://a/") == OriginOfURL("http://a:81/"));
}

// HeaderRefusal returns an empty string to accept a line and a reason otherwise. Names that are
// empty or hold a space or colon are refused, as are values with CR/LF, NUL or DEL, and names the
// client writes itself (Host, Content-Length in any case, Transfer-Encoding, Range). Tabs and
// empty values pass.
TEST(HttpOrigin, HeaderLinesAnOwnerMayAndMayNotGive)
{
    const struct
    {
        std::string Name, Value;
        bool Refused;
    } cases[] = {
        {"X-Token", "abc def", false},
        {"Authorization", "Bearer abc", false},
        {"User-Agent", "Tool/1.0\t(x)", false},
        {"X-Empty", "", false},
        {"", "v", true},
        {"X Token", "v", true},
        {"X:Token", "v", true},
        {"X-Token", "a\r\nX-Injected: 1", true},
        {"X-Token", std::string("a\0b", 3), true},
        {"X-Token", "a\x7f", true},
        {"Host", "elsewhere", true},
        {"content-length", "0", true},
        {"Transfer-Encoding", "chunked", true},
        {"Range", "bytes=0-", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(!HeaderRefusal(c.Name, c.Value).empty(), c.Refused) << c.Name << ": " << c.Value;
    // HeaderReach tells how far an owner's line travels along relocations: Authorization in any
    // case and Cookie stay with the first origin, Referer goes to every origin.
    EXPECT_EQ(HeaderReach("authorization"), hrOwnOrigin);
    EXPECT_EQ(HeaderReach("Cookie"), hrOwnOrigin);
    EXPECT_EQ(HeaderReach("Referer"), hrAnyOrigin);
}

// http://A relocates to http://B: each origin gets its own credentials and cookies; the owner's
// Authorization and Cookie lines go to A only, its other lines and the referrer to both.
TEST(HttpOrigin, EachOriginGetsWhatBelongsToIt)
{
    // B is made first so its address is known when A's script is written to relocate there.
    TScriptedServer b({Delivering()});
    TScriptedServer a({RelocatingTo("http://" + b.Address() + "/there")});
    THttpCli client;
    THttpEvents events(client);
    TMemoryStream document;
    client.RcvdStream = &document;
    client.URL = "http://" + a.Address() + "/here";
    client.Reference = "http://pages.test/list";
    // On A, the owner's Authorization line is sent instead of a Basic line from the credential
    // source, although the source has a pair for A.
    client.ExtraHeaders = {{"X-Token", "t1"}, {"Authorization", "Bearer own"}, {"Cookie", "own=1"}};
    client.CredentialSource = SourceOf({{"http://127.0.0.1:" + std::to_string(a.Port()), {"ua", "pa"}},
                                        {"http://127.0.0.1:" + std::to_string(b.Port()), {"ub", "pb"}}});
    TStrings asked;
    // Asked once per request with the full URL; the answer counts the calls, so "jar=1" reaches A
    // and "jar=2" reaches B. On A it is appended after the owner's Cookie with "; ".
    client.CookieSource = [&asked](const std::string &url) {
        asked.push_back(url);
        return "jar=" + std::to_string(asked.size());
    };
    client.GetASync();
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(client.StatusCode(), 200) << client.ReasonPhrase();
    EXPECT_EQ(document.Text(), "fresh");
    // The expected order is fixed: Referer, Host, the merged Cookie, the owner's other lines, and
    // last the owner's Authorization.
    EXPECT_EQ(a.Received(0),
              "GET /here HTTP/1.0\r\nReferer: http://pages.test/list\r\nHost: " + a.Address() +
                  "\r\nCookie: own=1; jar=1\r\nX-Token: t1\r\nAuthorization: Bearer own\r\n\r\n");
    // ub:pb
    EXPECT_EQ(b.Received(0),
              "GET /there HTTP/1.0\r\nReferer: http://pages.test/list\r\nHost: " + b.Address() +
                  "\r\nAuthorization: Basic dWI6cGI=\r\nCookie: jar=2\r\nX-Token: t1\r\n\r\n");
    // Both hops asked the cookie source, A first, each with its own full URL.
    EXPECT_EQ(asked, (TStrings{"http://" + a.Address() + "/here", "http://" + b.Address() + "/there"}));
}

// B, reached by a relocation from A, asks for credentials: the client says which origin asked and
// for which realm, and what is then given for B goes to B alone, while A keeps its own.
TEST(HttpOrigin, A401NamesTheOriginThatAskedAndItsRealm)
{
    // B's first connection challenges with two schemes; the Basic realm holds escaped quotes,
    // which AuthRealm must return unescaped. B's second script serves the retried request.
    TScriptedServer b({TScript()
                           .ReadUntil("\r\n\r\n")
                           .Send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"d\", "
                                 "Basic realm=\"B's \\\"files\\\"\"\r\n\r\n")
                           .Close(),
                       Delivering()});
    TScriptedServer a({RelocatingTo("http://" + b.Address() + "/there")});
    const std::string keyB = "http://127.0.0.1:" + std::to_string(b.Port());
    THttpCli client;
    THttpEvents events(client);
    // User info in the URL is credentials for A's origin only.
    client.URL = "http://ua:pa@" + a.Address() + "/here";
    client.GetASync();
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(client.StatusCode(), 401);
    // After a relocation, Origin() is the origin that answered last, here B, not the one in URL.
    EXPECT_EQ(client.Origin().Key(), keyB);
    EXPECT_EQ(client.AuthRealm(), "B's \"files\"");
    EXPECT_NE(a.Received(0).find("\r\nAuthorization: Basic dWE6cGE=\r\n"), std::string::npos);
    EXPECT_EQ(b.Received(0).find("Authorization"), std::string::npos) << "A's credentials stay with A";

    // A second GetASync starts again at A's URL: A still gets its URL credentials, and B now gets
    // the pair the source holds for B's key.
    client.CredentialSource = SourceOf({{keyB, {"ub", "pb"}}});
    THttpEvents again(client);
    client.GetASync();
    ASSERT_TRUE(again.WaitDone());
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_NE(a.Received(1).find("\r\nAuthorization: Basic dWE6cGE=\r\n"), std::string::npos);
    EXPECT_NE(b.Received(1).find("\r\nAuthorization: Basic dWI6cGI=\r\n"), std::string::npos);
}

// https relocating to http: the plain request carries nothing that was given for the secure one
// (credentials, cookies, header lines, referrer), and the client says that it left TLS.
TEST(HttpOrigin, LeavingTlsTakesNothingAlong)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    TScriptedServer plain({Delivering("plain")});
    TNginxServer nginx;
    nginx.TlsCertificate = certs.Server;
    nginx.TlsKey = certs.Key;
    // nginx relocates the TLS request to the plain scripted server.
    nginx.ServerConfig = "location = /start { return 302 http://" + plain.Address() + "/x; }";
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    const std::string secure = "https://localhost:" + std::to_string(nginx.TlsPort());

    THttpCli client;
    THttpEvents events(client);
    TStrings shown;
    // Exactly one message is expected, and it must name both the leaving of TLS and the new http
    // origin.
    client.OnDisplay = [&shown](THttpCli *, const std::string &text) { shown.push_back(text); };
    TMemoryStream document;
    client.RcvdStream = &document;
    client.TlsCAFile = certs.CAFile;
    client.URL = secure + "/start";
    client.Username = "u";
    client.Password = "p";
    client.Cookie = "session=1";
    client.Reference = "https://pages.test/";
    client.ExtraHeaders = {{"X-Token", "t1"}};
    // The source has a pair only for the TLS origin, so nothing it holds may reach the plain
    // server.
    client.CredentialSource =
        SourceOf({{"https://localhost:" + std::to_string(nginx.TlsPort()), {"s", "s"}}});
    client.CookieSource = [](const std::string &) { return std::string("jar=1"); };
    client.GetASync();
    ASSERT_TRUE(events.WaitDone(20000));
    EXPECT_EQ(client.StatusCode(), 200) << client.ReasonPhrase();
    EXPECT_EQ(document.Text(), "plain");
    // Events prefixed "command " record the lines sent; over TLS, both the owner's line and the
    // merged cookie went out.
    EXPECT_TRUE(events.Has("command X-Token: t1")) << "sent over TLS";
    EXPECT_TRUE(events.Has("command Cookie: session=1; jar=1"));
    // Unlike a plain-to-plain relocation, leaving TLS drops even the Referer and the cookie
    // source's answer, leaving the request line and Host alone.
    EXPECT_EQ(plain.Received(0), "GET /x HTTP/1.0\r\nHost: " + plain.Address() + "\r\n\r\n");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("leaves TLS"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("http://" + plain.Address()), std::string::npos) << shown[0];
}

// A header line that cannot be sent is refused by the starting call, before any connection.
TEST(HttpOrigin, ExtraHeadersThatCannotBeSentAreRefusedAtTheStart)
{
    // The server exists only to give a valid URL; its connection count must stay zero.
    TScriptedServer server({Delivering()});
    const struct
    {
        std::string Name, Value;
        uint16_t Code;
    } cases[] = {
        {"X-Token", "a\r\nX-Injected: 1", httpErrControlChar},
        {"X-Token", std::string("a\0b", 3), httpErrControlChar},
        {"X Token", "v", httpErrBadHeader},
        {"Host", "elsewhere", httpErrBadHeader},
    };
    for (const auto &c : cases) {
        THttpCli client;
        THttpEvents events(client);
        client.URL = "http://" + server.Address() + "/x";
        // A valid line comes before the bad one, so the check must look at every line.
        client.ExtraHeaders = {{"X-Fine", "1"}, {c.Name, c.Value}};
        // The refusal is an EHttpException thrown by GetASync itself, before any event or
        // connection.
        try {
            client.GetASync();
            ADD_FAILURE() << c.Name << " was not refused";
        } catch (const EHttpException &error) {
            EXPECT_EQ(error.ErrorCode, c.Code) << c.Name;
            EXPECT_EQ(error.Message.find('\r'), std::string::npos) << "the message shows no raw line break";
        }
        // The client is back in httpReady with no events fired, so it can be started again.
        EXPECT_EQ(client.State(), httpReady);
        EXPECT_TRUE(events.Events.empty()) << c.Name;
    }
    EXPECT_EQ(server.ConnectionCount(), 0);
}
