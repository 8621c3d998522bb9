/*
 * Tests how Location answers are followed, using scripted servers that serve their scripts one per
 * connection in order, so ConnectionCount and Received(n) show how many requests went out and what
 * the n-th carried. They cover where each Location form leads, directly and through a proxy; which
 * lines and credentials go along; the relocation limit; refusal of other protocols; resending a
 * POST body; and keeping the relocating answer's head and body out of the final response.
 * THttpEvents records client events as strings, so order and counts can be compared.
 */
#include "http/HttpProt.h"

#include <functional>

#include <gtest/gtest.h>

#include "HttpEvents.h"
#include "support/EventLoop.h"
#include "support/ScriptedServer.h"
#include "util/Streams.h"

namespace {

using TStrings = std::vector<std::string>;

// The default status is 302; the limit test passes a 301. The Content-Length of 5 covers exactly
// "stale", and ReadToEnd leaves closing to the client.
TScript Relocating(const std::string &location, const std::string &status = "302 Found")
{
    // The bytes after the header belong to the relocating response and must never show up later.
    return TScript()
        .ReadUntil("\r\n\r\n")
        .Send("HTTP/1.0 " + status + "\r\nLocation: " + location + "\r\nContent-Length: 5\r\n\r\nstale")
        .ReadToEnd();
}

TScript Delivering(const std::string &body = "fresh")
{
    // Closes after the body; with no length, the close ends the document.
    return TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\n\r\n" + body).Close();
}

// "@" in text stands for the server's "127.0.0.1:port", "#" for its port.
std::string Fill(std::string text, const TScriptedServer &server)
{
    for (size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, server.Address());
    for (size_t at; (at = text.find('#')) != std::string::npos;)
        text.replace(at, 1, std::to_string(server.Port()));
    return text;
}

} // namespace

// Where each kind of Location leads, directly and through a proxy (the scripted server being the
// proxy); credentials go along only to the same server.
TEST(HttpRelocation, Targets)
{
    struct Case
    {
        // When set, the scripted server is the proxy, so host names like "h" or "other" are never
        // resolved and the request line carries the full URL.
        bool viaProxy;
        std::string url, location;
        // The second request's header.
        std::string expected;
    };
    const std::string auth = "Authorization: Basic dTpw\r\n";
    const Case cases[] = {
        {false, "http://@/old", "/new/page.html",
         "GET /new/page.html HTTP/1.0\r\nHost: @\r\n" + auth + "\r\n"},
        {false, "http://@/dir/old", "page2.html",
         "GET http://@/page2.html HTTP/1.0\r\nHost: @\r\n" + auth + "\r\n"},
        {false, "http://@/old", "http://@/x", "GET /x HTTP/1.0\r\nHost: @\r\n" + auth + "\r\n"},
        {false, "http://@/old", "http:page3", "GET http://@/page3 HTTP/1.0\r\nHost: @\r\n" + auth + "\r\n"},
        {false, "http://@/old", "http:///y", "GET http://@/y HTTP/1.0\r\nHost: @\r\n" + auth + "\r\n"},
        {false, "http://@/old", "http://localhost:#/x", "GET /x HTTP/1.0\r\nHost: localhost:#\r\n\r\n"},
        {true, "http://h/first", "http://other/x", "GET http://other/x HTTP/1.0\r\nHost: other\r\n\r\n"},
        {true, "http://h/first", "/y", "GET http://h/y HTTP/1.0\r\nHost: h\r\n" + auth + "\r\n"},
        {true, "http://h:8080/first", "z.html",
         "GET http://h:8080/z.html HTTP/1.0\r\nHost: h:8080\r\n" + auth + "\r\n"},
        {true, "http://h:8080/first", "http://h:8081/z",
         "GET http://h:8081/z HTTP/1.0\r\nHost: h:8081\r\n\r\n"},
        // A network-path reference back to the same server keeps the credentials.
        {false, "http://@/old", "//@/same", "GET /same HTTP/1.0\r\nHost: @\r\n" + auth + "\r\n"},
        {true, "http://h/first", "//other:81/x", "GET http://other:81/x HTTP/1.0\r\nHost: other:81\r\n\r\n"},
        {true, "http://h/first", "http://other", "GET http://other/ HTTP/1.0\r\nHost: other\r\n\r\n"},
    };
    for (const Case &c : cases) {
        // Made without scripts so its address can fill the Location before the scripts are set.
        TScriptedServer server({});
        server.SetScripts({Relocating(Fill(c.location, server)), Delivering()});
        const std::string name = (c.viaProxy ? "proxy, " : "direct, ") + c.location;
        THttpCli client;
        THttpEvents events(client);
        TMemoryStream document;
        client.RcvdStream = &document;
        client.Username = "u";
        client.Password = "p";
        if (c.viaProxy)
            client.Proxy = server.Address();
        client.URL = Fill(c.url, server);
        client.GetASync();
        ASSERT_TRUE(events.WaitDone()) << name;
        // Two connections: the relocating connection is not reused for the target.
        EXPECT_EQ(server.ConnectionCount(), 2) << name;
        EXPECT_EQ(server.Received(1), Fill(c.expected, server)) << name;
        EXPECT_EQ(document.Text(), "fresh") << name;
        EXPECT_EQ(client.StatusCode(), 200) << name;
        // One relocation, then the document; nothing ends in between.
        EXPECT_EQ(events.Only("location").size(), 1u) << name;
        // Only the target's "fresh" is delivered; the relocating answer's "stale" never shows as
        // document data.
        EXPECT_EQ(events.Only("doc"), (TStrings{"doc begin", "doc data 5", "doc end"})) << name;
        EXPECT_EQ(events.DoneCount, 1) << name;
        EXPECT_EQ(events.Only("header begin").size(), 3u) << name;
        // RcvdHeader keeps the relocating answer's three lines (status, Location, Content-Length)
        // and then the target's status line: 3 + 1 = 4.
        EXPECT_EQ(client.RcvdHeader().size(), 4u) << name;
    }
}

