/*
 * Runs TSmtpClient against local servers. TSmtpSink records each received message with its
 * envelope sender, recipients, data and peer port, while the silent listeners accept but never
 * greet, or never complete a connection. The fixture points the client at the sink and supplies
 * the body through OnGetData, one line per call. The tests check header and body text, reuse and
 * replacement of the connection, and error messages. They also check time-outs on a stepped clock,
 * and the refusal of line breaks in headers, addresses and body lines.
 */
#include <gtest/gtest.h>

#include <regex>

#include <QDateTime>
#include <QTimer>

#include "smtp/SmtpClient.h"
#include "support/EventLoop.h"
#include "support/ScriptedResolver.h"
#include "support/SilentPorts.h"
#include "support/SmtpSink.h"
#include "support/StepClock.h"

namespace {
class SmtpClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Sink.Port(), 0) << Sink.Error();
        Client.Host = "127.0.0.1";
        Client.Port = std::to_string(Sink.Port());
        SetAddresses(Client);
        // Called with line numbers from 1. For six body lines, calls 1 to 6 supply text, and call
        // 7 finds 7 > 6, sets More false and supplies nothing. MaxLen caps each line.
        Client.OnGetData = [this](TSmtpClient *, int LineNum, std::string &MsgLine, int MaxLen, bool &More) {
            LineNums.push_back(LineNum);
            More = LineNum <= static_cast<int>(Body.size());
            if (More)
                MsgLine = Body[LineNum - 1].substr(0, MaxLen);
        };
    }

    static void SetAddresses(TSmtpClient &client)
    {
        client.FromName = "jo@example.org";
        client.HdrFrom = "Jo <jo@example.org>";
        client.HdrTo = "author@example.net";
        client.HdrSubject = "Brisklet Status Log";
        client.RcptName = {"author@example.net"};
        client.CharSet = "iso-8859-1";
    }

    TSmtpSink Sink;
    TSmtpClient Client;
    std::vector<std::string> Body;
    std::vector<int> LineNums;
};
} // namespace

TEST_F(SmtpClient, SendsTheHeaderLinesAndTheBodyLineByLine)
{
    // The 1500-character line arrives as 1023 characters, and lines starting with dots arrive
    // unchanged.
    Body = {"first", ".dot at the start", "..two dots", "", std::string(1500, 'x'), "last"};
    bool timerRan = false;
    // A zero-delay single-shot timer fires only if Qt's event loop runs, so this proves Mail kept
    // events flowing while it waited.
    QTimer::singleShot(0, [&] { timerRan = true; });
    ASSERT_TRUE(Client.Mail()) << Client.ErrorMessage();
    EXPECT_TRUE(timerRan) << "the event loop ran while Mail waited";
    // Seven calls for six lines: the seventh reports the end.
    EXPECT_EQ(LineNums, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));

    const auto messages = Sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].From, "jo@example.org");
    EXPECT_EQ(messages[0].Rcpt, (std::vector<std::string>{"author@example.net"}));
    const std::string &data = messages[0].Data;
    const size_t end = data.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    // The header ends at the first empty line; end + 2 keeps the last header line's CR LF for the
    // regex.
    const std::string header = data.substr(0, end + 2);
    const std::regex expected(
        "From: Jo <jo@example.org>\r\n"
        "To: author@example.net\r\n"
        "Subject: Brisklet Status Log\r\n"
        "Mime-Version: 1\\.0\r\n"
        "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
        "Date: ((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4})\r\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(header, match, expected)) << header;
    // The captured date must also parse as RFC 2822 and lie within a minute of now, so a
    // well-formed but wrong date fails.
    const QDateTime date = QDateTime::fromString(QString::fromStdString(match[1]), Qt::RFC2822Date);
    ASSERT_TRUE(date.isValid());
    EXPECT_LE(std::abs(date.secsTo(QDateTime::currentDateTime())), 60);

    EXPECT_EQ(data.substr(end + 4),
              "first\r\n.dot at the start\r\n..two dots\r\n\r\n" + std::string(1023, 'x') + "\r\nlast\r\n");
}

