#include "http/HttpProt.h"

#include <gtest/gtest.h>

#include "HttpEvents.h"
#include "support/EventLoop.h"
#include "support/ScriptedServer.h"
#include "util/Streams.h"

namespace {

std::string KeptAnswer(const std::string &body)
{
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: keep-alive\r\n\r\n" + body;
}

// One GET of path on the client's kept or new connection; returns the document. keepAfter is
// KeepConnection as the document ends.
std::string Fetch(THttpCli &client, const TScriptedServer &server, const std::string &path, int &doneCount,
                  bool keepAfter = true)
{
    THttpEvents events(client);
    TMemoryStream document;
    client.RcvdStream = &document;
    client.URL = "http://" + server.Address() + path;
    client.GetASync();
    client.KeepConnection = keepAfter;
    EXPECT_TRUE(events.WaitDone()) << path;
    // Exactly one completion, also when the connection had to be opened again.
    RunEventLoopFor(20);
    doneCount += events.DoneCount;
    client.RcvdStream = nullptr;
    return document.Text();
}

} // namespace

// The last request does not ask to keep the connection but still goes out on the kept one.
TEST(HttpKeepAlive, ThreeRequestsGoOverOneConnection)
{
    TScriptedServer server(
        {TScript()
             .ReadUntil("\r\n\r\n")
             .Send(KeptAnswer("first"))
             .ReadUntil("\r\n\r\n")
             .Send(KeptAnswer(""))
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'x'))
             .Close()});
    THttpCli client;
    client.KeepConnection = true;
    int done = 0;
    EXPECT_EQ(Fetch(client, server, "/a", done), "first");
    EXPECT_TRUE(client.DocComplete());
    EXPECT_TRUE(client.ConnectionKept());
    EXPECT_EQ(Fetch(client, server, "/b", done), "");
    EXPECT_TRUE(client.DocComplete());
    client.KeepConnection = false;
    EXPECT_EQ(Fetch(client, server, "/c", done, false), std::string(100000, 'x'));
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_TRUE(client.DocComplete());
    EXPECT_FALSE(client.ConnectionKept());
    EXPECT_EQ(done, 3);
    EXPECT_EQ(server.ConnectionCount(), 1);
    const std::string host = "Host: " + server.Address() + "\r\n";
    EXPECT_EQ(server.Received(0), "GET /a HTTP/1.0\r\n" + host +
                                      "Connection: keep-alive\r\n\r\nGET /b HTTP/1.0\r\n" + host +
                                      "Connection: keep-alive\r\n\r\nGET /c HTTP/1.0\r\n" + host + "\r\n");
    EXPECT_TRUE(server.Errors().empty());
}

// The server ends the kept connection after the next request arrived, before answering it (its
// idle close crossing the request): the request goes out once more on a new connection and still
// ends once, with the document.
TEST(HttpKeepAlive, ConnectionClosedByTheServerIsOpenedAgainOnce)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        TScript first = TScript().ReadUntil("\r\n\r\n").Send(KeptAnswer("one")).ReadUntil("\r\n\r\n");
        reset ? first.Reset() : first.Close();
        TScriptedServer server(
            {first, TScript().ReadUntil("\r\n\r\n").Send(KeptAnswer("two")).ReadUntil("\r\n\r\n").Close(),
             TScript().ReadUntil("\r\n\r\n").Close()});
        THttpCli client;
        client.KeepConnection = true;
        int done = 0;
        EXPECT_EQ(Fetch(client, server, "/one", done), "one");
        EXPECT_EQ(Fetch(client, server, "/two", done), "two");
        EXPECT_EQ(client.StatusCode(), 200);
        EXPECT_TRUE(client.DocComplete());
        EXPECT_EQ(done, 2);
        EXPECT_EQ(server.ConnectionCount(), 2);
        EXPECT_NE(server.Received(1).find("GET /two "), std::string::npos);

        // The request is opened again once; a new connection closed without an answer fails it.
        EXPECT_EQ(Fetch(client, server, "/three", done), "");
        EXPECT_FALSE(client.DocComplete());
        EXPECT_EQ(done, 3);
        EXPECT_EQ(server.ConnectionCount(), 3);
    }
}

TEST(HttpKeepAlive, AnswerWithoutKeepAliveClosesTheConnection)
{
    const std::string plain = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
    TScriptedServer server({TScript().ReadUntil("\r\n\r\n").Send(plain).Close()});
    THttpCli client;
    client.KeepConnection = true;
    int done = 0;
    EXPECT_EQ(Fetch(client, server, "/a", done), "ok");
    EXPECT_FALSE(client.ConnectionKept());
    EXPECT_EQ(Fetch(client, server, "/b", done), "ok");
    EXPECT_EQ(done, 2);
    EXPECT_EQ(server.ConnectionCount(), 2);
}

// A kept connection serves only its own server; the flag cleared before the document ends closes
// the connection from this side once the document is whole; CloseConnection ends a kept one.
TEST(HttpKeepAlive, KeptConnectionServesOnlyItsServer)
{
    const TScript kept = TScript().ReadUntil("\r\n\r\n").Send(KeptAnswer("ok")).ReadToEnd();
    TScriptedServer one({kept});
    TScriptedServer two({TScript()
                             .ReadUntil("\r\n\r\n")
                             .Send(KeptAnswer("ok"))
                             .ReadUntil("\r\n\r\n")
                             .Send(KeptAnswer("last"))
                             .ReadToEnd(),
                         kept});
    THttpCli client;
    client.KeepConnection = true;
    int done = 0;
    EXPECT_EQ(Fetch(client, one, "/a", done), "ok");
    EXPECT_EQ(Fetch(client, two, "/b", done), "ok");
    // The first server saw its connection closed when the request went elsewhere.
    EXPECT_TRUE(WaitFor([&] { return one.Finished(0); }));

    EXPECT_EQ(Fetch(client, two, "/c", done, false), "last");
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_TRUE(client.DocComplete());
    EXPECT_FALSE(client.ConnectionKept());
    EXPECT_TRUE(WaitFor([&] { return two.Finished(0); }));
    EXPECT_EQ(two.ConnectionCount(), 1);

    client.KeepConnection = true;
    EXPECT_EQ(Fetch(client, two, "/d", done), "ok");
    EXPECT_TRUE(client.ConnectionKept());
    client.CloseConnection();
    EXPECT_FALSE(client.ConnectionKept());
    EXPECT_TRUE(WaitFor([&] { return two.Finished(1); }));
    EXPECT_EQ(done, 4);
    EXPECT_TRUE(one.Errors().empty());
    EXPECT_TRUE(two.Errors().empty());
}