// A Location that names a server ("//host:port/x", or an http URL without a path) leads to that
// server and not to a path on the one that answered; the credentials stay behind.
TEST(HttpRelocation, NamedServerIsReached)
{
    struct Case
    {
        std::string location; // "%" stands for the second server's port
        std::string expected; // the request the second server receives
    };
    const Case cases[] = {
        {"//127.0.0.1:%/x", "GET /x HTTP/1.0\r\nHost: 127.0.0.1:%\r\n\r\n"},
        {"//localhost:%", "GET / HTTP/1.0\r\nHost: localhost:%\r\n\r\n"},
        {"//u2:p2@127.0.0.1:%/y?q=/z", "GET /y?q=/z HTTP/1.0\r\nHost: 127.0.0.1:%\r\n\r\n"},
        {"http://127.0.0.1:%", "GET / HTTP/1.0\r\nHost: 127.0.0.1:%\r\n\r\n"},
    };
    for (const Case &c : cases) {
        TScriptedServer second({Delivering()});
        std::string location = c.location;
        // Each case holds exactly one '%', so replacing the first one is enough.
        location.replace(location.find('%'), 1, std::to_string(second.Port()));
        std::string expected = c.expected;
        expected.replace(expected.find('%'), 1, std::to_string(second.Port()));
        // The first server's second script must never run; its connection count of 1 checks that.
        TScriptedServer first({Relocating(location), Delivering("wrong")});
        THttpCli client;
        THttpEvents events(client);
        TMemoryStream document;
        client.RcvdStream = &document;
        client.Username = "u";
        client.Password = "p";
        client.URL = "http://" + first.Address() + "/old";
        client.GetASync();
        ASSERT_TRUE(events.WaitDone()) << location;
        EXPECT_EQ(first.ConnectionCount(), 1) << location;
        EXPECT_EQ(second.ConnectionCount(), 1) << location;
        // User info in the Location is not sent, and "/z" inside the query does not start a path.
        EXPECT_EQ(second.Received(0), expected) << location;
        EXPECT_EQ(document.Text(), "fresh") << location;
        EXPECT_EQ(client.StatusCode(), 200) << location;
    }
}

// A relocation chain is followed up to its limit; one more relocation ends the request.
TEST(HttpRelocation, AtMostTwentyRelocations)
{
    // Runs the chain at exactly the limit and at one over.
    for (int relocations : {HttpMaxRelocations, HttpMaxRelocations + 1}) {
        std::vector<TScript> scripts(static_cast<size_t>(relocations),
                                     Relocating("/again", "301 Moved Permanently"));
        scripts.push_back(Delivering());
        TScriptedServer server(scripts);
        THttpCli client;
        THttpEvents events(client);
        client.URL = "http://" + server.Address() + "/start";
        client.GetASync();
        ASSERT_TRUE(events.WaitDone(20000)) << relocations;
        // At 20 relocations, 21 connections end in 200; at 21, the 21st relocation is received but
        // not followed, so there are 21 connections, a 404 and no document events.
        if (relocations == HttpMaxRelocations) {
            EXPECT_EQ(client.StatusCode(), 200);
            EXPECT_EQ(server.ConnectionCount(), relocations + 1);
        } else {
            EXPECT_EQ(client.StatusCode(), 404);
            EXPECT_EQ(client.ReasonPhrase(), "too many relocations (more than 20)");
            EXPECT_EQ(server.ConnectionCount(), relocations);
            EXPECT_EQ(events.Only("doc"), TStrings{});
        }
        EXPECT_EQ(events.DoneCount, 1);
    }
}