TEST_F(SmtpClient, EmptyBodyAndTheConnectionIsReused)
{
    // Body is still empty here, so the first call to OnGetData already ends the body.
    ASSERT_TRUE(Client.Mail()) << Client.ErrorMessage();
    Body = {"second message"};
    LineNums.clear();
    ASSERT_TRUE(Client.Mail()) << Client.ErrorMessage();
    EXPECT_TRUE(Client.Connected());

    const auto messages = Sink.Messages();
    ASSERT_EQ(messages.size(), 2u);
    const std::string &first = messages[0].Data;
    EXPECT_EQ(first.substr(first.size() - 4), "\r\n\r\n") << "the header's empty line and no body";
    EXPECT_EQ(messages[1].Data.substr(messages[1].Data.find("\r\n\r\n")), "\r\n\r\nsecond message\r\n");
    // The same peer port at the sink means both messages used one TCP connection.
    EXPECT_EQ(messages[0].PeerPort, messages[1].PeerPort) << "one connection for both";
}

TEST_F(SmtpClient, AConnectionClosedByTheServerIsReplacedAtTheNextMail)
{
    // A second sink owned here so it can be destroyed between two messages.
    auto first = std::make_unique<TSmtpSink>();
    ASSERT_NE(first->Port(), 0) << first->Error();
    Client.Port = std::to_string(first->Port());
    ASSERT_TRUE(Client.Mail()) << Client.ErrorMessage();
    first.reset();
    // Destroying the sink closes the server side; WaitFor gives the client time to notice and drop
    // its connection.
    ASSERT_TRUE(WaitFor([&] { return !Client.Connected(); }, 5000));

    Client.Port = std::to_string(Sink.Port());
    // Mail connects anew, now to the fixture's sink, which gets only this message.
    ASSERT_TRUE(Client.Mail()) << Client.ErrorMessage();
    EXPECT_EQ(Sink.Messages().size(), 1u);
}

