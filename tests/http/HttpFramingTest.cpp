// Where an answer and its document end: a known length, the chunked coding, a head cut short, and
// an answer that is no HTTP at all; bytes past a document's end never reach the file, over a plain
// connection, into a file by splice, and over TLS.
#include "http/HttpProt.h"

#include <functional>
#include <memory>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "HttpEvents.h"
#include "net/WSocket.h"
#include "support/Files.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"
#include "support/TlsScriptServer.h"
#include "util/Streams.h"

namespace {

using TStrings = std::vector<std::string>;

// The server answers and then keeps the connection open until the client closes it: only the
// answer's own framing can end the request.
TScript AnswerAndHold(const std::string &answer)
{
    return TScript().ReadUntil("\r\n\r\n").Send(answer).ReadToEnd();
}

TScript AnswerAndClose(const std::string &answer)
{
    return TScript().ReadUntil("\r\n\r\n").Send(answer).Close();
}

// Sooner than the server's own wait for the close gives up.
constexpr int EndsWithoutTheServer = TScriptedServer::StepTimeoutMs - 1000;

} // namespace

// A document whose length is known ends when that many bytes are in, an empty one included; an
// answer that carries no document ends with its head.
TEST(HttpFraming, AKnownLengthEndsTheDocument)
{
    const struct
    {
        const char *Name;
        std::string Answer;
        bool Head;
        std::string Document;
        bool Complete;
    } cases[] = {
        {"empty", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false, "", true},
        {"five bytes", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, "hello", true},
        {"no content", "HTTP/1.0 204 No Content\r\n\r\n", false, "", false},
        {"HEAD", "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n", true, "", false},
    };
    for (const auto &c : cases) {
        TScriptedServer server({AnswerAndHold(c.Answer)});
        THttpCli client;
        THttpEvents events(client);
        TMemoryStream document;
        client.RcvdStream = &document;
        client.URL = "http://" + server.Address() + "/x";
        if (c.Head)
            client.HeadASync();
        else
            client.GetASync();
        ASSERT_TRUE(events.WaitDone(EndsWithoutTheServer)) << c.Name;
        EXPECT_EQ(events.DoneError, 0) << c.Name;
        EXPECT_EQ(document.Text(), c.Document) << c.Name;
        EXPECT_EQ(client.DocComplete(), c.Complete) << c.Name;
        EXPECT_EQ(events.Has("doc end"), !c.Document.empty()) << c.Name;
    }
}

// A document ends at its length; what follows it in the same read (a stale or doubled answer) is
// never written, and the connection that carried it serves no later request: the next one gets a
// connection, and a document, of its own.
TEST(HttpFraming, BytesAfterTheLengthAreNeverStored)
{
    const std::string body(4096, 'd');
    const std::string answer =
        "HTTP/1.0 200 OK\r\nContent-Length: 4096\r\nConnection: keep-alive\r\n\r\n" + body;
    const std::string stale = "HTTP/1.0 200 OK\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 's');
    for (bool intoFile : {false, true}) {
        SCOPED_TRACE(intoFile ? "spliced into a file" : "through memory");
        TScriptedServer server({AnswerAndHold(answer + stale), AnswerAndHold(answer)});
        QTemporaryDir dir;
        THttpCli client;
        client.KeepConnection = true;
        for (int request = 0; request < 2; ++request) {
            THttpEvents events(client);
            int64_t spliced = 0;
            client.OnDocData = [&spliced](THttpCli *, const char *data, int length) {
                spliced += data == nullptr ? length : 0;
            };
            TMemoryStream memory;
            std::unique_ptr<TFileStream> file;
            if (intoFile)
                file = std::make_unique<TFileStream>(dir.path().toStdString() + "/doc", fmCreate);
            client.RcvdStream = intoFile ? static_cast<TStream *>(file.get()) : &memory;
            client.URL = "http://" + server.Address() + "/doc";
            client.GetASync();
            ASSERT_TRUE(events.WaitDone(EndsWithoutTheServer)) << request;
            file.reset();
            EXPECT_EQ(intoFile ? ReadFile(dir.path().toStdString() + "/doc") : memory.Text(), body)
                << request;
            EXPECT_EQ(client.RcvdCount(), 4096) << request;
            EXPECT_TRUE(client.DocComplete()) << request;
            EXPECT_EQ(spliced > 0, intoFile) << request;
        }
        EXPECT_EQ(server.ConnectionCount(), 2);
        client.CloseConnection();
    }
}

