// https entries through the manager: nginx with the test certificates, scripted TLS servers and a
// scripted CONNECT proxy, all on 127.0.0.1.
#include "ManagerFixture.h"

#include <cstdlib>
#include <fstream>
#include <optional>

#include "manager/VersionCheck.h"
#include "settings/Globals.h"
#include "util/Fileroutines.h"
#include "support/Files.h"
#include "support/ConnectProxy.h"
#include "support/EventLoop.h"
#include "support/NginxServer.h"
#include "support/TestCertificates.h"
#include "support/TlsScriptServer.h"
#include "support/ScopedEnv.h"

namespace {

// nginx serving its root over TLS with one of the test certificates.
struct TTlsNginx
{
    explicit TTlsNginx(const std::string &certificate, const std::string &config = {})
    {
        const TTestCertificates &certs = TestCertificates();
        if (!certs.Error.empty()) {
            Error = certs.Error;
            return;
        }
        Nginx.TlsCertificate = certificate;
        Nginx.TlsKey = certs.Key;
        Nginx.ServerConfig = config;
        if (!Nginx.Start())
            Error = Nginx.Error();
    }
    std::string URL(const std::string &host, const std::string &name) const
    {
        return "https://" + host + ":" + std::to_string(Nginx.TlsPort()) + "/" + name;
    }
    TNginxServer Nginx;
    std::string Error;
};

} // namespace

// A certificate the system does not know is trusted through the CA file of the settings, through
// SSL_CERT_FILE, and through the configured proxy's tunnel; the Detailed log names what each
// connection agreed on, and the Basic log says nothing new.
TEST_F(ManagerTest, HttpsEntriesTrustedThroughTheSettingTheEnvironmentAndTheProxy)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    TTlsNginx server(certs.Server);
    ASSERT_EQ(server.Error, "");
    WriteFile(server.Nginx.Root() + "/a.txt", "over TLS\n");
    TConnectProxy proxy(TConnectProxy::cpTunnel);
    ASSERT_EQ(proxy.Error(), "");
    const struct
    {
        const char *Name;
        bool Setting;
        bool Environment;
        bool Proxy;
        int Level;
    } cases[] = {
        {"setting", true, false, false, 2},
        {"SSL_CERT_FILE", false, true, false, 2},
        {"tunnel through the proxy", true, false, true, 2},
        {"Basic level", true, false, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        std::optional<TScopedEnv> env;
        if (c.Environment)
            env.emplace("SSL_CERT_FILE", certs.CAFile);
        TrustedCAFile = c.Setting ? certs.CAFile : "";
        ProxyServer = c.Proxy ? "127.0.0.1" : "";
        ProxyPort = c.Proxy ? std::to_string(proxy.Port()) : "";
        DebugLevel = c.Level;
        Log.Clear();
        std::remove((Dest + "a.txt").c_str());
        SetList({{server.URL("localhost", "a.txt"), ""}});
        Manager->btnBeginTransferClick();
        ASSERT_TRUE(WaitForBatchEnd());
        EXPECT_NE(Manager->StatusList()[0], "Failed!") << View.Ends.back().Reason;
        EXPECT_EQ(ReadFile(Dest + "a.txt"), "over TLS\n");
        EXPECT_EQ(LogLinesStartingWith("TLS: ").size(), c.Level == 2 ? 1u : 0u);
        if (c.Level == 2) {
            EXPECT_TRUE(Logged("TLS certificate: CN=localhost,O=Brisklet Tests, issued by CN=Brisklet Test "
                               "CA,O=Brisklet Tests"));
        }
        EXPECT_TRUE(LogLinesStartingWith("Warning").empty());
        EXPECT_EQ(Logged("HTTP State Change - Waiting For Tunnel"), c.Proxy);
    }
    EXPECT_EQ(proxy.Heads().size(), 1u);
}

