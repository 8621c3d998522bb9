// OpenSSL is loaded when the first TLS session starts, not with the program: a plain connection
// leaves it unloaded, a missing library fails the TLS session with the reason, and the first TLS
// session that can load it maps libssl and libcrypto. One case, since loading is once per process.
#include "net/OpenSslLibrary.h"
#include "net/WSocket.h"

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/EventLoop.h"
#include "support/TestCertificates.h"
#include "support/TlsScriptServer.h"

namespace {

// The OpenSSL libraries this process has mapped, by file name ("libssl.so.3").
std::vector<std::string> MappedOpenSsl()
{
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> found;
    std::string line;
    while (std::getline(maps, line)) {
        const std::string file = line.substr(line.rfind('/') + 1);
        if (line.find('/') != std::string::npos &&
            (file.starts_with("libssl.so") || file.starts_with("libcrypto.so")))
            found.insert(file);
    }
    return {found.begin(), found.end()};
}

struct TRun
{
    std::vector<std::string> Events;
    std::string TlsErrorText;
    std::string Received;
};

// One connection to 127.0.0.1:port that sends a request once connected and reads until the end.
TRun Fetch(int port, TTlsMode mode, const std::string &caFile)
{
    TRun run;
    TWSocket socket;
    socket.Addr = "127.0.0.1";
    socket.Port = std::to_string(port);
    socket.TlsMode = mode;
    socket.TlsCAFile = caFile;
    auto text = [](const char *event, uint16_t error) {
        return error == 0 ? std::string(event) : std::string(event) + " " + std::to_string(error);
    };
    socket.OnSessionConnected = [&](TCustomWSocket *sender, uint16_t error) {
        run.Events.push_back(text("connected", error));
        if (error == 0)
            sender->SendStr("GET / HTTP/1.0\r\n\r\n");
    };
    socket.OnDataAvailable = [&](TCustomWSocket *sender, uint16_t) {
        char buffer[4096];
        const int n = sender->Receive(buffer, sizeof buffer);
        if (n > 0)
            run.Received.append(buffer, static_cast<size_t>(n));
    };
    socket.OnSessionClosed = [&](TCustomWSocket *, uint16_t error) {
        run.Events.push_back(text("closed", error));
    };
    socket.Connect();
    EXPECT_TRUE(WaitFor([&] { return !run.Events.empty() && run.Events.back() != "connected"; }, 5000));
    run.TlsErrorText = socket.TlsErrorText();
    return run;
}

} // namespace

TEST(OpenSslLoading, OnlyWhenTheFirstTlsSessionStarts)
{
    const std::vector<std::string> none;
    ASSERT_EQ(MappedOpenSsl(), none) << "the program maps OpenSSL at its start";
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    const std::string response = "HTTP/1.0 200 OK\r\n\r\nhello over TLS\n";
    TTlsScriptServer server(TTlsScriptServer::tsNotify, certs.Server, certs.Key, response);
    ASSERT_EQ(server.Error(), "");

    // The server takes the plain request for a broken handshake and closes; only the connect and
    // the send matter here.
    const TRun plain = Fetch(server.Port(), tlsNone, "");
    ASSERT_FALSE(plain.Events.empty());
    EXPECT_EQ(plain.Events.front(), "connected");
    EXPECT_EQ(MappedOpenSsl(), none) << "a plain connection loaded OpenSSL";

    const std::string missing = certs.Dir + "/no-such-libssl.so";
    const std::string real = SetOpenSslLibraryFile(missing);
    const TRun unavailable = Fetch(server.Port(), tlsVerify, certs.CAFile);
    SetOpenSslLibraryFile(real);
    EXPECT_EQ(unavailable.Events, std::vector<std::string>{"connected 12001"});
    EXPECT_EQ(unavailable.TlsErrorText, std::string(TlsUnavailableText) + missing +
                                            ": cannot open shared object file: No such file or directory");
    EXPECT_EQ(MappedOpenSsl(), none);

    // A later session tries again, loads OpenSSL and checks the certificate as always.
    const TRun secure = Fetch(server.Port(), tlsVerify, certs.CAFile);
    EXPECT_EQ(secure.Events, (std::vector<std::string>{"connected", "closed"})) << secure.TlsErrorText;
    EXPECT_EQ(secure.Received, response);
    EXPECT_EQ(MappedOpenSsl(), (std::vector<std::string>{"libcrypto.so.3", "libssl.so.3"}));
}