TEST(HttpFraming, BytesAfterTheLengthAreNeverStoredOverTls)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    const std::string body(4096, 'd');
    TTlsScriptServer server(TTlsScriptServer::tsNotify, certs.Server, certs.Key,
                            "HTTP/1.0 200 OK\r\nContent-Length: 4096\r\nConnection: keep-alive\r\n\r\n" +
                                body + "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nold");
    ASSERT_EQ(server.Error(), "");
    THttpCli client;
    THttpEvents events(client);
    TMemoryStream document;
    client.RcvdStream = &document;
    client.TlsCAFile = certs.CAFile;
    client.KeepConnection = true;
    client.URL = "https://localhost:" + std::to_string(server.Port()) + "/doc";
    client.GetASync();
    ASSERT_TRUE(events.WaitDone(20000));
    EXPECT_EQ(client.StatusCode(), 200) << client.ReasonPhrase();
    EXPECT_EQ(document.Text(), body);
    EXPECT_FALSE(client.ConnectionKept());
}

// A connection that ends in the middle of the head leaves an answer that cannot be judged: the
// request says so, with an error word that tells it from an answer the server gave.
TEST(HttpFraming, AHeadCutShortIsToldAsSuch)
{
    for (bool reset : {false, true}) {
        TScript script = TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\nContent-Le").Pause(50);
        TScriptedServer server({reset ? script.Reset() : script.Close()});
        THttpCli client;
        THttpEvents events(client);
        client.URL = "http://" + server.Address() + "/x";
        client.GetASync();
        ASSERT_TRUE(events.WaitDone()) << reset;
        EXPECT_EQ(client.StatusCode(), HttpLocalFailure);
        if (reset) {
            EXPECT_EQ(client.ReasonPhrase(), "connection closed before the whole header arrived: " +
                                                 WSocketErrorDesc(WSAECONNRESET) + " (Error #10054)");
            EXPECT_EQ(events.DoneError, WSAECONNRESET);
        } else {
            EXPECT_EQ(client.ReasonPhrase(), "connection closed before the whole header arrived");
            EXPECT_EQ(events.DoneError, httpErrCutShort);
        }
        EXPECT_EQ(events.Only("doc"), TStrings{});
        EXPECT_FALSE(client.DocComplete());
    }
}

