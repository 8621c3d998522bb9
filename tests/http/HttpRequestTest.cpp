#include "http/HttpProt.h"

#include <functional>

#include <gtest/gtest.h>

#include "HttpEvents.h"
#include "support/EventLoop.h"
#include "support/ScriptedServer.h"
#include "util/Streams.h"

namespace {

const std::string OkResponse = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

TScript AnswerOk()
{
    return TScript().ReadUntil("\r\n\r\n").Send(OkResponse).Close();
}

} // namespace

// The exact bytes of the request header for the ways a request can be set up.
TEST(HttpRequest, RequestBytes)
{
    struct Case
    {
        const char *name;
        std::function<void(THttpCli &, const TScriptedServer &)> setUp;
        std::string expected;
    };
    const Case cases[] = {
        {"direct, nothing optional",
         [](THttpCli &c, const TScriptedServer &s) { c.URL = "http://" + s.Address() + "/dir/file.zip"; },
         "GET /dir/file.zip HTTP/1.0\r\nHost: @\r\n\r\n"},
        {"direct, bare host", [](THttpCli &c, const TScriptedServer &s) { c.URL = "http://" + s.Address(); },
         "GET / HTTP/1.0\r\nHost: @\r\n\r\n"},
        {"through a proxy named with its port",
         [](THttpCli &c, const TScriptedServer &s) {
             c.URL = "http://host/dir/file.zip";
             c.Proxy = s.Address();
         },
         "GET http://host/dir/file.zip HTTP/1.0\r\nHost: host\r\n\r\n"},
        {"through a proxy on ProxyPort, the origin's port kept",
         [](THttpCli &c, const TScriptedServer &s) {
             c.URL = "http://host:8080/x";
             c.Proxy = "127.0.0.1";
             c.ProxyPort = std::to_string(s.Port());
         },
         "GET http://host:8080/x HTTP/1.0\r\nHost: host:8080\r\n\r\n"},
        {"Username with an empty password",
         [](THttpCli &c, const TScriptedServer &s) {
             c.URL = "http://" + s.Address() + "/x";
             c.Username = "user";
         },
         "GET /x HTTP/1.0\r\nHost: @\r\nAuthorization: Basic dXNlcjo=\r\n\r\n"},
        {"credentials in the URL replace the properties",
         [](THttpCli &c, const TScriptedServer &s) {
             c.Username = "old";
             c.URL = "http://Aladdin:open sesame@" + s.Address() + "/x";
         },
         "GET /x HTTP/1.0\r\nHost: @\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n"},
        {"every optional line, in order",
         [](THttpCli &c, const TScriptedServer &s) {
             c.URL = "http://host/x";
             c.Proxy = s.Address();
             c.Sender = "me@example.org";
             c.Reference = "http://ref/";
             c.Agent = "Brisklet";
             c.NoCache = true;
             c.ModifiedSince = 2.0 + 0.5; // 1 January 1900, noon
             c.Username = "u";
             c.Password = "p";
             c.ProxyUsername = "pu";
             c.ProxyPassword = "pp";
             c.Cookie = "a=1; b=2";
         },
         "GET http://host/x HTTP/1.0\r\nFrom: me@example.org\r\nReferer: http://ref/\r\nUser-Agent: "
         "Brisklet\r\n"
         "Host: host\r\nPragma: no-cache\r\nIf-Modified-Since: Mon, 01 Jan 1900 12:00:00 GMT\r\n"
         "Authorization: Basic dTpw\r\nProxy-Authorization: Basic cHU6cHA=\r\nCookie: a=1; b=2\r\n\r\n"},
        {"a range guarded by If-Range",
         [](THttpCli &c, const TScriptedServer &s) {
             c.URL = "http://" + s.Address() + "/x";
             c.RangeStart = 0;
             c.IfRange = "\"v1\"";
         },
         "GET /x HTTP/1.0\r\nHost: @\r\nRange: bytes=0-\r\nIf-Range: \"v1\"\r\n\r\n"},
        {"If-Range only with a range",
         [](THttpCli &c, const TScriptedServer &s) {
             c.URL = "http://" + s.Address() + "/x";
             c.IfRange = "\"v1\"";
         },
         "GET /x HTTP/1.0\r\nHost: @\r\n\r\n"},
        {"proxy credentials only through a proxy",
         [](THttpCli &c, const TScriptedServer &s) {
             c.URL = "http://" + s.Address() + "/x";
             c.ProxyUsername = "pu";
         },
         "GET /x HTTP/1.0\r\nHost: @\r\n\r\n"},
    };
    for (const Case &c : cases) {
        TScriptedServer server({AnswerOk()});
        THttpCli client;
        THttpEvents events(client);
        c.setUp(client, server);
        client.GetASync();
        ASSERT_TRUE(events.WaitDone()) << c.name;
        // "Host: @" stands for the server's address.
        std::string expected = c.expected;
        if (const size_t at = expected.find("Host: @"); at != std::string::npos)
            expected.replace(at + 6, 1, server.Address());
        EXPECT_EQ(server.Received(0), expected) << c.name;
        EXPECT_EQ(client.StatusCode(), 200) << c.name;
        // The header composition is announced line by line, between its own begin and end.
        std::vector<std::string> composed;
        for (const std::string &line : events.Only("command "))
            composed.push_back(line.substr(8) + "\r\n");
        std::string joined;
        for (const std::string &line : composed)
            joined += line;
        EXPECT_EQ(joined, expected) << c.name;
    }
}

