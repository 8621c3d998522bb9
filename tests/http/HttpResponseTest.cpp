#include "http/HttpProt.h"

#include <optional>

#include <gtest/gtest.h>

#include "HttpEvents.h"
#include "net/WSocket.h"
#include "support/EventLoop.h"
#include "support/ScriptedServer.h"
#include "util/Streams.h"

namespace {

using TStrings = std::vector<std::string>;

// The lines of a request to the scripted server up to the request header's end.
TStrings RequestEvents(const std::string &address, const std::string &path)
{
    return {"header begin", "command GET " + path + " HTTP/1.0", "command Host: " + address, "header end",
            "command "};
}

} // namespace

// The whole order of events of a GET whose document is delivered in several reads.
TEST(HttpResponse, EventsOfADeliveredGet)
{
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\n";
    TScriptedServer server({TScript()
                                .ReadUntil("\r\n\r\n")
                                .SendSplit(header + "abcdefghi", {10, header.size() - 10 + 4}, 40)
                                .Pause(40)
                                .Close()});
    THttpCli client;
    THttpEvents events(client);
    TMemoryStream document;
    client.RcvdStream = &document;
    client.URL = "http://" + server.Address() + "/f.txt";
    client.GetASync();
    ASSERT_TRUE(events.WaitDone());
    TStrings expected = {"state httpNotConnected", "state httpDnsLookup", "state httpNotConnected",
                         "state httpWaitingHeader"};
    for (const std::string &event : RequestEvents(server.Address(), "/f.txt"))
        expected.push_back(event);
    for (const char *event :
         {"header begin", "header data HTTP/1.1 200 OK", "header data Content-Type: text/plain",
          "header data Content-Length: 9", "state httpWaitingBody", "header end", "doc begin", "doc data 4",
          "doc data 5", "doc end", "state httpReady", "done 1 0"})
        expected.push_back(event);
    EXPECT_EQ(events.Events, expected);
    EXPECT_EQ(document.Text(), "abcdefghi");
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ReasonPhrase(), "OK");
    EXPECT_EQ(client.ContentLength(), 9);
    EXPECT_EQ(client.ContentType(), "text/plain");
    EXPECT_EQ(client.RcvdCount(), 9);
    EXPECT_EQ(client.RcvdHeader(),
              (TStrings{"HTTP/1.1 200 OK", "Content-Type: text/plain", "Content-Length: 9"}));
    EXPECT_EQ(client.State(), httpReady);
}

// Line feeds alone end lines as well, zero bytes of the document are delivered as they are, and a
// response without a document fires no document events.
TEST(HttpResponse, BareLineFeedsZeroBytesAndEmptyDocuments)
{
    const std::string body("a\0b\0", 4);
    TScriptedServer server({TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200\nX: y\n\n" + body).Close(),
                            TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 204 No Content\r\n\r\n").Close()});
    THttpCli client;
    THttpEvents events(client);
    TMemoryStream document;
    client.RcvdStream = &document;
    client.URL = "http://" + server.Address() + "/";
    client.GetASync();
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ReasonPhrase(), "");
    EXPECT_EQ(document.Text(), body);
    EXPECT_EQ(client.RcvdHeader(), (TStrings{"HTTP/1.0 200", "X: y"}));

    THttpEvents second(client);
    client.GetASync();
    ASSERT_TRUE(second.WaitDone());
    EXPECT_EQ(client.StatusCode(), 204);
    EXPECT_EQ(second.Only("doc"), TStrings{});
    EXPECT_EQ(client.RcvdHeader(), TStrings{"HTTP/1.0 204 No Content"});
}

// A 401 whose header and short body come in one read: the lines after the status line are still
// handled (the challenge is collected) and the body is delivered, but the closing of the
// connection came first, so no OnDocEnd.
TEST(HttpResponse, UnauthorizedHeaderAndBodyInOneRead)
{
    TScriptedServer server(
        {TScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"files\"\r\n"
                   "WWW-Authenticate: Digest realm=\"x\"\r\n\r\nDenied")
             .Close()});
    THttpCli client;
    THttpEvents events(client);
    client.URL = "http://" + server.Address() + "/secret";
    client.GetASync();
    ASSERT_TRUE(events.WaitDone());
    TStrings tail(events.Events.end() - 10, events.Events.end());
    EXPECT_EQ(tail, (TStrings{"header begin", "header data HTTP/1.0 401 Unauthorized",
                              "header data WWW-Authenticate: Basic realm=\"files\"",
                              "header data WWW-Authenticate: Digest realm=\"x\"", "state httpWaitingBody",
                              "header end", "doc begin", "doc data 6", "state httpReady", "done 1 0"}));
    EXPECT_EQ(client.StatusCode(), 401);
    EXPECT_EQ(client.AuthenticateList(), (TStrings{"Basic realm=\"files\"", "Digest realm=\"x\""}));
}

