#include "http/HttpProt.h"

#include <functional>

#include <QTimer>

#include <gtest/gtest.h>

#include "HttpEvents.h"
#include "support/EventLoop.h"
#include "support/ScriptedResolver.h"
#include "support/ScriptedServer.h"
#include "support/SilentPorts.h"
#include "support/StepClock.h"
#include "util/Streams.h"

namespace {

using TStrings = std::vector<std::string>;

const std::string OkResponse = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Checks that the request ended by its time-out, once, and that nothing of the cut document ended.
void ExpectTimedOut(const THttpCli &client, const THttpEvents &events, const std::string &seconds)
{
    EXPECT_EQ(client.StatusCode(), HttpLocalFailure);
    EXPECT_EQ(client.ReasonPhrase(), "Connection timed out (no data for " + seconds + " s)");
    EXPECT_EQ(events.DoneError, 10060);
    EXPECT_EQ(events.Only("done"), TStrings{"done 1 10060"});
    EXPECT_FALSE(events.Has("doc end"));
    EXPECT_FALSE(client.DocComplete());
    EXPECT_EQ(client.State(), httpReady);
}

} // namespace

// A server that stops sending at any point of the answer holds the request for Timeout seconds of
// the tick clock, not one millisecond less; then the request ends with 10060, the connection is
// closed, and the next request on the same client works.
TEST(HttpTimeout, ASilentServerEndsTheRequest)
{
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n";
    const struct
    {
        const char *name;
        TScript silent;
        std::function<bool(const THttpCli &)> silentNow;
    } cases[] = {
        {"after the connect", TScript().ReadUntil("\r\n\r\n").ReadToEnd(),
         [](const THttpCli &c) { return c.State() == httpWaitingHeader; }},
        {"after the head", TScript().ReadUntil("\r\n\r\n").Send(head).ReadToEnd(),
         [](const THttpCli &c) { return c.State() == httpWaitingBody; }},
        {"mid-document", TScript().ReadUntil("\r\n\r\n").Send(head + "abc").ReadToEnd(),
         [](const THttpCli &c) { return c.RcvdCount() == 3; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TStepClock clock;
        TScriptedServer server({c.silent, TScript().ReadUntil("\r\n\r\n").Send(OkResponse).Close()});
        THttpCli client;
        THttpEvents events(client);
        TMemoryStream document;
        client.RcvdStream = &document;
        client.Timeout = 60;
        client.URL = "http://" + server.Address() + "/x";
        client.GetASync();
        ASSERT_TRUE(WaitFor([&] { return c.silentNow(client); }));
        ASSERT_TRUE(WaitFor([&] { return !server.Received(0).empty(); }));

        clock.Now += 59'999;
        RunEventLoopFor(30);
        EXPECT_EQ(events.DoneCount, 0) << "one millisecond short of the time-out";
        clock.Now += 1;
        ASSERT_TRUE(events.WaitDone(2000));
        RunEventLoopFor(30);
        ExpectTimedOut(client, events, "60");
        EXPECT_TRUE(WaitFor([&] { return server.Finished(0); }, 3000)) << "the connection was closed";

        events.Events.clear();
        events.DoneCount = 0;
        client.RcvdStream = nullptr;
        client.GetASync();
        ASSERT_TRUE(events.WaitDone());
        EXPECT_EQ(client.StatusCode(), 200);
        EXPECT_EQ(client.ReasonPhrase(), "OK");
        EXPECT_EQ(events.Events.back(), "done 1 0");
        EXPECT_EQ(server.Received(1), "GET /x HTTP/1.0\r\nHost: " + server.Address() + "\r\n\r\n");
    }
}

// An answer that is whole (every byte its Content-Length announced, or a head that carries no
// document) from a server that then keeps the connection open ends well at the time-out, as at
// the close: nothing of it was lost.
TEST(HttpTimeout, AWholeAnswerEndsWellWhenTheServerDoesNotClose)
{
    const struct
    {
        THttpRequest kind;
        std::string document;
    } cases[] = {{httpGET, "ok"}, {httpHEAD, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        TStepClock clock;
        TScriptedServer server({TScript().ReadUntil("\r\n\r\n").Send(OkResponse).ReadToEnd()});
        THttpCli client;
        THttpEvents events(client);
        TMemoryStream document;
        client.RcvdStream = &document;
        client.Timeout = 60;
        client.URL = "http://" + server.Address() + "/x";
        c.kind == httpGET ? client.GetASync() : client.HeadASync();
        const auto received = static_cast<int64_t>(c.document.size());
        ASSERT_TRUE(
            WaitFor([&] { return client.State() == httpWaitingBody && client.RcvdCount() == received; }));
        clock.Now += 60'000;
        ASSERT_TRUE(events.WaitDone(2000));
        EXPECT_EQ(client.StatusCode(), 200);
        EXPECT_EQ(client.DocComplete(), c.kind == httpGET) << "an answer to HEAD carries no document";
        EXPECT_EQ(events.DoneError, 0);
        EXPECT_EQ(document.Text(), c.document);
        EXPECT_EQ(events.Has("doc end"), c.kind == httpGET);
    }
}

// The wait counts from the last byte that came, not from the start of the document.
TEST(HttpTimeout, EveryByteRestartsTheWait)
{
    TStepClock clock;
    TScriptedServer server({TScript()
                                .ReadUntil("\r\n\r\n")
                                .Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc")
                                .Pause(500)
                                .Send("de")
                                .ReadToEnd()});
    THttpCli client;
    THttpEvents events(client);
    client.Timeout = 60;
    client.URL = "http://" + server.Address() + "/x";
    client.GetASync();
    ASSERT_TRUE(WaitFor([&] { return client.RcvdCount() == 3; }));
    clock.Now += 59'000;
    ASSERT_TRUE(WaitFor([&] { return client.RcvdCount() == 5; }));
    clock.Now += 59'000;
    RunEventLoopFor(30);
    EXPECT_EQ(events.DoneCount, 0) << "118 s into the document, 59 s after its last bytes";
    clock.Now += 1'000;
    ASSERT_TRUE(events.WaitDone(2000));
    ExpectTimedOut(client, events, "60");
}

// A connect that never completes is bounded too; a Timeout of 0 waits for ever.
// A name server that does not answer holds the request no longer than the time-out either.
TEST(HttpTimeout, NameLookupThatNeverAnswers)
{
    TStepClock clock;
    const TScriptedResolver resolver(TScriptedResolver::TNames{{"unanswered.test", {"127.0.0.1"}}}, 3000);
    THttpCli client;
    THttpEvents events(client);
    client.Timeout = 5;
    client.URL = "http://unanswered.test/x";
    client.GetASync();
    RunEventLoopFor(30);
    ASSERT_EQ(client.State(), httpDnsLookup);
    clock.Now += 5'000;
    ASSERT_TRUE(events.WaitDone(2000));
    RunEventLoopFor(30);
    ExpectTimedOut(client, events, "5");
}

TEST(HttpTimeout, ConnectThatNeverCompletes)
{
    TStepClock clock;
    TStalledListener stalled;
    ASSERT_TRUE(stalled.Ready());
    THttpCli client;
    THttpEvents events(client);
    client.URL = "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/x";

    client.GetASync();
    RunEventLoopFor(30);
    ASSERT_EQ(client.State(), httpNotConnected);
    clock.Now += 24 * 3600 * 1000;
    RunEventLoopFor(50);
    EXPECT_EQ(client.State(), httpNotConnected) << "Timeout 0 never ends the wait";
    client.Abort();
    ASSERT_TRUE(events.WaitDone());

    events.Events.clear();
    events.DoneCount = 0;
    client.Timeout = 5;
    client.GetASync();
    RunEventLoopFor(30);
    ASSERT_EQ(client.State(), httpNotConnected);
    clock.Now += 5'000;
    ASSERT_TRUE(events.WaitDone(2000));
    RunEventLoopFor(30);
    ExpectTimedOut(client, events, "5");
    EXPECT_EQ(events.Only("header"), TStrings{}) << "no request was sent";
}

// The synchronous form (the version check's) ends by the time-out as well, and raises.
TEST(HttpTimeout, SynchronousGetIsBounded)
{
    TStepClock clock;
    TSilentListener silent;
    THttpCli client;
    THttpEvents events(client);
    client.Timeout = 60;
    client.URL = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/version.htm";
    // The clock moves on by itself while Get waits, ten seconds every few milliseconds.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { clock.Now += 10'000; });
    ticker.start(5);
    try {
        client.Get();
        FAIL() << "Get returned without an error";
    } catch (const EHttpException &error) {
        EXPECT_EQ(error.Message, "Connection timed out (no data for 60 s)");
        EXPECT_EQ(error.ErrorCode, HttpLocalFailure);
    }
    ticker.stop();
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(events.Only("done"), TStrings{"done 1 10060"});
}
