#include "http/HttpProt.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "HttpEvents.h"
#include "ResumingFile.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/ScriptedServer.h"
#include "util/Streams.h"

namespace {

using TStrings = std::vector<std::string>;

// Bytes that differ from position to position, so that a part in the wrong place shows.
std::string Document(size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    return bytes;
}

} // namespace

// A document cut off after 400 bytes is asked for again from byte 400 with the validator of the
// first answer. Unchanged, the server sends the rest (206) and the file is whole; changed, it
// sends the new document whole (200), which replaces the file: two versions are never joined.
TEST(HttpResume, ACutDocumentIsContinuedOrStartedAgain)
{
    const std::string first = Document(1000, 'a');
    const std::string changed = Document(1200, 'q');
    const struct
    {
        const char *name;
        std::string secondAnswer;
        int status;
        std::optional<int64_t> total;
        std::string eTag;
        std::string file;
    } cases[] = {
        {"unchanged",
         "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\nContent-Length: 600\r\n"
         "ETag: \"v1\"\r\n\r\n" +
             first.substr(400),
         206, 1000, "\"v1\"", first},
        {"changed", "HTTP/1.0 200 OK\r\nContent-Length: 1200\r\nETag: \"v2\"\r\n\r\n" + changed, 200,
         std::nullopt, "\"v2\"", changed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedServer server({TScript()
                                    .ReadUntil("\r\n\r\n")
                                    .Send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\nETag:  \"v1\" \r\n"
                                          "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n" +
                                          first.substr(0, 400))
                                    .Close(),
                                TScript().ReadUntil("\r\n\r\n").Send(c.secondAnswer).Close()});
        const std::string path = ::testing::TempDir() + "resume.bin";
        std::filesystem::remove(path);
        THttpCli client;
        TResumingFile file(client, path);
        client.URL = "http://" + server.Address() + "/doc";
        client.GetASync();
        ASSERT_TRUE(file.WaitDone(1));
        EXPECT_EQ(client.StatusCode(), HttpLocalFailure);
        EXPECT_EQ(client.ReasonPhrase(), "connection closed after 400 of 1000 bytes of the document");
        EXPECT_EQ(client.ETag(), "\"v1\"");
        EXPECT_FALSE(client.ETagWeak());
        EXPECT_EQ(client.LastModified(), "Sun, 06 Nov 1994 08:49:37 GMT");
        ASSERT_EQ(client.ResumeValidator(), "\"v1\"");
        ASSERT_EQ(ReadFile(path), first.substr(0, 400));

        client.RangeStart = static_cast<int64_t>(std::filesystem::file_size(path));
        client.IfRange = client.ResumeValidator();
        client.GetASync();
        ASSERT_TRUE(file.WaitDone(2));
        EXPECT_EQ(server.Received(1), "GET /doc HTTP/1.0\r\nHost: " + server.Address() +
                                          "\r\nRange: bytes=400-\r\nIf-Range: \"v1\"\r\n\r\n");
        EXPECT_EQ(client.StatusCode(), c.status);
        EXPECT_TRUE(client.DocComplete());
        EXPECT_EQ(client.ContentRangeTotal(), c.total);
        EXPECT_EQ(client.ETag(), c.eTag);
        EXPECT_EQ(client.LastModified(), "") << "a value of the first answer";
        EXPECT_EQ(ReadFile(path), c.file);
        std::filesystem::remove(path);
    }
}

// Refusals whose head says what to do next are read to the end of their head, however it is
// split: a 416's Content-Range total, the Retry-After of a 503 or 429. Their bodies are never
// delivered. Each value belongs to its own request: the next one starts without it.
TEST(HttpResume, RefusalsTellWhatToDoNext)
{
    const std::optional<int64_t> absent;
    const struct
    {
        std::string statusLine, rest;
        std::optional<int64_t> rangeStart;
        int status;
        std::optional<int64_t> total, retryAfter;
        std::string document;
    } cases[] = {
        {"HTTP/1.1 416 Range Not Satisfiable",
         "Content-Range: bytes */1000\r\nContent-Length: 20\r\n\r\n<html>too far</html>", 1000, 416, 1000,
         absent, ""},
        {"HTTP/1.1 503 Service Unavailable", "Retry-After: 120\r\nContent-Length: 4\r\n\r\nbusy", absent, 503,
         absent, 120, ""},
        {"HTTP/1.1 429 Too Many Requests", "Retry-After: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\nslow down",
         absent, 429, absent, 0, ""},
        {"HTTP/1.1 503 Service Unavailable", "Content-Length: 4\r\n\r\nbusy", absent, 503, absent, absent,
         ""},
        {"HTTP/1.0 200 OK", "Retry-After: soon\r\nContent-Length: 2\r\n\r\nok", absent, 200, absent, absent,
         "ok"},
    };
    THttpCli client;
    THttpEvents events(client);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statusLine + " " + c.rest.substr(0, 20));
        TScriptedServer server(
            {TScript().ReadUntil("\r\n\r\n").Send(c.statusLine + "\r\n").Pause(50).Send(c.rest).Close()});
        TMemoryStream document;
        client.RcvdStream = &document;
        client.RangeStart = c.rangeStart;
        client.URL = "http://" + server.Address() + "/doc";
        events.Events.clear();
        events.DoneCount = 0;
        client.GetASync();
        ASSERT_TRUE(events.WaitDone());
        EXPECT_EQ(client.StatusCode(), c.status);
        EXPECT_EQ(client.ContentRangeTotal(), c.total);
        EXPECT_EQ(client.RetryAfter(), c.retryAfter);
        EXPECT_EQ(document.Text(), c.document);
        EXPECT_EQ(client.DocComplete(), !c.document.empty());
        if (c.document.empty()) {
            EXPECT_EQ(events.Only("doc"), TStrings{});
        }
        EXPECT_EQ(events.DoneError, 0);
    }
}
