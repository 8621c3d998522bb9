/*
 * Tests TWSocket over loopback: connect outcomes, sending and receiving, shutdown, peer close, TLS
 * failures, destruction and exceptions inside handlers, linger, a large echo through a listening
 * socket, name lookups and error texts. ConnectTo and TConnectedPair build a connected client with
 * a TPeerEnd peer taken from a TPosixListener, running the blocking accept on another thread while
 * WaitFor pumps the event loop. The WSocketTransport cases run once over plain TCP and once over
 * TLS verified against the test CA. Many checks hinge on timing. Outcomes must come from the loop,
 * not from inside the call that caused them, Close being the one call that reports at once, and no
 * event may follow a close.
 */
#include "net/WSocket.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/PeerEnd.h"
#include "net/SocketEvents.h"
#include "net/PosixPeer.h"
#include "net/ServicePort.h"
#include "support/EventLoop.h"
#include "support/TestCertificates.h"
#include "util/AppException.h"

namespace {

// Connects a socket to the listener, plain or with TLS verified against the test CA, and returns
// the peer's end once OnSessionConnected has come (null when it did not).
std::unique_ptr<TPeerEnd> ConnectTo(TWSocket &client, TPosixListener &listener, TTransport transport,
                                    int &connectError)
{
    client.Addr = "127.0.0.1";
    client.Port = listener.PortText();
    if (transport == trTls) {
        client.TlsMode = tlsVerify;
        client.TlsCAFile = TestCertificates().CAFile;
    }
    bool connected = false;
    // The flag is kept apart from the error, since 0 is also the success code.
    client.OnSessionConnected = [&](TCustomWSocket *, uint16_t e) {
        connectError = e;
        connected = true;
    };
    client.Connect();
    // The TLS server's handshake blocks, so it runs beside the event loop that drives the client's.
    auto accepted = std::async(std::launch::async, [&] { return AcceptPeer(listener.Fd, transport); });
    // EXPECT rather than ASSERT, so a timeout still reaches get() and the accepting thread is
    // joined.
    EXPECT_TRUE(WaitFor([&] { return connected; }, 5000));
    // Cleared before returning, so later events on this client never write to this frame's locals.
    client.OnSessionConnected = nullptr;
    return accepted.get();
}

// A client connected to a peer; Peer is the peer's end.
struct TConnectedPair
{
    // Members are built in declaration order, Listener, Client, ConnectError, then Peer, before
    // this body runs. ConnectTo therefore gets a listening socket and a fresh client, and on
    // destruction Peer goes first and Listener last.
    explicit TConnectedPair(TTransport transport = trPlain)
    {
        Peer = ConnectTo(Client, Listener, transport, ConnectError);
    }
    TPosixListener Listener;
    TWSocket Client;
    // Stays -1 when no connected event came, which a test can tell apart from success (0).
    int ConnectError = -1;
    std::unique_ptr<TPeerEnd> Peer;
};

// The event rules hold alike for plain TCP and for TLS: these cases run over both.
class WSocketTransport : public ::testing::TestWithParam<TTransport>
{};

// The generator names the instantiations Tls and Plain instead of numbering them.
INSTANTIATE_TEST_SUITE_P(Both, WSocketTransport, ::testing::Values(trPlain, trTls),
                         [](const ::testing::TestParamInfo<TTransport> &row) {
                             return row.param == trTls ? "Tls" : "Plain";
                         });

// Connect returns in wsConnecting with nothing logged. The single connected event carries the
// refusal, the socket ends closed with no handle, and the extra 30 ms of loop shows that no closed
// event follows.
TEST(WSocketConnect, RefusedPortReportsFromTheLoopAndClosesWithoutClosedEvent)
{
    TWSocket socket;
    TEventLog log(socket);
    socket.Addr = "127.0.0.1";
    socket.Port = ClosedPort();
    socket.Connect();
    EXPECT_EQ(socket.State(), wsConnecting);
    EXPECT_TRUE(log.Events.empty()) << "the outcome must not arrive inside Connect";
    ASSERT_TRUE(WaitFor([&] { return !log.Events.empty(); }, 2000));
    RunEventLoopFor(30);
    EXPECT_EQ(log.Events, std::vector<std::string>{"connected 10061"});
    EXPECT_EQ(socket.State(), wsClosed);
    EXPECT_EQ(socket.LastError(), WSAECONNREFUSED);
    EXPECT_EQ(socket.HSocket(), INVALID_SOCKET);
}

TEST(WSocketConnect, HandlerMayConnectAgainAfterAFailure)
{
    TPosixListener listener;
    TWSocket socket;
    std::vector<int> outcomes;
    // The handler connects again from inside its own failure event, this time to the listener's
    // port. The socket must accept that and report 0 for the second attempt.
    socket.OnSessionConnected = [&](TCustomWSocket *sender, uint16_t error) {
        outcomes.push_back(error);
        if (error != 0) {
            sender->Port = listener.PortText();
            sender->Connect();
        }
    };
    socket.Addr = "127.0.0.1";
    socket.Port = ClosedPort();
    socket.Connect();
    ASSERT_TRUE(WaitFor([&] { return outcomes.size() == 2; }, 2000));
    EXPECT_EQ(outcomes, (std::vector<int>{WSAECONNREFUSED, 0}));
    EXPECT_EQ(socket.State(), wsConnected);
}

// Synchronous waits pump the loop with ProcessMessages alone: it must dispatch socket events.
TEST(WSocketConnect, ProcessMessagesDeliversSocketEvents)
{
    TPosixListener listener;
    TWSocket socket;
    int outcome = -1;
    socket.OnSessionConnected = [&](TCustomWSocket *, uint16_t error) { outcome = error; };
    socket.Addr = "127.0.0.1";
    socket.Port = listener.PortText();
    socket.Connect();
    // Pumps only ProcessMessages until the deadline, with no WaitFor, so the connected event can
    // only arrive through that call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (outcome < 0 && std::chrono::steady_clock::now() < deadline)
        TWSocket::ProcessMessages();
    EXPECT_EQ(outcome, 0);
}

TEST(WSocketConnect, BadPortTextRaisesInvalidArgument)
{
    TWSocket socket;
    socket.Addr = "127.0.0.1";
    // "80x" is not all digits, "70000" is above the port range, and the empty text and unknown
    // name have no port. Each must throw with WSAEINVAL and the exact message, set LastError and
    // leave the socket closed, so the next row can Connect again.
    for (const char *port : {"no-such-service-here", "", "80x", "70000"}) {
        socket.Port = port;
        try {
            socket.Connect();
            ADD_FAILURE() << "no exception for port '" << port << "'";
        } catch (const ESocketException &e) {
            EXPECT_EQ(e.ErrorCode, WSAEINVAL);
            EXPECT_STREQ(e.what(), "Error 10022 in function Connect\nInvalid argument");
        }
        EXPECT_EQ(socket.LastError(), WSAEINVAL);
        EXPECT_EQ(socket.State(), wsClosed);
    }
    // A service name known to the system is a port.
    socket.Port = "http";
    // Connect only needs to start here. Abort ends it at once, without waiting for any outcome.
    EXPECT_NO_THROW(socket.Connect());
    socket.Abort();
}

// The clients' service names work without the system's services database, which is never asked:
// it may sit behind a network lookup.
TEST(WSocketConnect, PortTextsAndServiceNames)
{
    struct TCase
    {
        const char *Port;
        // -1 marks a refused text. Leading zeros are accepted, but signs, spaces, values above
        // 65535 and digit strings too long to fit are refused. Of the names tried, only the
        // lowercase ftp, http, https and smtp are known.
        int Expected;
    };
    for (const TCase &c :
         {TCase{"ftp", 21}, TCase{"http", 80}, TCase{"https", 443}, TCase{"smtp", 25}, TCase{"0", 0},
          TCase{"8080", 8080}, TCase{"65535", 65535}, TCase{"00021", 21}, TCase{"65536", -1},
          TCase{"99999999999999999999", -1}, TCase{"", -1}, TCase{"80x", -1}, TCase{"+80", -1},
          TCase{" 80", -1}, TCase{"-1", -1}, TCase{"gopher", -1}, TCase{"HTTP", -1}}) {
        EXPECT_EQ(PortOfService(c.Port), c.Expected) << c.Port;
    }
}

TEST_P(WSocketTransport, SendReceiveAndClose)
{
    TConnectedPair pair(GetParam());
    ASSERT_EQ(pair.ConnectError, 0);
    ASSERT_TRUE(pair.Peer);
    TWSocket &client = pair.Client;
    EXPECT_EQ(client.State(), wsConnected);
    EXPECT_EQ(client.GetPeerAddr(), "127.0.0.1");
    EXPECT_EQ(client.GetPeerPort(), pair.Listener.PortText());

    char buffer[64];
    // Nothing has arrived yet, so Receive returns -1 with WSAEWOULDBLOCK instead of blocking.
    EXPECT_EQ(client.Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(client.LastError(), WSAEWOULDBLOCK);

    // The log is attached after connecting, so its first entry can only come from the send.
    TEventLog log(client);
    std::string received;
    client.OnDataAvailable = [&](TCustomWSocket *sender, uint16_t) {
        const int n = sender->Receive(buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<size_t>(n));
    };
    // SendStr returns the count accepted at once. OnDataSent comes later from the loop.
    EXPECT_EQ(client.SendStr("hello"), 5);
    EXPECT_TRUE(log.Events.empty()) << "OnDataSent must not fire inside Send";
    ASSERT_TRUE(WaitFor([&] { return log.Events == std::vector<std::string>{"sent"}; }, 2000));
    EXPECT_EQ(pair.Peer->Read(), "hello");

    pair.Peer->Write("world");
    ASSERT_TRUE(WaitFor([&] { return received == "world"; }, 2000));

    // Close reports closed inside the call. The second Close and the Abort after it log nothing,
    // even with 30 ms more of loop.
    client.Close();
    EXPECT_EQ(log.Events, (std::vector<std::string>{"sent", "closed"})) << "inside Close";
    client.Close();
    client.Abort();
    RunEventLoopFor(30);
    EXPECT_EQ(log.Events, (std::vector<std::string>{"sent", "closed"}));
    EXPECT_EQ(client.State(), wsClosed);
    // A closed socket refuses to send, with WSAENOTCONN.
    EXPECT_EQ(client.Send("x", 1), -1);
    EXPECT_EQ(client.LastError(), WSAENOTCONN);
    // A TLS client ends its stream with close_notify.
    EXPECT_EQ(pair.Peer->Read(), "");
}

// The peer writes and then goes away; every byte must come through OnDataAvailable before
// OnSessionClosed, which carries 0 for an orderly close and the reset error otherwise. Over TLS,
// a TCP close without close_notify is an orderly close too, told apart only by
// TlsCloseNotifyReceived.
TEST_P(WSocketTransport, PeerCloseDeliversRemainingDataFirst)
{
    // Drop ends the TCP stream without close_notify over TLS, which is why only Close sets
    // TlsCloseNotifyReceived below.
    enum TEnd
    {
        Close,
        Drop,
        Reset
    };
    struct TCase
    {
        TEnd End;
        size_t Size;
        int Error;
    };
    for (const TCase &c :
         {TCase{Close, 300000, 0}, TCase{Drop, 300000, 0}, TCase{Reset, 1000, WSAECONNRESET}}) {
        SCOPED_TRACE(c.End);
        TConnectedPair pair(GetParam());
        ASSERT_TRUE(pair.Peer);
        std::string received;
        std::vector<std::string> order;
        pair.Client.OnDataAvailable = [&](TCustomWSocket *sender, uint16_t) {
            char buffer[4096];
            const int n = sender->Receive(buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, static_cast<size_t>(n));
            // One "data" entry per run of data events, so the expected order is exactly one "data"
            // then the closed entry, however many reads it took.
            if (order.empty() || order.back() != "data")
                order.push_back("data");
        };
        pair.Client.OnSessionClosed = [&](TCustomWSocket *, uint16_t error) {
            // The entry records how many bytes had arrived at the close, so it also proves every
            // byte came first.
            order.push_back("closed " + std::to_string(error) + " after " + std::to_string(received.size()));
        };
        const std::string data = Pattern(c.Size);
        pair.Peer->Write(data);
        if (c.End == Reset) {
            // Only reset once the bytes are with the client, as a reset throws away unsent ones.
            ASSERT_TRUE(WaitFor([&] { return received.size() == data.size(); }, 2000));
            pair.Peer->Reset();
        } else if (c.End == Drop) {
            pair.Peer->Drop();
        } else {
            pair.Peer->Close();
        }
        // The loop runs 30 ms past the second entry, so that any event after the close would show
        // up in the order.
        ASSERT_TRUE(WaitFor([&] { return order.size() >= 2; }, 3000));
        RunEventLoopFor(30);
        EXPECT_EQ(order, (std::vector<std::string>{"data", "closed " + std::to_string(c.Error) + " after " +
                                                               std::to_string(c.Size)}));
        EXPECT_TRUE(received == data);
        EXPECT_EQ(pair.Client.State(), wsClosed);
        EXPECT_EQ(pair.Client.TlsCloseNotifyReceived(), GetParam() == trTls && c.End == Close);
    }
}

// OpenSSL reads far ahead of small reads: what it holds must still come out, with no new bytes
// on the descriptor to announce it.
TEST_P(WSocketTransport, SmallReadsGetEverythingTheSocketHolds)
{
    TConnectedPair pair(GetParam());
    ASSERT_TRUE(pair.Peer);
    std::string received;
    pair.Client.OnDataAvailable = [&](TCustomWSocket *sender, uint16_t) {
        // A 1000-byte buffer against 200000 bytes needs at least 200 data events. Each must come
        // while the TLS layer holds decrypted bytes, even when the descriptor has nothing new.
        char buffer[1000];
        const int n = sender->Receive(buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<size_t>(n));
    };
    const std::string data = Pattern(200000);
    pair.Peer->Write(data);
    EXPECT_TRUE(WaitFor([&] { return received.size() == data.size(); }, 3000)) << received.size();
    EXPECT_TRUE(received == data);
    // The peer never closed, so the socket must still be connected.
    EXPECT_EQ(pair.Client.State(), wsConnected);
}

// Shutdown(1) right after a large Send still delivers every queued byte before the end of data;
// Shutdown(2) ends the connection through OnSessionClosed from the loop.
TEST_P(WSocketTransport, ShutdownSendingSideAfterQueuedData)
{
    TConnectedPair pair(GetParam());
    ASSERT_TRUE(pair.Peer);
    // More than the system's buffers on both ends hold, so that some stays queued.
    const std::string data = Pattern(32 << 20);
    // Send accepts all 32 MiB at once and queues whatever the system cannot take.
    // BufferedByteCount confirms that some is still queued when Shutdown(1) runs.
    ASSERT_EQ(pair.Client.Send(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    ASSERT_GT(pair.Client.BufferedByteCount(), 0);
    pair.Client.Shutdown(1);
    // After Shutdown(1), new sends fail with WSAESHUTDOWN, yet the bytes queued earlier must still
    // go out.
    EXPECT_EQ(pair.Client.SendStr("late"), -1);
    EXPECT_EQ(pair.Client.LastError(), WSAESHUTDOWN);

    std::string peerReceived;
    std::atomic<bool> peerDone = false;
    // The peer reads on its own thread until Read returns empty, the end of data, while WaitFor
    // pumps the loop that drains the client's queue.
    std::thread reader([&] {
        for (std::string chunk; !(chunk = pair.Peer->Read()).empty();)
            peerReceived += chunk;
        peerDone = true;
    });
    const bool finished = WaitFor([&] { return peerDone.load(); }, 5000);
    // On timeout, Interrupt unblocks the reader so that join cannot hang.
    if (!finished)
        pair.Peer->Interrupt();
    reader.join();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(peerReceived == data);

    int closed = -1;
    pair.Client.OnSessionClosed = [&](TCustomWSocket *, uint16_t e) { closed = e; };
    // Shutdown(2) must not report inside the call. The closed event comes later from the loop,
    // with 0.
    pair.Client.Shutdown(2);
    EXPECT_EQ(closed, -1) << "not inside Shutdown";
    ASSERT_TRUE(WaitFor([&] { return closed >= 0; }, 2000));
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(pair.Client.State(), wsClosed);
}

TEST_P(WSocketTransport, CloseInsideDataHandlerEndsEverything)
{
    TConnectedPair pair(GetParam());
    ASSERT_TRUE(pair.Peer);
    int dataEvents = 0;
    int closedEvents = 0;
    pair.Client.OnDataAvailable = [&](TCustomWSocket *sender, uint16_t) {
        ++dataEvents;
        // Close inside the handler reports closed before it returns, so closedEvents is already 1
        // here. The 50 ms of loop afterwards must leave both counts at one.
        sender->Close();
        EXPECT_EQ(closedEvents, 1);
    };
    pair.Client.OnSessionClosed = [&](TCustomWSocket *, uint16_t) { ++closedEvents; };
    // Unread data and a peer close both pending: neither may cause another event.
    pair.Peer->Write("abc");
    pair.Peer->Close();
    ASSERT_TRUE(WaitFor([&] { return dataEvents > 0; }, 2000));
    RunEventLoopFor(50);
    EXPECT_EQ(dataEvents, 1);
    EXPECT_EQ(closedEvents, 1);
}

TEST_P(WSocketTransport, OwnerDestroyedInsideHandlerIsSafe)
{
    TPosixListener listener;
    {
        // Deleted by its own handler, so nothing touches socket once the wait ends.
        auto *socket = new TWSocket;
        socket->Addr = "127.0.0.1";
        socket->Port = listener.PortText();
        if (GetParam() == trTls) {
            socket->TlsMode = tlsVerify;
            socket->TlsCAFile = TestCertificates().CAFile;
        }
        bool gone = false;
        socket->OnSessionConnected = [&](TCustomWSocket *sender, uint16_t) {
            gone = true; // the handler goes with the socket: nothing of it may be used after
            delete sender;
        };
        socket->Connect();
        // The peer end returned by get() is thrown away. Only the finished handshake matters.
        auto accepted = std::async(std::launch::async, [&] { return AcceptPeer(listener.Fd, GetParam()); });
        ASSERT_TRUE(WaitFor([&] { return gone; }, 5000));
        accepted.get();
        // Running the loop after the deletion would deliver any event still queued for the deleted
        // socket.
        RunEventLoopFor(20);
    }

    // The same from the data handler while a peer close is also pending.
    auto *reader = new TWSocket;
    int error = -1;
    // ConnectTo clears OnSessionConnected before returning, so only the handlers set below apply
    // to reader.
    std::unique_ptr<TPeerEnd> peer = ConnectTo(*reader, listener, GetParam(), error);
    ASSERT_TRUE(peer);
    bool readerGone = false;
    reader->OnDataAvailable = [&](TCustomWSocket *sender, uint16_t) {
        readerGone = true;
        delete sender;
    };
    // Data and the peer's close are pending together. Deleting inside the data handler must keep
    // the closed handler from ever running.
    reader->OnSessionClosed = [](TCustomWSocket *, uint16_t) { ADD_FAILURE(); };
    peer->Write("x");
    peer->Close();
    ASSERT_TRUE(WaitFor([&] { return readerGone; }, 2000));
    RunEventLoopFor(20);
}

// Exceptions never unwind through the event loop: the data handler's are dropped (and the handler
// is called again for the bytes still there), the other events' reach the application's handler.
TEST_P(WSocketTransport, HandlerExceptionsStayOutOfTheLoop)
{
    std::vector<std::string> escaped;
    // Collects the text of each exception that reaches the application's handler. It is reset
    // before any ASSERT can return, so later tests are not affected.
    SetAppExceptionHandler([&](std::exception_ptr error) { escaped.push_back(ExceptionText(error)); });
    TConnectedPair pair(GetParam());
    ASSERT_TRUE(pair.Peer);
    int dataEvents = 0;
    std::string received;
    pair.Client.OnDataAvailable = [&](TCustomWSocket *sender, uint16_t) {
        // The first call throws before reading, so "abc" stays unread and the handler is called
        // again, when 16 bytes are room enough to take it all.
        if (++dataEvents == 1)
            throw Exception("from the data handler");
        char buffer[16];
        const int n = sender->Receive(buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<size_t>(n));
    };
    pair.Client.OnSessionClosed = [&](TCustomWSocket *, uint16_t) {
        throw Exception("from the close handler");
    };
    pair.Peer->Write("abc");
    pair.Peer->Close();
    // Waits for the close handler's exception, which can only come after the data events and the
    // peer's close.
    const bool done = WaitFor([&] { return !escaped.empty(); }, 2000);
    SetAppExceptionHandler(nullptr);
    ASSERT_TRUE(done);
    EXPECT_EQ(received, "abc");
    // Only the close handler's exception reaches the application. The data handler's is dropped.
    EXPECT_EQ(escaped, std::vector<std::string>{"from the close handler"});
}

// A record that does not decrypt ends the connection after the data before it, with the TLS error.
TEST(WSocketTls, BrokenRecordEndsTheSessionWithTheReason)
{
    TConnectedPair pair(trTls);
    ASSERT_TRUE(pair.Peer);
    std::string received;
    std::vector<std::string> order;
    pair.Client.OnDataAvailable = [&](TCustomWSocket *sender, uint16_t) {
        char buffer[4096];
        const int n = sender->Receive(buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<size_t>(n));
        order.push_back("data");
    };
    pair.Client.OnSessionClosed = [&](TCustomWSocket *, uint16_t error) {
        order.push_back("closed " + std::to_string(error));
    };
    pair.Peer->Write("good");
    // An application-data record header announcing 32 bytes, followed by bytes no key made.
    pair.Peer->WriteRaw(std::string("\x17\x03\x03\x00\x20", 5) + std::string(32, 'x'));
    ASSERT_TRUE(WaitFor([&] { return !order.empty() && order.back() != "data"; }, 3000));
    RunEventLoopFor(30);
    // "good" came in a record before the broken one, so it is delivered in full before the close.
    EXPECT_EQ(received, "good");
    // The close carries the TLS error code, and TlsErrorText names the decryption failure.
    EXPECT_EQ(order.back(), "closed 12001");
    EXPECT_EQ(pair.Client.TlsErrorText(), "TLS failure: decryption failed or bad record mac");
    EXPECT_EQ(pair.Client.State(), wsClosed);
}

TEST(WSocketConnect, LingerSettingsReachTheSystem)
{
    struct TCase
    {
        TSocketLingerOnOff OnOff;
        int Timeout;
        linger Expected;
    };
    // wsLingerOn turns lingering on with the given timeout. wsLingerOff and wsLingerNoSet both
    // leave it off, so l_linger is compared only for rows that expect it on.
    for (const TCase &c : {TCase{wsLingerOn, 0, {1, 0}}, TCase{wsLingerOn, 7, {1, 7}},
                           TCase{wsLingerOff, 7, {0, 0}}, TCase{wsLingerNoSet, 7, {0, 0}}}) {
        // Combines the two settings into one number that tells the rows apart in a failure
        // message.
        SCOPED_TRACE(c.OnOff * 100 + c.Timeout);
        TPosixListener listener;
        TWSocket socket;
        socket.LingerOnOff = c.OnOff;
        socket.LingerTimeout = c.Timeout;
        socket.Addr = "127.0.0.1";
        socket.Port = listener.PortText();
        socket.Connect();
        linger value{-1, -1};
        socklen_t length = sizeof value;
        // Read straight after Connect, before any result, so the option must already be on the
        // socket once it has a handle.
        ASSERT_EQ(getsockopt(socket.HSocket(), SOL_SOCKET, SO_LINGER, &value, &length), 0);
        EXPECT_EQ(value.l_onoff != 0, c.Expected.l_onoff != 0);
        if (c.Expected.l_onoff != 0) {
            EXPECT_EQ(value.l_linger, c.Expected.l_linger);
        }
        // Abort ends each row's socket before its listener goes out of scope.
        socket.Abort();
    }
}

// A large transfer through a second socket that echoes: the send queue takes it all at once,
// drains from the loop, and every byte comes back in order.
TEST(WSocketData, SixteenMebibytesEchoIntact)
{
    TWSocket listener;
    listener.Addr = "127.0.0.1";
    listener.Port = "0";
    listener.Listen();
    EXPECT_EQ(listener.State(), wsListening);
    std::string addr;
    int port = 0;
    ASSERT_EQ(listener.GetSockName(addr, port), 0);
    EXPECT_EQ(addr, "127.0.0.1");
    ASSERT_GT(port, 0);

    TWSocket server;
    // Each accepted connection's raw handle is adopted by server through Dup.
    listener.OnSessionAvailable = [&](TCustomWSocket *sender, uint16_t error) {
        EXPECT_EQ(error, 0);
        server.Dup(sender->Accept());
    };
    std::vector<char> echoBuffer(65536);
    // The server sends back every chunk it reads. What the system cannot take at once stays in
    // server's own send queue.
    server.OnDataAvailable = [&](TCustomWSocket *sender, uint16_t) {
        const int n = sender->Receive(echoBuffer.data(), static_cast<int>(echoBuffer.size()));
        if (n > 0)
            sender->Send(echoBuffer.data(), n);
    };

    TWSocket client;
    client.Addr = "127.0.0.1";
    client.Port = std::to_string(port);
    const std::string data = Pattern(16 << 20);
    std::string received;
    received.reserve(data.size());
    int sentEvents = 0;
    int64_t queuedAtSentEvent = -1;
    // Sends all 16 MiB from inside the connected handler. Send must accept the whole amount, leave
    // some queued, and not yet have raised OnDataSent.
    client.OnSessionConnected = [&](TCustomWSocket *sender, uint16_t error) {
        ASSERT_EQ(error, 0);
        EXPECT_EQ(sender->Send(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
        EXPECT_GT(sender->BufferedByteCount(), 0) << "16 MiB cannot all go out at once";
        EXPECT_EQ(sentEvents, 0);
    };
    // Counts sent events and records the queue size at each. The expected single event with 0
    // queued means OnDataSent fires only once the whole queue has drained.
    client.OnDataSent = [&](TCustomWSocket *sender, uint16_t) {
        ++sentEvents;
        queuedAtSentEvent = sender->BufferedByteCount();
    };
    std::vector<char> readBuffer(65536);
    client.OnDataAvailable = [&](TCustomWSocket *sender, uint16_t) {
        const int n = sender->Receive(readBuffer.data(), static_cast<int>(readBuffer.size()));
        if (n > 0)
            received.append(readBuffer.data(), static_cast<size_t>(n));
    };
    client.Connect();
    ASSERT_TRUE(WaitFor([&] { return received.size() >= data.size(); }, 10000)) << received.size();
    EXPECT_TRUE(received == data);
    EXPECT_EQ(sentEvents, 1);
    EXPECT_EQ(queuedAtSentEvent, 0);
    EXPECT_EQ(server.BufferedByteCount(), 0);

    // Listen, Accept and Dup hand the connection over with the right ends.
    EXPECT_EQ(server.State(), wsConnected);
    EXPECT_EQ(server.GetPeerPort(), client.GetXPort());
    EXPECT_EQ(client.GetPeerPort(), server.GetXPort());
    EXPECT_EQ(server.GetPeerAddr(), "127.0.0.1");
    // No second connection is waiting, so Accept gives INVALID_SOCKET with WSAEWOULDBLOCK.
    EXPECT_EQ(listener.Accept(), INVALID_SOCKET);
    EXPECT_EQ(listener.LastError(), WSAEWOULDBLOCK);

    // The echo side sees the client's close as an orderly one.
    int serverClosed = -1;
    server.OnSessionClosed = [&](TCustomWSocket *, uint16_t error) { serverClosed = error; };
    // With lingering off, Close is a normal close, and the server's closed event is expected to
    // carry 0.
    client.LingerOnOff = wsLingerOff;
    client.Close();
    ASSERT_TRUE(WaitFor([&] { return serverClosed >= 0; }, 2000));
    EXPECT_EQ(serverClosed, 0);
}

// The listening socket itself takes the connection over: accept, close the listener (which
// reports its close at once), then Dup, all inside OnSessionAvailable.
TEST(WSocketData, ListenerTakesOverItsOwnConnection)
{
    TWSocket data;
    data.Addr = "0.0.0.0";
    data.Port = "0";
    data.LingerOnOff = wsLingerOff;
    data.Listen();
    std::string addr;
    int port = 0;
    ASSERT_EQ(data.GetSockName(addr, port), 0);
    EXPECT_EQ(addr, "0.0.0.0");
    std::vector<std::string> events;
    std::string received;
    // Inside one event the listener accepts, closes itself, logs its state and adopts the accepted
    // handle with Dup. Close logs "closed 0" before the "available" entry is pushed, which gives
    // the expected order.
    data.OnSessionAvailable = [&](TCustomWSocket *sender, uint16_t) {
        const TSocket handle = sender->Accept();
        sender->Close();
        events.push_back("available, state " + std::to_string(sender->State()));
        sender->OnDataAvailable = [&](TCustomWSocket *s, uint16_t) {
            char buffer[8];
            const int n = s->Receive(buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, static_cast<size_t>(n));
        };
        sender->Dup(handle);
    };
    data.OnSessionClosed = [&](TCustomWSocket *, uint16_t e) {
        events.push_back("closed " + std::to_string(e));
    };

    // A raw client writes and then closes at once. The final "closed 0" is that peer's close,
    // which comes after its bytes.
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    WriteAll(peer, "transferred data");
    ::close(peer);
    ASSERT_TRUE(WaitFor([&] { return events.size() >= 3; }, 2000));
    RunEventLoopFor(30);
    // The middle entry records the state number seen after Close inside the handler.
    EXPECT_EQ(events, (std::vector<std::string>{"closed 0", "available, state 7", "closed 0"}));
    EXPECT_EQ(received, "transferred data");
    EXPECT_EQ(data.State(), wsClosed);
}

TEST(WSocketDns, DottedAddressAnswersInsideTheCall)
{
    TWSocket socket;
    TEventLog log(socket);
    socket.DnsLookup("127.0.0.1");
    EXPECT_EQ(log.Events, std::vector<std::string>{"dns"});
    EXPECT_EQ(socket.DnsResult(), "127.0.0.1");
    try {
        // An empty name is refused with an exception, not with an event.
        socket.DnsLookup("");
        ADD_FAILURE() << "no exception for an empty name";
    } catch (const ESocketException &e) {
        EXPECT_STREQ(e.what(), "DNS lookup: invalid host name.");
    }
}

TEST(WSocketDns, NamesAnswerFromTheLoop)
{
    struct TCase
    {
        const char *Name;
        std::string Event;
        std::string Result;
    };
    for (const TCase &c :
         {TCase{"localhost", "dns", "127.0.0.1"}, TCase{"no-such-host.invalid", "dns 11001", ""}}) {
        SCOPED_TRACE(c.Name);
        TWSocket socket;
        TEventLog log(socket);
        socket.DnsLookup(c.Name);
        // A name is never answered inside the call: nothing is logged when DnsLookup returns.
        EXPECT_TRUE(log.Events.empty());
        ASSERT_TRUE(WaitFor([&] { return !log.Events.empty(); }, 3000));
        EXPECT_EQ(log.Events, std::vector<std::string>{c.Event});
        EXPECT_EQ(socket.DnsResult(), c.Result);
    }
}

TEST(WSocketDns, CancelReportsAtOnceAndDropsTheAnswer)
{
    TWSocket socket;
    TEventLog log(socket);
    socket.DnsLookup("localhost");
    // Cancel reports at once with its own error. A second Cancel adds nothing, and the late answer
    // is dropped, leaving DnsResult empty.
    socket.CancelDnsLookup();
    EXPECT_EQ(log.Events, std::vector<std::string>{"dns 10004"});
    socket.CancelDnsLookup();
    RunEventLoopFor(200);
    EXPECT_EQ(log.Events, std::vector<std::string>{"dns 10004"});
    EXPECT_EQ(socket.DnsResult(), "");

    // A socket destroyed with a lookup pending is never called back.
    auto *doomed = new TWSocket;
    doomed->OnDnsLookupDone = [](TCustomWSocket *, uint16_t) { ADD_FAILURE(); };
    doomed->DnsLookup("localhost");
    // Deleting the socket with a lookup pending means its handler must never run during the loop
    // afterwards.
    delete doomed;
    RunEventLoopFor(200);
}

TEST(WSocketErrors, DescriptionsAndErrnoMapping)
{
    EXPECT_EQ(WSocketErrorDesc(0), "No Error");
    EXPECT_EQ(WSocketErrorDesc(WSAECONNREFUSED), "Connection refused");
    EXPECT_EQ(WSocketErrorDesc(WSAHOST_NOT_FOUND), "Host not found");
    EXPECT_EQ(WSocketErrorDesc(WSAECONNRESET), "Connection reset by peer");
    EXPECT_EQ(WSocketErrorDesc(WSAEWOULDBLOCK), "Operation would block");
    // Any code outside the table, negative ones included, gets the same fallback text.
    EXPECT_EQ(WSocketErrorDesc(12345), "Not a WinSock error");
    EXPECT_EQ(WSocketErrorDesc(-1), "Not a WinSock error");

    // errno 0 maps to 0. The other errnos map to their WinSock counterparts.
    EXPECT_EQ(WSocketErrorFromErrno(0), 0);
    EXPECT_EQ(WSocketErrorFromErrno(ECONNREFUSED), WSAECONNREFUSED);
    EXPECT_EQ(WSocketErrorFromErrno(ECONNRESET), WSAECONNRESET);
    EXPECT_EQ(WSocketErrorFromErrno(EAGAIN), WSAEWOULDBLOCK);
    EXPECT_EQ(WSocketErrorFromErrno(ETIMEDOUT), WSAETIMEDOUT);
    EXPECT_EQ(WSocketErrorFromErrno(EHOSTUNREACH), WSAEHOSTUNREACH);
    // What an IPv6 address meets on a machine or network without IPv6.
    EXPECT_EQ(WSocketErrorFromErrno(EAFNOSUPPORT), WSAEAFNOSUPPORT);
    EXPECT_EQ(WSocketErrorFromErrno(EADDRNOTAVAIL), WSAEADDRNOTAVAIL);
    EXPECT_EQ(WSocketErrorFromErrno(ENETUNREACH), WSAENETUNREACH);
    EXPECT_EQ(WSocketErrorDesc(WSAEAFNOSUPPORT), "Address family not supported by protocol family");

    // The exception text is "Error", the code, "in function", the function name, then a newline
    // and the code's description.
    EXPECT_STREQ(ESocketException(WSAECONNREFUSED, "Connect").what(),
                 "Error 10061 in function Connect\nConnection refused");
}

} // namespace