// A Location of another protocol is not fetched as plain HTTP, directly or through a proxy.
TEST(HttpRelocation, OtherProtocolsAreNotFollowed)
{
    // Fill leaves "mailto:someone" unchanged, since it holds no '@' or '#'.
    for (const std::string location : {"ftp://@/pub/file.zip", "mailto:someone", "gopher://@/1"}) {
        for (bool viaProxy : {false, true}) {
            TScriptedServer server({});
            server.SetScripts({Relocating(Fill(location, server)), Delivering()});
            THttpCli client;
            THttpEvents events(client);
            client.URL = "http://" + server.Address() + "/start";
            if (viaProxy)
                client.Proxy = server.Address();
            client.GetASync();
            ASSERT_TRUE(events.WaitDone()) << location;
            // Refused with 404 and the Location in the reason, before any location event, even
            // through a proxy.
            EXPECT_EQ(client.StatusCode(), 404) << location;
            EXPECT_EQ(client.ReasonPhrase(), "unsupported relocation to " + Fill(location, server));
            EXPECT_EQ(server.ConnectionCount(), 1) << location;
            EXPECT_EQ(events.Only("doc"), TStrings{}) << location;
            EXPECT_EQ(events.Only("location"), TStrings{}) << location;
        }
    }
}

// A relocated POST sends its method, length and the same body again.
TEST(HttpRelocation, PostSendsItsBodyAgain)
{
    // Each script reads the head and then exactly 4 body bytes before answering, so the second
    // request must carry the body again.
    TScriptedServer server(
        {TScript()
             .ReadUntil("\r\n\r\n")
             .ReadCount(4)
             .Send("HTTP/1.0 307 Temporary Redirect\r\nLocation: /b\r\n\r\n")
             .ReadToEnd(),
         TScript().ReadUntil("\r\n\r\n").ReadCount(4).Send("HTTP/1.0 200 OK\r\n\r\ndone").Close()});
    THttpCli client;
    THttpEvents events(client);
    TMemoryStream body;
    // The stream is left at position 3, so only "BODY" is sent (Content-Length 4), and the
    // relocated request sends from that same position again.
    body.Write("xxxBODY", 7);
    body.SetPosition(3);
    client.URL = "http://" + server.Address() + "/a";
    client.SendStream = &body;
    client.PostASync();
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(client.StatusCode(), 200);
    const std::string header =
        " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nHost: " + server.Address() +
        "\r\nContent-Length: 4\r\n\r\nBODY";
    EXPECT_EQ(server.Received(0), "POST /a" + header);
    EXPECT_EQ(server.Received(1), "POST /b" + header);
    // Still 4 after two sends, not 8.
    EXPECT_EQ(client.SentCount(), 4);
}

// The relocating answer's length, type and challenges are its own: the target's document, which
// announces no length, arrives whole and is judged by the target's head alone.
TEST(HttpRelocation, ARelocationStartsANewResponse)
{
    const std::string body(500, 'x');
    // The first answer claims 1000 bytes, text/html and a challenge, but sends no body; none of
    // this may carry over to the target's answer.
    TScriptedServer server({TScript()
                                .ReadUntil("\r\n\r\n")
                                .Send("HTTP/1.0 302 Found\r\nLocation: /target\r\nContent-Type: text/html\r\n"
                                      "Content-Length: 1000\r\nWWW-Authenticate: Basic realm=\"old\"\r\n\r\n")
                                .ReadToEnd(),
                            TScript()
                                .ReadUntil("\r\n\r\n")
                                .Send("HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\n\r\n" + body)
                                .Close()});
    THttpCli client;
    THttpEvents events(client);
    TMemoryStream document;
    client.RcvdStream = &document;
    client.URL = "http://" + server.Address() + "/start";
    client.GetASync();
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ReasonPhrase(), "OK");
    // The target announces no length, so this is 0; a carried-over 1000 would make the 500-byte
    // body look short.
    EXPECT_EQ(client.ContentLength(), 0);
    EXPECT_EQ(client.ContentType(), "application/zip");
    EXPECT_EQ(client.AuthenticateList(), TStrings{});
    EXPECT_EQ(document.Text(), body);
    EXPECT_TRUE(events.Has("doc end"));
    EXPECT_TRUE(client.DocComplete());
    // The request ends without error, so the close that ends the target's body counts as a whole
    // document.
    EXPECT_EQ(events.DoneError, 0);
}