TEST_F(SmtpClient, FailuresSayWhy)
{
    const int closedPort = ClosedPort();
    const struct
    {
        const char *name;
        std::function<void(TSmtpClient &)> setup;
        std::string error;
    } cases[] = {
        {"empty host", [](TSmtpClient &c) { c.Host = ""; }, "No host specified"},
        {"refused port", [&](TSmtpClient &c) { c.Port = std::to_string(closedPort); },
         "Can't connect to host '127.0.0.1'"},
        {"bad port", [](TSmtpClient &c) { c.Port = "no-such-service"; }, "Can't connect to host '127.0.0.1'"},
        {"no recipient", [](TSmtpClient &c) { c.RcptName.clear(); }, "No recipient specified"},
        {"rejected recipient", [](TSmtpClient &c) { c.RcptName = {"reject@example.net"}; },
         "550 5.1.1 <reject@example.net>: no such user here"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client per case copies only the fields it needs from the fixture's client, so
        // cases cannot affect one another.
        TSmtpClient client;
        client.Host = Client.Host;
        client.Port = Client.Port;
        client.FromName = Client.FromName;
        client.HdrTo = Client.HdrTo;
        client.RcptName = Client.RcptName;
        c.setup(client);
        EXPECT_FALSE(client.Mail());
        EXPECT_EQ(client.ErrorMessage(), c.error);
    }
    // None of the failing cases delivered a message.
    EXPECT_TRUE(Sink.Messages().empty());

    // Still usable after a refused recipient.
    Client.RcptName = {"reject@example.net"};
    EXPECT_FALSE(Client.Mail());
    Client.RcptName = {"author@example.net"};
    EXPECT_TRUE(Client.Mail()) << Client.ErrorMessage();
}

TEST_F(SmtpClient, ASecondMailWhileOneIsUnderwayIsRefused)
{
    Body = {"a"};
    std::string nested;
    // Mail is called on the same client from inside its own sending. That nested call must fail at
    // once without disturbing the outer message, which still arrives with its one line.
    Client.OnGetData = [&](TSmtpClient *sender, int LineNum, std::string &MsgLine, int, bool &More) {
        if (LineNum == 1) {
            EXPECT_FALSE(sender->Mail());
            nested = sender->ErrorMessage();
        }
        More = LineNum == 1;
        MsgLine = "a";
    };
    EXPECT_TRUE(Client.Mail()) << Client.ErrorMessage();
    EXPECT_EQ(nested, "A message is being sent already");
    EXPECT_EQ(Sink.Messages().size(), 1u);
}

// A server that never answers, or a connect that never completes, ends the message after Timeout
// seconds of the tick clock (15 unless the owner sets another), and the next message goes out.
TEST_F(SmtpClient, ASilentServerTimesOut)
{
    TSilentListener silent;
    TStalledListener stalled;
    ASSERT_TRUE(stalled.Ready());
    // A name server that does not answer within the test; its late answer goes nowhere.
    const TScriptedResolver resolver(TScriptedResolver::TNames{{"unanswered.test", {"127.0.0.1"}}}, 3000);
    const struct
    {
        const char *name;
        const char *host;
        int port;
        int timeout;
    } cases[] = {
        {"no greeting", "127.0.0.1", silent.Port(), 15},
        {"no connection", "127.0.0.1", stalled.Port(), 15},
        {"no answer to the name lookup", "unanswered.test", silent.Port(), 15},
        {"a time-out the owner set", "127.0.0.1", silent.Port(), 60},
    };
    TSmtpClient client;
    SetAddresses(client);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stepped clock per case, so time moves only when the ticker adds to Now.
        TStepClock clock;
        // Mail waits in its own loop; the clock moves on by a second every few milliseconds of it.
        uint32_t waited = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            clock.Now += 1'000;
            waited += 1'000;
        });
        // Every 2 ms of real time the clock jumps one second, so a 15 s time-out passes after
        // about 15 ticks. waited counts those seconds so the test can check that Mail did not give
        // up early.
        ticker.start(2);
        client.Host = c.host;
        client.Port = std::to_string(c.port);
        // The client is reused, so a Timeout set here stays; that is why the 60 s case comes last.
        if (c.timeout != 15)
            client.Timeout = c.timeout;
        EXPECT_FALSE(client.Mail());
        EXPECT_EQ(client.ErrorMessage(),
                  "Connection timed out (no data for " + std::to_string(c.timeout) + " s)");
        EXPECT_GE(waited, static_cast<uint32_t>(c.timeout) * 1000u);
        EXPECT_FALSE(client.Connected());
    }
    // After the time-outs the connection is gone, and a normal send on the same client must still
    // succeed.
    client.Host = "127.0.0.1";
    client.Port = std::to_string(Sink.Port());
    ASSERT_TRUE(client.Mail()) << client.ErrorMessage();
    EXPECT_EQ(Sink.Messages().size(), 1u);
}