// A 401's challenges may come after its status line in a later read: its head is read to the end
// before the connection is closed, so the scheme the server asks for is known.
TEST(HttpResponse, UnauthorizedHeadIsReadToItsEnd)
{
    TScriptedServer server({TScript()
                                .ReadUntil("\r\n\r\n")
                                .Send("HTTP/1.0 401 Unauthorized\r\n")
                                .Pause(50)
                                .Send("WWW-Authenticate: Digest realm=\"x\", nonce=\"n\"\r\n\r\n")
                                .ReadToEnd()});
    THttpCli client;
    THttpEvents events(client);
    client.URL = "http://" + server.Address() + "/secret";
    client.GetASync();
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(client.StatusCode(), 401);
    EXPECT_EQ(client.AuthenticateList(), TStrings{"Digest realm=\"x\", nonce=\"n\""});
    EXPECT_EQ(events.Only("doc"), TStrings{});
    EXPECT_EQ(events.DoneError, 0);
    // The client closed the connection; the server did not have to.
    EXPECT_TRUE(WaitFor([&] { return server.Finished(0); }, 3000));
}

// Answers that carry no document end with their head: what a server sends after it is delivered
// nowhere, and the request is no document, complete or not.
TEST(HttpResponse, AnswersWithoutADocument)
{
    struct Case
    {
        const char *name;
        bool head;
        TScript script;
        int status;
    };
    const Case cases[] = {
        {"204, junk with the head", false,
         TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 204 No Content\r\n\r\njunk").Close(), 204},
        {"304, junk in a later read", false,
         TScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.0 304 Not Modified\r\nContent-Length: 4\r\n\r\n")
             .Pause(50)
             .Send("junk")
             .Close(),
         304},
        {"204, then a reset", false,
         TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 204 No Content\r\n\r\n").Pause(50).Reset(), 204},
        {"HEAD, junk with the head", true,
         TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\njunk").Close(),
         200},
    };
    for (const Case &c : cases) {
        TScriptedServer server({c.script});
        THttpCli client;
        THttpEvents events(client);
        TMemoryStream document;
        client.RcvdStream = &document;
        client.URL = "http://" + server.Address() + "/x";
        c.head ? client.HeadASync() : client.GetASync();
        ASSERT_TRUE(events.WaitDone()) << c.name;
        EXPECT_EQ(client.StatusCode(), c.status) << c.name;
        EXPECT_TRUE(events.Has("header end")) << c.name;
        EXPECT_EQ(events.Only("doc"), TStrings{}) << c.name;
        EXPECT_EQ(document.Text(), "") << c.name;
        EXPECT_EQ(client.RcvdCount(), 0) << c.name;
        EXPECT_FALSE(client.DocComplete()) << c.name;
        EXPECT_EQ(events.DoneError, 0) << c.name;
    }
}

// A 206 is the document only when the request asked for a range and the part starts where it
// asked; any other part fails the request before anything is delivered.
TEST(HttpResponse, PartialContentOnlyForTheRangeAsked)
{
    struct Case
    {
        std::optional<int64_t> rangeStart;
        std::string response;
        int status;
        std::string reason;
        std::string document;
    };
    const std::string part = "HTTP/1.0 206 Partial Content\r\nContent-Length: 4\r\n";
    const Case cases[] = {
        {std::nullopt, part + "Content-Range: bytes 100-103/4096\r\n\r\nabcd", HttpLocalFailure,
         "partial content the request did not ask for (Content-Range: bytes 100-103/4096)", ""},
        {100, part + "Content-Range: bytes 100-103/104\r\n\r\nabcd", 206, "Partial Content", "abcd"},
        {100, part + "Content-Range: bytes 0-3/104\r\n\r\nabcd", HttpLocalFailure,
         "partial content not from byte 100 (Content-Range: bytes 0-3/104)", ""},
        {100, part + "\r\nabcd", HttpLocalFailure, "partial content not from byte 100 (no Content-Range)",
         ""},
        // A server that ignores the range sends the whole document.
        {100, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nabcd", 200, "OK", "abcd"},
    };
    for (const Case &c : cases) {
        TScriptedServer server({TScript().ReadUntil("\r\n\r\n").Send(c.response).Close()});
        THttpCli client;
        THttpEvents events(client);
        TMemoryStream document;
        client.RcvdStream = &document;
        client.RangeStart = c.rangeStart;
        client.URL = "http://" + server.Address() + "/x";
        client.GetASync();
        ASSERT_TRUE(events.WaitDone()) << c.response;
        const std::string rangeLine =
            c.rangeStart ? "Range: bytes=" + std::to_string(*c.rangeStart) + "-\r\n" : "";
        EXPECT_EQ(server.Received(0),
                  "GET /x HTTP/1.0\r\nHost: " + server.Address() + "\r\n" + rangeLine + "\r\n");
        EXPECT_EQ(client.StatusCode(), c.status) << c.response;
        EXPECT_EQ(client.ReasonPhrase(), c.reason) << c.response;
        EXPECT_EQ(document.Text(), c.document) << c.response;
        EXPECT_EQ(client.DocComplete(), !c.document.empty()) << c.response;
        if (c.document.empty()) {
            EXPECT_EQ(events.Only("doc"), TStrings{}) << c.response;
        }
    }
}

// A status of 400 or more closes the connection right after its line: what the server sends later
// is never read.
TEST(HttpResponse, ErrorStatusClosesTheConnection)
{
    TScriptedServer server({TScript()
                                .ReadUntil("\r\n\r\n")
                                .Send("HTTP/1.0 404 Not Found\r\n")
                                .Pause(100)
                                .Send("Content-Type: text/html\r\n\r\n<html>missing</html>")
                                .Close()});
    THttpCli client;
    THttpEvents events(client);
    client.URL = "http://" + server.Address() + "/gone";
    client.GetASync();
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(client.StatusCode(), 404);
    EXPECT_EQ(client.ReasonPhrase(), "Not Found");
    EXPECT_EQ(events.Only("doc"), TStrings{});
    EXPECT_EQ(events.Only("header"),
              (TStrings{"header begin", "header end", "header begin", "header data HTTP/1.0 404 Not Found"}));
    EXPECT_EQ(events.Events.back(), "done 1 0");
}

// A server that closes before the header ends: no document, Error 0, whatever status was read.
TEST(HttpResponse, CloseBeforeTheHeaderEnds)
{
    const std::pair<std::string, int> cases[] = {{"", 0}, {"HTTP/1.0 200 OK\r\nContent-", 200}};
    for (const auto &[sent, status] : cases) {
        TScriptedServer server({TScript().ReadUntil("\r\n\r\n").Send(sent).Close()});
        THttpCli client;
        THttpEvents events(client);
        client.URL = "http://" + server.Address() + "/";
        client.GetASync();
        ASSERT_TRUE(events.WaitDone());
        EXPECT_EQ(client.StatusCode(), status) << sent;
        EXPECT_EQ(events.Only("doc"), TStrings{}) << sent;
        EXPECT_EQ(events.DoneError, 0) << sent;
    }
}

TEST(HttpResponse, AbortDuringTheLookup)
{
    THttpCli client;
    THttpEvents events(client);
    client.URL = "http://brisklet-test.invalid/x";
    client.GetASync();
    ASSERT_EQ(client.State(), httpDnsLookup);
    events.Events.clear();
    client.Abort();
    ASSERT_TRUE(events.WaitDone());
    RunEventLoopFor(50);
    EXPECT_EQ(events.Events, (TStrings{"state httpAborting", "state httpReady", "done 1 3"}));
    EXPECT_EQ(client.StatusCode(), 404);
    EXPECT_EQ(client.ReasonPhrase(), "Connection aborted on request");

    events.Events.clear();
    client.Abort();
    RunEventLoopFor(20);
    EXPECT_EQ(events.Events, TStrings{});
}

TEST(HttpResponse, AbortDuringTheBody)
{
    TScriptedServer server({TScript()
                                .ReadUntil("\r\n\r\n")
                                .Send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\nfirst")
                                .ReadToEnd()});
    THttpCli client;
    THttpEvents events(client);
    client.URL = "http://" + server.Address() + "/big";
    client.GetASync();
    ASSERT_TRUE(WaitFor([&] { return client.RcvdCount() == 5; }));
    events.Events.clear();
    client.Abort();
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(events.Events, (TStrings{"state httpAborting", "doc end", "state httpReady", "done 1 3"}));
    EXPECT_EQ(client.StatusCode(), 404);
    EXPECT_EQ(client.ReasonPhrase(), "Connection aborted on request");
    // The server saw the connection closed.
    EXPECT_TRUE(WaitFor([&] { return server.Finished(0); }, 3000));
}

TEST(HttpResponse, BusyAndNothingToPost)
{
    TScriptedServer server(
        {TScript().ReadUntil("\r\n\r\n").Pause(50).Send("HTTP/1.0 200 OK\r\n\r\nfine").Close()});
    THttpCli client;
    THttpEvents events(client);
    TMemoryStream document;
    client.RcvdStream = &document;
    client.URL = "http://" + server.Address() + "/";
    try {
        client.PostASync();
        FAIL() << "a POST without SendStream started";
    } catch (const EHttpException &error) {
        EXPECT_EQ(error.Message, "HTTP component has nothing to post");
        EXPECT_EQ(error.ErrorCode, httpErrNothingToPost);
    }
    EXPECT_EQ(events.Events, TStrings{});
    EXPECT_EQ(client.State(), httpReady);

    client.GetASync();
    ASSERT_TRUE(WaitFor([&] { return client.State() == httpWaitingHeader; }));
    for (auto start : {&THttpCli::GetASync, &THttpCli::HeadASync}) {
        try {
            (client.*start)();
            FAIL() << "a second request started";
        } catch (const EHttpException &error) {
            EXPECT_EQ(error.Message, "HTTP component is busy");
            EXPECT_EQ(error.ErrorCode, httpErrBusy);
        }
    }
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(document.Text(), "fine");
    EXPECT_EQ(events.DoneCount, 1);
    EXPECT_EQ(events.Events.back(), "done 1 0");
}

// The synchronous form returns when the request has ended and raises for a status of 400 or more;
// OnRequestDone comes only afterwards, from the event loop.
TEST(HttpResponse, SynchronousGet)
{
    TScriptedServer server({TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\n\r\nbody").Close(),
                            TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 404 Not Found\r\n\r\n").Close()});
    THttpCli client;
    THttpEvents events(client);
    client.URL = "http://" + server.Address() + "/";
    client.Get();
    EXPECT_EQ(client.State(), httpReady);
    EXPECT_EQ(client.RcvdCount(), 4);
    EXPECT_EQ(events.DoneCount, 0);
    ASSERT_TRUE(events.WaitDone());

    events.DoneCount = 0;
    try {
        client.Get();
        FAIL() << "Get did not raise for 404";
    } catch (const EHttpException &error) {
        EXPECT_EQ(error.Message, "Not Found");
        EXPECT_EQ(error.ErrorCode, 404);
    }
    EXPECT_EQ(events.DoneCount, 0);
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(events.DoneCount, 1);
}

TEST(HttpResponse, FailedLookupAndRefusedConnection)
{
    int closedPort = 0;
    {
        TScriptedServer probe({});
        closedPort = probe.Port();
    }
    const std::pair<std::string, std::string> cases[] = {
        {"http://brisklet-test.invalid/x", "can't resolve hostname to IP address"},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/x", "Connection refused (Error #10061)"},
    };
    for (const auto &[url, reason] : cases) {
        THttpCli client;
        THttpEvents events(client);
        client.URL = url;
        client.GetASync();
        ASSERT_TRUE(events.WaitDone()) << url;
        EXPECT_EQ(client.StatusCode(), 404) << url;
        EXPECT_EQ(client.ReasonPhrase(), reason) << url;
        EXPECT_EQ(events.DoneError, 0) << url;
        EXPECT_EQ(events.Only("header"), TStrings{}) << url;
        EXPECT_EQ(events.Events.end()[-2], "state httpReady") << url;
    }
}

// A HEAD answer announces the length of a document it does not carry: it is complete without it.
TEST(HttpResponse, HeadEndsWithoutADocument)
{
    TScriptedServer server(
        {TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n").Close()});
    THttpCli client;
    THttpEvents events(client);
    client.URL = "http://" + server.Address() + "/f";
    client.HeadASync();
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(server.Received(0), "HEAD /f HTTP/1.0\r\nHost: " + server.Address() + "\r\n\r\n");
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ContentLength(), 1234);
    EXPECT_EQ(events.Only("doc"), TStrings{});
    EXPECT_EQ(events.Events.back(), "done 3 0");
}

// A handler may abort from inside OnDocData and release the stream in OnDocEnd: the chunk of that
// event is not written afterwards.
TEST(HttpResponse, AbortFromInsideOnDocData)
{
    TScriptedServer server(
        {TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\n\r\nchunk").ReadToEnd()});
    THttpCli client;
    THttpEvents events(client);
    auto document = std::make_unique<TMemoryStream>();
    client.RcvdStream = document.get();
    client.OnDocData = [](THttpCli *sender, const char *, int) { sender->Abort(); };
    client.OnDocEnd = [&](THttpCli *) {
        EXPECT_EQ(document->Size(), 0);
        document.reset();
    };
    client.URL = "http://" + server.Address() + "/";
    client.GetASync();
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(document, nullptr);
    EXPECT_EQ(events.DoneError, httpErrAborted);
}