// A chunked document (which an HTTP/1.0 request should never get, and sometimes does) is decoded:
// its size lines, extensions and trailer lines are no part of the file, and its last chunk ends it
// whatever length the head also named. Broken or cut framing fails the request.
TEST(HttpFraming, ChunkedDocumentsAreDecoded)
{
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 999\r\n\r\n";
    const std::string framed = "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n";
    for (bool intoFile : {false, true}) {
        SCOPED_TRACE(intoFile ? "into a file" : "into memory");
        TScriptedServer server(
            {TScript().ReadUntil("\r\n\r\n").SendSplit(head + framed, {head.size() + 9, 5}).ReadToEnd()});
        QTemporaryDir dir;
        THttpCli client;
        THttpEvents events(client);
        TMemoryStream memory;
        std::unique_ptr<TFileStream> file;
        if (intoFile)
            file = std::make_unique<TFileStream>(dir.path().toStdString() + "/doc", fmCreate);
        client.RcvdStream = intoFile ? static_cast<TStream *>(file.get()) : &memory;
        client.URL = "http://" + server.Address() + "/x";
        client.GetASync();
        ASSERT_TRUE(events.WaitDone(EndsWithoutTheServer));
        file.reset();
        EXPECT_EQ(intoFile ? ReadFile(dir.path().toStdString() + "/doc") : memory.Text(), "hello world");
        EXPECT_EQ(client.RcvdCount(), 11);
        EXPECT_EQ(client.ContentLength(), 0) << "the coding, not the length, frames the document";
        EXPECT_TRUE(client.DocComplete());
        EXPECT_TRUE(events.Has("doc end"));
        EXPECT_EQ(events.DoneError, 0);
    }

    const struct
    {
        std::string Answer;
        std::string Reason;
        uint16_t Error;
    } failures[] = {
        {head + "5\r\nhelloXX\r\n0\r\n\r\n",
         "malformed chunked document: a chunk's data is not followed by a line end", httpErrBadChunk},
        {head + "five\r\nhello\r\n", "malformed chunked document: bad chunk size line \"five\"",
         httpErrBadChunk},
        {head + "5\r\nhel", "connection closed after 3 bytes, before the end of the chunked document",
         httpErrCutShort},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "the server's answer uses a transfer coding this program cannot undo: gzip", 0},
    };
    for (const auto &c : failures) {
        TScriptedServer server({AnswerAndClose(c.Answer)});
        THttpCli client;
        THttpEvents events(client);
        client.URL = "http://" + server.Address() + "/x";
        client.GetASync();
        ASSERT_TRUE(events.WaitDone()) << c.Reason;
        EXPECT_EQ(client.StatusCode(), HttpLocalFailure) << c.Reason;
        EXPECT_EQ(client.ReasonPhrase(), c.Reason);
        EXPECT_EQ(events.DoneError, c.Error) << c.Reason;
        EXPECT_FALSE(client.DocComplete()) << c.Reason;
        EXPECT_FALSE(events.Has("doc end")) << c.Reason;
    }
}

// Garbage in place of a status line, on a new connection or on a kept one, ends the request with a
// reason a person understands, at once.
TEST(HttpFraming, AnAnswerThatIsNotHttpIsToldSo)
{
    const struct
    {
        std::string Answer;
        std::string Begins;
    } cases[] = {
        {"SSH-2.0-OpenSSH_9.2\r\n", "SSH-2.0-OpenSSH_9.2\\x0d\\x0a"},
        {std::string("\x15\x03\x01\x00\x02\x02\x46", 7), "\\x15\\x03\\x01\\x00\\x02\\x02F"},
        {"HTTP/2 200\r\n\r\n", "HTTP/2 200\\x0d\\x0a\\x0d\\x0a"},
        {"\r\nHTTP/1.5 200 OK\r\n\r\n", "HTTP/1.5 200 OK"},
    };
    for (const auto &c : cases) {
        TScriptedServer server({AnswerAndHold(c.Answer)});
        THttpCli client;
        THttpEvents events(client);
        client.URL = "http://" + server.Address() + "/x";
        client.GetASync();
        ASSERT_TRUE(events.WaitDone(EndsWithoutTheServer)) << c.Begins;
        EXPECT_EQ(client.StatusCode(), HttpLocalFailure);
        EXPECT_EQ(client.ReasonPhrase(),
                  "the server's answer is not HTTP (it begins with \"" + c.Begins + "\")");
        EXPECT_EQ(events.DoneError, httpErrNotHttp);
    }

    TScriptedServer kept(
        {TScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok")
             .ReadUntil("\r\n\r\n")
             .Send("garbage\r\n")
             .ReadToEnd()});
    THttpCli client;
    client.KeepConnection = true;
    client.URL = "http://" + kept.Address() + "/x";
    THttpEvents first(client);
    client.GetASync();
    ASSERT_TRUE(first.WaitDone());
    ASSERT_TRUE(client.ConnectionKept());
    THttpEvents second(client);
    client.GetASync();
    ASSERT_TRUE(second.WaitDone(EndsWithoutTheServer));
    EXPECT_EQ(client.ReasonPhrase(),
              "the server's answer is not HTTP (it begins with \"garbage\\x0d\\x0a\")");
    EXPECT_EQ(kept.ConnectionCount(), 1);
}
