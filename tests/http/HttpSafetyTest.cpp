#include "http/HttpProt.h"

#include <functional>

#include <gtest/gtest.h>

#include "HttpEvents.h"
#include "net/WSocket.h"
#include "support/EventLoop.h"
#include "support/ScriptedServer.h"
#include "util/Streams.h"

namespace {

using TStrings = std::vector<std::string>;

std::string Repeated(const std::string &text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

TScript Answer(const std::string &response)
{
    return TScript().ReadUntil("\r\n\r\n").Send(response).Close();
}

} // namespace

// An empty host raises the socket's exception from the starting call; no request has started, so
// nothing follows and the next request works without an Abort.
TEST(HttpSafety, EmptyHostLeavesTheComponentReady)
{
    TScriptedServer server({Answer("HTTP/1.0 200 OK\r\n\r\nok")});
    THttpCli client;
    THttpEvents events(client);
    client.URL = "/just/a/path";
    EXPECT_THROW(client.GetASync(), ESocketException);
    EXPECT_EQ(client.State(), httpReady);
    RunEventLoopFor(30);
    EXPECT_EQ(events.DoneCount, 0);
    EXPECT_EQ(events.Events.back(), "state httpReady");

    client.URL = "http://" + server.Address() + "/";
    client.GetASync();
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(events.DoneCount, 1);
}

// A port the socket cannot use ends the request as a failing connect, from the event loop.
TEST(HttpSafety, BadPortTextEndsTheRequestLikeAFailedConnect)
{
    for (bool viaProxy : {false, true}) {
        THttpCli client;
        THttpEvents events(client);
        client.URL = "http://127.0.0.1:notaport/x";
        if (viaProxy) {
            client.URL = "http://h/x";
            client.Proxy = "127.0.0.1";
            client.ProxyPort = "no-such-service";
        }
        client.GetASync();
        EXPECT_EQ(events.DoneCount, 0);
        ASSERT_TRUE(events.WaitDone());
        EXPECT_EQ(client.StatusCode(), 404);
        EXPECT_EQ(client.ReasonPhrase(), "can't connect: " + WSocketErrorDesc(WSAEINVAL) + " (Error #10022)");
        EXPECT_EQ(events.DoneError, WSAEINVAL);
        EXPECT_EQ(client.State(), httpReady);
    }
}

// Texts that go into the request must not carry line ends or other control characters: they are
// refused before anything happens.
TEST(HttpSafety, ControlCharactersAreRefusedAtTheStart)
{
    const std::vector<std::pair<std::string, std::function<void(THttpCli &)>>> cases = {
        {"URL", [](THttpCli &c) { c.URL += " HTTP/1.0\r\nX-Injected: 1\r\n"; }},
        {"URL", [](THttpCli &c) { c.URL += "\t"; }},
        {"Sender", [](THttpCli &c) { c.Sender = "a\nb"; }},
        {"Agent", [](THttpCli &c) { c.Agent = "a\rb"; }},
        {"Reference", [](THttpCli &c) { c.Reference = std::string("a\0b", 3); }},
        {"Cookie", [](THttpCli &c) { c.Cookie = "a=1\r\nSet: 2"; }},
        {"Username", [](THttpCli &c) { c.Username = "u\n"; }},
        {"Password", [](THttpCli &c) { c.Password = "\x7f"; }},
        {"ProxyUsername", [](THttpCli &c) { c.ProxyUsername = "\x1b"; }},
        {"ContentTypePost", [](THttpCli &c) { c.ContentTypePost = "text/plain\r\n"; }},
        {"IfRange", [](THttpCli &c) { c.IfRange = "\"v1\"\r\nX-Injected: 1"; }},
    };
    TScriptedServer server({Answer("HTTP/1.0 200 OK\r\n\r\n")});
    for (const auto &[name, spoil] : cases) {
        THttpCli client;
        THttpEvents events(client);
        client.URL = "http://" + server.Address() + "/x";
        spoil(client);
        try {
            client.GetASync();
            FAIL() << name << " was accepted";
        } catch (const EHttpException &error) {
            EXPECT_EQ(error.ErrorCode, httpErrControlChar) << name;
            EXPECT_EQ(error.Message, "HTTP component refuses a control character in " + name);
        }
        EXPECT_EQ(client.State(), httpReady) << name;
        EXPECT_EQ(events.Events, TStrings{}) << name;
    }
    RunEventLoopFor(30);
    EXPECT_EQ(server.ConnectionCount(), 0);
}

// A header line must fit in the header buffer with its line end; a longer one ends the request
// without anything being read past the buffer.
TEST(HttpSafety, HeaderLineTooLong)
{
    const int longest = HttpHeaderBufferSize - 3; // the line, CR and LF fill the 8191 bytes
    for (int length : {longest, longest + 1}) {
        const std::string line = "X-Long: " + std::string(static_cast<size_t>(length) - 8, 'a');
        TScriptedServer server({Answer("HTTP/1.0 200 OK\r\n" + line + "\r\n\r\nbody")});
        THttpCli client;
        THttpEvents events(client);
        TMemoryStream document;
        client.RcvdStream = &document;
        client.URL = "http://" + server.Address() + "/";
        client.GetASync();
        ASSERT_TRUE(events.WaitDone()) << length;
        if (length == longest) {
            EXPECT_EQ(client.StatusCode(), 200);
            EXPECT_EQ(client.RcvdHeader().back(), line);
            EXPECT_EQ(document.Text(), "body");
        } else {
            EXPECT_EQ(client.StatusCode(), 404);
            EXPECT_EQ(client.ReasonPhrase(), "response header line too long (more than 8189 bytes)");
            EXPECT_EQ(events.Only("doc"), TStrings{});
            EXPECT_EQ(client.RcvdHeader(), TStrings{"HTTP/1.0 200 OK"});
        }
    }
}

// Heads a server should not send: a bad status ends the request, a bad length counts as absent,
// interim answers are passed over and a head without end is given up; nothing escapes into the
// event loop.
TEST(HttpSafety, BadStatusCodeAndContentLength)
{
    struct Case
    {
        std::string response;
        int status;
        std::string reason;
        int64_t length;
        std::string document;
    };
    const Case cases[] = {
        {"HTTP/1.0 2x0 OK\r\n\r\nbody", 404, "bad status line from the server: HTTP/1.0 2x0 OK", 0, ""},
        {"HTTP/1.1 20\r\n\r\nbody", 404, "bad status line from the server: HTTP/1.1 20", 0, ""},
        {"HTTP/1.0 200 OK\r\nContent-Length: lots\r\n\r\nbody", 200, "OK", 0, "body"},
        {"HTTP/1.0 200 OK\r\nContent-Length: -4\r\n\r\nbody", 200, "OK", 0, "body"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nbody", 200, "OK", 0, "body"},
        // Interim answers come before the real one and are not part of the document.
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\n"
         "Content-Length: 4\r\n\r\nbody",
         200, "OK", 4, "body"},
        // Header lines without end: the head is given up once it passes its limit.
        {"HTTP/1.0 200 OK\r\n" + Repeated("X-Fill: 12345\r\n", 20000) + "\r\nbody", 404,
         "response head too large (more than 262144 bytes)", 0, ""},
    };
    for (const Case &c : cases) {
        TScriptedServer server({Answer(c.response)});
        THttpCli client;
        THttpEvents events(client);
        TMemoryStream document;
        client.RcvdStream = &document;
        client.URL = "http://" + server.Address() + "/";
        client.GetASync();
        ASSERT_TRUE(events.WaitDone()) << c.response;
        EXPECT_EQ(client.StatusCode(), c.status) << c.response;
        EXPECT_EQ(client.ReasonPhrase(), c.reason) << c.response;
        EXPECT_EQ(client.ContentLength(), c.length) << c.response;
        EXPECT_EQ(document.Text(), c.document) << c.response;
        EXPECT_EQ(events.DoneCount, 1) << c.response;
    }
}

// A document that could not be stored, or that the connection cut short, must not end as if it
// had arrived: no OnDocEnd, 404 and a reason.
TEST(HttpSafety, DocumentsThatDidNotArriveWhole)
{
    struct Case
    {
        const char *name;
        TScript script;
        bool fullDisk;
        std::string reason;
        int64_t length;
    };
    const Case cases[] = {
        {"full disk", Answer("HTTP/1.0 200 OK\r\n\r\nsome bytes"), true, "can't write the document: ", 0},
        {"short by Content-Length", Answer("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabcd"), false,
         "connection closed after 4 of 10 bytes of the document", 10},
        {"over 4 GiB announced", Answer("HTTP/1.0 200 OK\r\nContent-Length: 5000000000\r\n\r\nabcd"), false,
         "connection closed after 4 of 5000000000 bytes of the document", 5000000000},
        {"reset", TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\n\r\nabcd").Pause(50).Reset(),
         false, "connection lost during the document: " + WSocketErrorDesc(WSAECONNRESET) + " (Error #10054)",
         0},
    };
    for (const Case &c : cases) {
        TScriptedServer server({c.script});
        THttpCli client;
        THttpEvents events(client);
        std::unique_ptr<TFileStream> disk;
        if (c.fullDisk) {
            disk = std::make_unique<TFileStream>("/dev/full", fmOpenWrite);
            client.RcvdStream = disk.get();
        }
        client.URL = "http://" + server.Address() + "/";
        client.GetASync();
        ASSERT_TRUE(events.WaitDone()) << c.name;
        EXPECT_EQ(client.StatusCode(), 404) << c.name;
        EXPECT_EQ(client.ReasonPhrase().substr(0, c.reason.size()), c.reason) << c.name;
        EXPECT_EQ(client.ContentLength(), c.length) << c.name;
        EXPECT_FALSE(events.Has("doc end")) << c.name;
        EXPECT_TRUE(events.Has("doc begin")) << c.name;
    }
}

// A document is whole once every announced byte is in, whatever happens to the connection then;
// without an announced length it ends at the server's orderly close; a head that never ended is
// no document.
TEST(HttpSafety, WholeDocumentsAreComplete)
{
    struct Case
    {
        const char *name;
        TScript script;
        bool complete;
        int status;
        std::string document;
    };
    const Case cases[] = {
        {"every announced byte, then a reset",
         TScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nabcd")
             .Pause(50)
             .Reset(),
         true, 200, "abcd"},
        {"announced empty", Answer("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"), true, 200, ""},
        {"announced empty, then a reset",
         TScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")
             .Pause(50)
             .Reset(),
         true, 200, ""},
        {"no length, closed after the head", Answer("HTTP/1.0 200 OK\r\n\r\n"), true, 200, ""},
        {"no length, closed after the body", Answer("HTTP/1.0 200 OK\r\n\r\nabcd"), true, 200, "abcd"},
        {"closed inside the head", Answer("HTTP/1.0 200 OK\r\nContent-"), false, HttpLocalFailure, ""},
        {"short of its length", Answer("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nabcd"), false,
         HttpLocalFailure, "abcd"},
        {"an error page", Answer("HTTP/1.0 500 Oops\r\n\r\n"), false, 500, ""},
    };
    for (const Case &c : cases) {
        TScriptedServer server({c.script});
        THttpCli client;
        THttpEvents events(client);
        TMemoryStream document;
        client.RcvdStream = &document;
        client.URL = "http://" + server.Address() + "/";
        client.GetASync();
        ASSERT_TRUE(events.WaitDone()) << c.name;
        EXPECT_EQ(client.DocComplete(), c.complete) << c.name;
        EXPECT_EQ(client.StatusCode(), c.status) << c.name << ": " << client.ReasonPhrase();
        EXPECT_EQ(document.Text(), c.document) << c.name;
        EXPECT_EQ(events.Has("doc end"), c.complete && !c.document.empty()) << c.name;
        if (c.complete) {
            EXPECT_EQ(events.DoneError, 0) << c.name;
        }
    }
}

// A Location holding a control character would smuggle it into the next request line.
TEST(HttpSafety, LocationWithControlCharactersIsNotFollowed)
{
    TScriptedServer server({Answer("HTTP/1.0 302 Found\r\nLocation: /a\rX-Injected: 1\r\n\r\n"),
                            Answer("HTTP/1.0 200 OK\r\n\r\n")});
    THttpCli client;
    THttpEvents events(client);
    client.URL = "http://" + server.Address() + "/";
    client.GetASync();
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(client.StatusCode(), 404);
    EXPECT_EQ(client.ReasonPhrase(), "relocation to a location holding control characters");
    EXPECT_EQ(server.ConnectionCount(), 1);
}