// Each certificate a browser refuses fails its entry with the reason as a user reads it, creates no
// local file, and the batch goes on.
TEST_F(ManagerTest, RefusedCertificatesFailTheirEntryAndWriteNothing)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    TTlsNginx good(certs.Server), expired(certs.Expired), otherName(certs.OtherName),
        selfSigned(certs.SelfSigned);
    for (const TTlsNginx *server : {&good, &expired, &otherName, &selfSigned}) {
        ASSERT_EQ(server->Error, "");
        WriteFile(server->Nginx.Root() + "/f.txt", "secret\n");
    }
    const struct
    {
        const TTlsNginx *Server;
        bool TrustCA;
        std::string Reason;
    } cases[] = {
        {&expired, true, "certificate has expired"},
        {&otherName, true, "certificate is for other.example, not 127.0.0.1"},
        {&selfSigned, true, "certificate is not trusted (self-signed or unknown issuer)"},
        {&good, false, "certificate is not trusted (self-signed or unknown issuer)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Reason + (c.TrustCA ? "" : ", CA not trusted"));
        TrustedCAFile = c.TrustCA ? certs.CAFile : "";
        View.Ends.clear();
        SetList({{c.Server->URL("127.0.0.1", "f.txt"), ""}, {"http://127.0.0.1:1/next", ""}});
        Manager->btnBeginTransferClick();
        ASSERT_TRUE(WaitForBatchEnd());
        EXPECT_EQ(Manager->StatusList()[0], "Failed!");
        ASSERT_EQ(View.Ends.size(), 2u) << "the batch goes on";
        EXPECT_EQ(View.Ends[0].Reason, "404 " + c.Reason);
        EXPECT_TRUE(Logged("HTTP Request failed - 404 " + c.Reason));
        EXPECT_FALSE(LocalFileExists(Dest + "f.txt"));
        EXPECT_EQ(c.Server->Nginx.AccessLog(), "") << "no request reached the server";
    }
}

// 100 MiB from nginx over TLS into the local file, byte for byte.
TEST_F(ManagerTest, HundredMebibytesOverTlsIntoAFile)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    TTlsNginx server(certs.Server);
    ASSERT_EQ(server.Error, "");
    WritePatternFile(server.Nginx.Root() + "/big.bin", 100 << 20);
    TrustedCAFile = certs.CAFile;
    DebugLevel = 1;
    SetList({{server.URL("localhost", "big.bin"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd(120000));
    ASSERT_NE(Manager->StatusList()[0], "Failed!") << View.Ends.back().Reason;
    EXPECT_EQ(View.Ends.back().Outcome, eoTransferred);
    EXPECT_EQ(FileSha256(Dest + "big.bin"), FileSha256(server.Nginx.Root() + "/big.bin"));
}

// Abort Transfer while the handshake waits for a server that never answers, and while the
// document arrives: each entry ends "Aborted" and the batch goes on with the next one.
TEST_F(ManagerTest, AbortDuringTheHandshakeAndDuringTheDocument)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    TTlsScriptServer stalling(TTlsScriptServer::tsStall, certs.Server, certs.Key);
    ASSERT_EQ(stalling.Error(), "");
    // Slow enough that the document is still arriving when the abort comes.
    TTlsNginx slow(certs.Server, "limit_rate 256k;");
    ASSERT_EQ(slow.Error, "");
    WritePatternFile(slow.Nginx.Root() + "/slow.bin", 8 << 20);
    TrustedCAFile = certs.CAFile;
    SetList({{"https://localhost:" + std::to_string(stalling.Port()) + "/never", ""},
             {slow.URL("localhost", "slow.bin"), ""},
             {"http://127.0.0.1:1/last", ""}});
    Manager->btnBeginTransferClick();

    // The handshake has begun once the connection is made (the second "Not Connected" follows the
    // lookup) and the server holds it.
    ASSERT_TRUE(
        WaitFor([&] { return LogLinesStartingWith("HTTP State Change - Not Connected").size() >= 2; }, 5000));
    RunEventLoopFor(100);
    EXPECT_TRUE(Manager->HttpBusy());
    Manager->btnAbortTransferClick();
    ASSERT_TRUE(WaitFor([&] { return !View.Progress.empty(); }, 10000)) << "the next entry runs";
    EXPECT_EQ(Manager->StatusList()[0], "Aborted");
    EXPECT_FALSE(LocalFileExists(Dest + "never"));

    Manager->btnAbortTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(Manager->StatusList()[1], "Aborted");
    EXPECT_EQ(Manager->StatusList()[2], "Failed!") << "the batch went on after both";
    EXPECT_TRUE(LocalFileExists(Dest + "slow.bin")) << "the partial file stays";
    EXPECT_LT(LocalFileSize(Dest + "slow.bin"), 8 << 20);
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto events = stalling.Events();
            return std::find(events.begin(), events.end(), "client went away") != events.end();
        },
        5000));
}