// A line break (or a NUL, which ends a line for some servers) in a header value or an address
// would let outside text add header lines or commands. Such a message is refused before anything
// goes out: the open connection is left as it was and the sink receives nothing for it.
TEST_F(SmtpClient, LineBreaksInHeadersAndAddressesAreRefusedBeforeSending)
{
    // A connection is opened first so each refusal can be checked against it.
    ASSERT_TRUE(Client.Mail()) << Client.ErrorMessage();
    ASSERT_TRUE(Client.Connected());
    const struct
    {
        const char *Name;
        std::function<void(TSmtpClient &)> Spoil;
    } rows[] = {
        {"CR LF in subject", [](TSmtpClient &c) { c.HdrSubject = "log\r\nBcc: victim@example.com"; }},
        {"LF in subject", [](TSmtpClient &c) { c.HdrSubject = "log\nBcc: victim@example.com"; }},
        {"CR in header from", [](TSmtpClient &c) { c.HdrFrom = "jo@example.org\rX-Injected: 1"; }},
        {"NUL in header to", [](TSmtpClient &c) { c.HdrTo = std::string("author@example.net\0x", 20); }},
        {"CR LF in sender", [](TSmtpClient &c) { c.FromName = "a@b>\r\nRCPT TO:<victim@example.com"; }},
        {"LF in recipient", [](TSmtpClient &c) { c.RcptName = {"author@example.net>\nDATA"}; }},
        {"NUL in character set", [](TSmtpClient &c) { c.CharSet = std::string("utf-8\0", 6); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        // This client has no connection, and it must stay unconnected, so the refusal comes before
        // any connect.
        TSmtpClient spoilt;
        spoilt.Host = Client.Host;
        spoilt.Port = Client.Port;
        SetAddresses(spoilt);
        row.Spoil(spoilt);
        EXPECT_FALSE(spoilt.Mail());
        EXPECT_EQ(spoilt.ErrorMessage(), "A header or address holds a line break or NUL");
        EXPECT_FALSE(spoilt.Connected());

        // The same on the open connection: it survives, so nothing was sent on it.
        row.Spoil(Client);
        EXPECT_FALSE(Client.Mail());
        EXPECT_EQ(Client.ErrorMessage(), "A header or address holds a line break or NUL");
        EXPECT_TRUE(Client.Connected());
        // Restore the good values, since each row spoils a different field.
        SetAddresses(Client);
    }
    Body = {"after the refusals"};
    ASSERT_TRUE(Client.Mail()) << Client.ErrorMessage();
    const auto messages = Sink.Messages();
    // The two messages are the one before the loop and the one just sent; they share a connection
    // and the original recipient, and carry no Bcc text.
    ASSERT_EQ(messages.size(), 2u) << "nothing arrived for a refused message";
    EXPECT_EQ(messages[1].PeerPort, messages[0].PeerPort);
    EXPECT_EQ(messages[1].Rcpt, (std::vector<std::string>{"author@example.net"}));
    EXPECT_EQ(messages[1].Data.find("Bcc"), std::string::npos);
}

// The server removes one leading dot from every line and takes a line of a single dot as the end
// of the message; what arrives must be exactly the lines supplied.
TEST_F(SmtpClient, BodyLinesArriveAsSupplied)
{
    const struct
    {
        const char *Name;
        std::vector<std::string> Lines;
        std::string Received;
    } rows[] = {
        {"a line that is only a dot", {"a", ".", "b"}, "a\r\n.\r\nb\r\n"},
        {"dots only, the last line too", {"..", "...", "."}, "..\r\n...\r\n.\r\n"},
        {"a single dot as the whole body", {"."}, ".\r\n"},
        {"last line without a line end", {"x", "no end"}, "x\r\nno end\r\n"},
        {"empty last line", {"x", ""}, "x\r\n\r\n"},
        // Line breaks inside a supplied line must not end the line, let alone the message.
        {"line breaks inside a line",
         {"a\r\n.\r\nMAIL FROM:<x@example.com>", "b\n.\nc", ".\r"},
         "a  .  MAIL FROM:<x@example.com>\r\nb . c\r\n. \r\n"},
    };
    // All rows send through the one sink, so the count grows by one per row and the newest message
    // is last.
    std::size_t sent = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        Body = row.Lines;
        ASSERT_TRUE(Client.Mail()) << Client.ErrorMessage();
        const auto messages = Sink.Messages();
        ASSERT_EQ(messages.size(), ++sent);
        const std::string &data = messages.back().Data;
        EXPECT_EQ(data.substr(data.find("\r\n\r\n") + 4), row.Received);
    }
}