TEST(HttpRequest, DocNameComesFromTheUrl)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "document.htm"}, {"/dir/", "dir"}, {"/cgi/q.cgi?a=1", "q.cgi"}, {"/a/setup.exe", "setup.exe"}};
    for (const auto &[path, name] : cases) {
        TScriptedServer server({AnswerOk()});
        THttpCli client;
        THttpEvents events(client);
        client.URL = "http://" + server.Address() + path;
        client.GetASync();
        EXPECT_EQ(client.DocName(), name) << path;
        ASSERT_TRUE(events.WaitDone()) << path;
    }
}

// Content-Type text/html turns an .exe name into .htm (a server's error page is no program);
// any other type, or a parameter after the type, leaves it.
TEST(HttpRequest, HtmlAnswerForAnExeRenamesTheDocument)
{
    const std::pair<std::string, std::string> cases[] = {{"text/html", "setup.htm"},
                                                         {"text/html; charset=x", "setup.exe"},
                                                         {"application/x-msdownload", "setup.exe"}};
    for (const auto &[type, name] : cases) {
        TScriptedServer server({TScript()
                                    .ReadUntil("\r\n\r\n")
                                    .Send("HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\n\r\nx")
                                    .Close()});
        THttpCli client;
        THttpEvents events(client);
        client.URL = "http://" + server.Address() + "/a/setup.exe";
        client.GetASync();
        ASSERT_TRUE(events.WaitDone()) << type;
        EXPECT_EQ(client.DocName(), name) << type;
        EXPECT_EQ(client.ContentType(), type);
    }
}

TEST(HttpRequest, PostOfAnEmptyStream)
{
    TScriptedServer server({AnswerOk()});
    THttpCli client;
    THttpEvents events(client);
    TMemoryStream body;
    client.URL = "http://" + server.Address() + "/form";
    client.SendStream = &body;
    client.PostASync();
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(server.Received(0),
              "POST /form HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nHost: " +
                  server.Address() + "\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(events.Only("send"), (std::vector<std::string>{"send begin", "send end"}));
    EXPECT_EQ(client.SentCount(), 0);
    EXPECT_EQ(events.Events.back(), "done 2 0");
}

// A body of several chunks, posted from the stream's position: each chunk is announced and sent
// once, and Content-Length counts what is sent.
TEST(HttpRequest, PostOfSeveralChunksFromTheStreamPosition)
{
    std::string bytes(3 + 2 * HttpSendChunkSize + 100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    const std::string sent = bytes.substr(3);
    TScriptedServer server({TScript().ReadUntil("\r\n\r\n").ReadCount(sent.size()).Send(OkResponse).Close()});
    THttpCli client;
    THttpEvents events(client);
    TMemoryStream body;
    body.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    body.SetPosition(3);
    client.URL = "http://" + server.Address() + "/form";
    client.ContentTypePost = "application/octet-stream";
    client.SendStream = &body;
    client.PostASync();
    ASSERT_TRUE(events.WaitDone());
    const std::string header = "POST /form HTTP/1.0\r\nContent-Type: application/octet-stream\r\n"
                               "Host: " +
                               server.Address() + "\r\nContent-Length: " + std::to_string(sent.size()) +
                               "\r\n\r\n";
    EXPECT_EQ(server.Received(0), header + sent);
    EXPECT_EQ(events.Only("send"), (std::vector<std::string>{"send begin", "send data 8192", "send data 8192",
                                                             "send data 100", "send end"}));
    EXPECT_EQ(client.SentCount(), static_cast<int64_t>(sent.size()));
    EXPECT_EQ(client.StatusCode(), 200);
}