// A scripted TLS server that closes in the middle of the handshake, and one that ends a document
// without a length with or without close_notify: only the whole document is transferred.
TEST_F(ManagerTest, ScriptedTlsServersEndingEarly)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    const std::string response =
        "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + std::string(5000, 'd');
    const struct
    {
        TTlsScriptServer::TMode Mode;
        // "" for a transferred entry.
        std::string Reason;
        bool FileStays;
    } cases[] = {
        {TTlsScriptServer::tsCloseInHandshake, "404 TLS handshake failed: the server closed the connection",
         false},
        {TTlsScriptServer::tsDrop,
         "404 connection closed without TLS close_notify; the document may be cut short", true},
        {TTlsScriptServer::tsNotify, "", true},
    };
    TrustedCAFile = certs.CAFile;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Reason);
        TTlsScriptServer server(c.Mode, certs.Server, certs.Key, response);
        ASSERT_EQ(server.Error(), "");
        std::remove((Dest + "doc").c_str());
        View.Ends.clear();
        SetList({{"https://localhost:" + std::to_string(server.Port()) + "/doc", ""}});
        Manager->btnBeginTransferClick();
        ASSERT_TRUE(WaitForBatchEnd());
        ASSERT_EQ(View.Ends.size(), 1u);
        EXPECT_EQ(View.Ends[0].Outcome, c.Reason.empty() ? eoTransferred : eoFailed);
        EXPECT_EQ(View.Ends[0].Reason, c.Reason);
        EXPECT_EQ(LocalFileExists(Dest + "doc"), c.FileStays);
        if (c.Reason.empty()) {
            EXPECT_EQ(ReadFile(Dest + "doc"), std::string(5000, 'd'));
        }
    }
}

// The update check reads its page and fetches the update over https, trusting what downloads
// trust; a page from a server it cannot verify is not fetched.
TEST(VersionCheckHttps, PageAndUpdateOverTls)
{
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    TTlsNginx server(certs.Server);
    ASSERT_EQ(server.Error, "");
    const std::string update = server.URL("localhost", "new.tar.gz");
    WriteFile(
        server.Nginx.Root() + "/version.html",
        "<META HTTP-EQUIV=\"zox-version\" CONTENT=\"9.0.0.0\">\n<META HTTP-EQUIV=\"zox-url\" CONTENT=\"" +
            update + "\">\n");
    WriteFile(server.Nginx.Root() + "/new.tar.gz", std::string(300000, 'u'));

    TVersionCheck untrusted(server.URL("localhost", "version.html"));
    EXPECT_FALSE(untrusted.FetchInfo());

    TVersionCheck check(server.URL("localhost", "version.html"));
    check.CAFile = certs.CAFile;
    ASSERT_TRUE(check.FetchInfo());
    EXPECT_EQ(check.Info().Version, "9.0.0.0");
    EXPECT_EQ(check.Info().URL, update);
    QTemporaryDir dir;
    const std::string target = dir.path().toStdString() + "/new.tar.gz";
    const TVersionCheck::TDownloadResult result = check.Download(update, target, {});
    EXPECT_TRUE(result.Ok) << result.Reason;
    EXPECT_EQ(ReadFile(target), std::string(300000, 'u'));
}
