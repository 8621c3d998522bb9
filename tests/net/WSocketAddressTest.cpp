// Addresses of both families, names with several addresses, and name lookups that never hold the
// event loop.
#include "net/WSocket.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include "net/PeerEnd.h"
#include "net/PosixPeer.h"
#include "net/SocketAddress.h"
#include "net/SocketEvents.h"
#include "support/EventLoop.h"
#include "support/Loopback6.h"
#include "support/ScriptedResolver.h"
#include "support/TestCertificates.h"

namespace {

// Each row gives a text, the family NumericAddress must give it (0 when the text must be refused)
// and the form AddressText must show. Names such as localhost, the short form 127.1, unbalanced
// brackets, an unknown scope name and the empty text are all refused. A numeric scope is shown by
// interface name, so "fe80::1%1" expects index 1 to be the interface named lo.
TEST(SocketAddress, NumericTextsReadAndShowInTheirCanonicalForm)
{
    struct TCase
    {
        const char *Text;
        int Family; // 0: not an address
        const char *Shown;
    };
    for (const TCase &c : {
             TCase{"127.0.0.1", AF_INET, "127.0.0.1"},
             TCase{"::1", AF_INET6, "::1"},
             TCase{"[::1]", AF_INET6, "::1"},
             TCase{"0:0:0:0:0:0:0:1", AF_INET6, "::1"},
             TCase{"FD00:0::2", AF_INET6, "fd00::2"},
             // A mapped address is the IPv4 address it carries, so the connection is IPv4 throughout.
             TCase{"::ffff:127.0.0.1", AF_INET, "127.0.0.1"},
             TCase{"fe80::1%lo", AF_INET6, "fe80::1%lo"},
             TCase{"fe80::1%1", AF_INET6, "fe80::1%lo"},
             TCase{"fe80::1%no-such-interface", 0, ""},
             TCase{"localhost", 0, ""},
             TCase{"127.1", 0, ""},
             TCase{"[::1", 0, ""},
             TCase{"::1]", 0, ""},
             TCase{"", 0, ""},
         }) {
        SCOPED_TRACE(c.Text);
        // The port is fixed at 8080 so that AddressPort can be checked for every accepted text.
        const std::optional<TSocketAddress> address = NumericAddress(c.Text, 8080);
        // ASSERT returns from the whole test at the first row that is parsed or refused wrongly,
        // since the checks below would read an empty optional.
        ASSERT_EQ(address.has_value(), c.Family != 0);
        if (!address)
            continue;
        EXPECT_EQ(address->Family(), c.Family);
        EXPECT_EQ(AddressText(address->Get()), c.Shown);
        EXPECT_EQ(AddressPort(address->Get()), 8080);
        EXPECT_EQ(IsIPv6Address(c.Text), c.Family == AF_INET6);
    }
    // BracketedHost adds brackets only to a bare IPv6 literal and leaves bracketed, IPv4 and name
    // texts as they are. UnbracketedHost strips a pair only when something lies between them, so
    // "[]" comes back unchanged.
    EXPECT_EQ(BracketedHost("::1"), "[::1]");
    EXPECT_EQ(BracketedHost("[::1]"), "[::1]");
    EXPECT_EQ(BracketedHost("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(BracketedHost("host"), "host");
    EXPECT_EQ(UnbracketedHost("[::1]"), "::1");
    EXPECT_EQ(UnbracketedHost("[]"), "[]");
}

// Numeric texts, bracketed or mapped, are answered synchronously: the dns event is already logged
// when DnsLookup returns, and DnsResult and DnsResults both hold the one canonical form.
TEST(WSocketDns, AddressesAnswerInsideTheCallInTheirCanonicalForm)
{
    for (const auto &[text, shown] :
         {std::pair{"::1", "::1"}, {"[::1]", "::1"}, {"::ffff:127.0.0.1", "127.0.0.1"}}) {
        // A fresh socket and log for each text, so no earlier result or event can carry into the
        // next row.
        TWSocket socket;
        TEventLog log(socket);
        socket.DnsLookup(text);
        EXPECT_EQ(log.Events, std::vector<std::string>{"dns"}) << text;
        EXPECT_EQ(socket.DnsResult(), shown);
        EXPECT_EQ(socket.DnsResults(), std::vector<std::string>{shown});
    }
}

TEST(WSocketDns, ANameGivesEveryAddressInTheResolversOrder)
{
    // The resolver lives for the whole test, so both lookups below are answered from this table. A
    // name missing from it fails.
    const TScriptedResolver resolver({{"dual.test", {"::1", "127.0.0.1"}}, {"v6only.test", {"::1"}}});
    TWSocket socket;
    TEventLog log(socket);
    socket.DnsLookup("dual.test");
    // A name is answered from the event loop, so WaitFor pumps the loop until the first event or 3
    // s.
    ASSERT_TRUE(WaitFor([&] { return !log.Events.empty(); }, 3000));
    EXPECT_EQ(socket.DnsResult(), "::1");
    // DnsResult is the first address the resolver gave, and DnsResults keeps the resolver's order
    // rather than sorting by family.
    EXPECT_EQ(socket.DnsResults(), (std::vector<std::string>{"::1", "127.0.0.1"}));
    socket.DnsLookup("missing.test");
    // Waiting for a second entry counts the event of the failed lookup on top of the first
    // lookup's.
    ASSERT_TRUE(WaitFor([&] { return log.Events.size() == 2; }, 3000));
    EXPECT_EQ(log.Events.back(), "dns 11001");
    // Both results are cleared on failure, not kept from dual.test.
    EXPECT_EQ(socket.DnsResult(), "") << "a failed lookup leaves no address of an earlier one";
    EXPECT_TRUE(socket.DnsResults().empty());
}

// Both ends on ::1: the listener on "::", the client to a bracketed address, then TLS checked
// against the certificate's IPv6 address.
TEST(WSocketIPv6, ListenConnectAndTlsOverTheIPv6Loopback)
{
    SKIP_WITHOUT_IPV6();
    TWSocket listener;
    // Port "0" lets the system choose a free port, which GetSockName reports together with the
    // unbracketed bound address.
    listener.Addr = "::";
    listener.Port = "0";
    listener.Listen();
    std::string listenAddr;
    int listenPort = 0;
    ASSERT_EQ(listener.GetSockName(listenAddr, listenPort), 0);
    EXPECT_EQ(listenAddr, "::");
    TWSocket accepted;
    // Accept hands back a raw handle that Dup adopts into accepted. An INVALID_SOCKET from Accept
    // is skipped, so Dup only ever sees a real handle.
    listener.OnSessionAvailable = [&](TCustomWSocket *, uint16_t) {
        const TSocket handle = listener.Accept();
        if (handle != INVALID_SOCKET)
            accepted.Dup(handle);
    };
    TWSocket client;
    TEventLog log(client);
    // The client's Addr is bracketed. GetPeerAddr and GetXAddr must report the plain "::1" all the
    // same.
    client.Addr = "[::1]";
    client.Port = std::to_string(listenPort);
    client.Connect();
    // Waits for both ends, because the accepted socket only becomes connected inside the
    // listener's own event.
    ASSERT_TRUE(WaitFor([&] { return !log.Events.empty() && accepted.State() == wsConnected; }, 3000));
    EXPECT_EQ(log.Events, std::vector<std::string>{"connected"});
    EXPECT_EQ(client.GetPeerAddr(), "::1");
    EXPECT_EQ(client.GetPeerPort(), std::to_string(listenPort));
    EXPECT_EQ(client.GetXAddr(), "::1");
    EXPECT_EQ(accepted.GetPeerAddr(), "::1");
    // The accepted side's peer port is the client's local port, which ties the two sockets to the
    // same connection.
    EXPECT_EQ(accepted.GetPeerPort(), client.GetXPort());

    // The TLS server end is a POSIX listener of family AF_INET6. Its accept and handshake run on
    // another thread through AcceptPeer.
    TPosixListener tlsListener(AF_INET6);
    TWSocket tls;
    // The outcome starts at -1. The event's code is a uint16_t and is never negative, so the wait
    // can tell "no event yet" from any result.
    int outcome = -1;
    tls.OnSessionConnected = [&](TCustomWSocket *, uint16_t e) { outcome = e; };
    tls.Addr = "[::1]";
    tls.Port = tlsListener.PortText();
    tls.TlsMode = tlsVerify;
    tls.TlsCAFile = TestCertificates().CAFile;
    tls.Connect();
    // AcceptPeer blocks in the handshake, so it runs on its own thread while WaitFor drives the
    // client's side on this one.
    auto peer = std::async(std::launch::async, [&] { return AcceptPeer(tlsListener.Fd, trTls); });
    ASSERT_TRUE(WaitFor([&] { return outcome >= 0; }, 5000));
    EXPECT_EQ(outcome, 0) << tls.TlsErrorText();
    // get() waits for the server thread, then checks that its handshake produced a peer end.
    ASSERT_NE(peer.get(), nullptr);
}

// The first address refuses: the connection is made to the next one, whichever family each has
// (without IPv6 the IPv6 address fails at once and the IPv4 one is taken all the same). Connect
// finds the addresses through DnsLookup's answer or through a lookup of its own.
TEST(WSocketConnect, ANameThatRefusesOnOneAddressConnectsOnTheNext)
{
    TPosixListener listener;
    // Only the listener's address accepts. The other addresses have nothing listening on this
    // port, so they refuse, and every successful row must end on 127.0.0.1.
    const TScriptedResolver resolver({{"v4first.test", {"127.0.0.2", "127.0.0.1"}},
                                      {"v6first.test", {"::1", "127.0.0.1"}},
                                      {"refused.test", {"127.0.0.2", "127.0.0.3"}}});
    // LookUpFirst chooses between two paths. Either DnsLookup runs and its handler calls Connect,
    // or Connect is called alone and looks the name up itself. Events is the log expected for the
    // row.
    struct TCase
    {
        const char *Name;
        bool LookUpFirst;
        std::vector<std::string> Events;
    };
    for (const TCase &c :
         {TCase{"v4first.test", true, {"dns", "connected"}},
          TCase{"v6first.test", true, {"dns", "connected"}}, TCase{"v6first.test", false, {"connected"}},
          TCase{"refused.test", false, {"connected 10061"}}}) {
        SCOPED_TRACE(std::string(c.Name) + (c.LookUpFirst ? " after DnsLookup" : " alone"));
        TWSocket socket;
        TEventLog log(socket);
        socket.Addr = c.Name;
        socket.Port = listener.PortText();
        if (c.LookUpFirst) {
            // The handler logs the lookup itself, then connects from inside it, so Connect must
            // use the addresses that lookup has just produced.
            socket.OnDnsLookupDone = [&](TCustomWSocket *, uint16_t e) {
                log.Add("dns", e);
                socket.Connect();
            };
            socket.DnsLookup(c.Name);
        } else {
            socket.Connect();
            // Connecting by name returns at once in wsConnecting. The lookup and each attempt
            // follow from the loop.
            EXPECT_EQ(socket.State(), wsConnecting);
        }
        ASSERT_TRUE(WaitFor([&] { return log.Events.size() == c.Events.size(); }, 3000));
        // The loop runs 20 ms past the expected count, so that an extra, unwanted event would show
        // up in the comparison.
        RunEventLoopFor(20);
        EXPECT_EQ(log.Events, c.Events);
        if (c.Events.back() == "connected") {
            EXPECT_EQ(socket.GetPeerAddr(), "127.0.0.1");
            // The listener must actually hold the client's connection. Its descriptor is closed at
            // once.
            const int accepted = listener.AcceptOne();
            EXPECT_GE(accepted, 0);
            ::close(accepted);
        } else {
            // When every address refuses, the row ends with a single connected event carrying the
            // refusal, and the socket is closed with LastError set.
            EXPECT_EQ(socket.State(), wsClosed);
            EXPECT_EQ(socket.LastError(), WSAECONNREFUSED);
        }
    }
}

TEST(WSocketConnect, ANameThatIsNotFoundOrClosedWhileLookedUpEndsOnce)
{
    TPosixListener listener;
    // The second argument delays each answer in milliseconds. 100 ms leaves time for the Close
    // below to come first and stays well inside the 300 ms run that follows.
    const TScriptedResolver resolver({{"slow.test", {"127.0.0.1"}}}, 100);
    TWSocket socket;
    TEventLog log(socket);
    socket.Port = listener.PortText();
    socket.Addr = "missing.test";
    socket.Connect();
    ASSERT_TRUE(WaitFor([&] { return !log.Events.empty(); }, 3000));
    // A name the resolver lacks ends the connect with exactly one connected event carrying the
    // lookup's error.
    EXPECT_EQ(log.Events, std::vector<std::string>{"connected 11001"});
    EXPECT_EQ(socket.State(), wsClosed);

    log.Events.clear();
    socket.Addr = "slow.test";
    socket.Connect();
    // A second Connect while the first is still looking up throws ESocketException.
    EXPECT_THROW(socket.Connect(), ESocketException) << "a connect under way is a connection";
    socket.Close();
    // Close reports closed synchronously, inside the call, even though no connection was made yet.
    EXPECT_EQ(log.Events, std::vector<std::string>{"closed"});
    RunEventLoopFor(300);
    EXPECT_EQ(log.Events, std::vector<std::string>{"closed"}) << "the late answer is dropped";
    EXPECT_EQ(socket.State(), wsClosed);
}

// A lookup whose name server is slow holds its own thread only: a 10 ms timer keeps firing on time
// while it runs.
TEST(WSocketDns, ALookupNeverHoldsTheEventLoop)
{
    // A 300 ms delay: if the lookup ran on the loop's thread, one gap between ticks would be about
    // that long.
    const TScriptedResolver resolver({{"slow.test", {"127.0.0.1"}}}, 300);
    TWSocket socket;
    TEventLog log(socket);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    QTimer ticks;
    // Each timeout keeps the largest interval seen so far. The first interval is measured from 0,
    // right after the clock starts.
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
    });
    clock.start();
    ticks.start(10);
    socket.DnsLookup("slow.test");
    ASSERT_TRUE(WaitFor([&] { return !log.Events.empty(); }, 3000));
    // Confirms that the resolver's delay was really felt, so the gap check cannot pass only
    // because the lookup was quick.
    EXPECT_GE(clock.elapsed(), 250) << "the lookup did take its time";
    EXPECT_LT(longestGap, 50) << "the event loop was held for " << longestGap << " ms";
    EXPECT_EQ(log.Events, std::vector<std::string>{"dns"});
}

} // namespace
