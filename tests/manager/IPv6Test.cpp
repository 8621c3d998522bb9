// Downloads over IPv6 through the manager, against nginx and vsftpd listening on ::1: addresses in
// brackets for http, https and ftp, and a name that has an IPv6 address only.
#include "ManagerFixture.h"

#include <algorithm>
#include <sstream>

#include "settings/Globals.h"
#include "support/EventLoop.h"
#include "support/Loopback6.h"
#include "support/NginxServer.h"
#include "support/ScriptedResolver.h"
#include "support/TestCertificates.h"
#include "support/VsftpdServer.h"

namespace {

// Every request nginx logged came from ::1.
bool AllFromIPv6(const std::string &accessLog, size_t expected)
{
    std::istringstream lines(accessLog);
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        if (line.rfind("::1 ", 0) != 0)
            return false;
    }
    return count == expected;
}

} // namespace

TEST_F(ManagerTest, HttpHttpsAndFtpEntriesDownloadOverIPv6)
{
    SKIP_WITHOUT_IPV6();
    const TTestCertificates &certs = TestCertificates();
    ASSERT_TRUE(certs.Error.empty()) << certs.Error;
    TNginxServer nginx;
    nginx.ListenIPv6 = true;
    nginx.TlsCertificate = certs.Server;
    nginx.TlsKey = certs.Key;
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    TVsftpdServer ftp(TVsftpdMode::ActiveAndPassive, true);
    ASSERT_TRUE(ftp.Start()) << ftp.Error();
    const TScriptedResolver resolver(TScriptedResolver::TNames{{"v6only.test", {"::1"}}});
    const std::string plain(200000, 'h'), secure(300000, 's'), named(1000, 'n'), active(400000, 'a'),
        passive(500000, 'p');
    WriteFile(nginx.Root() + "/h.bin", plain);
    WriteFile(nginx.Root() + "/s.bin", secure);
    WriteFile(nginx.Root() + "/n.bin", named);
    ftp.AddFile("pub/a.bin", active);
    ftp.AddFile("pub/p.bin", passive);
    // The https server's certificate names 127.0.0.1, ::1 and localhost: the check compares the
    // address of the URL with its IPv6 address.
    TrustedCAFile = certs.CAFile;
    // Sessions are not confined to the server's root: the URL names it by its whole path.
    const std::string ftpBase = "ftp://[::1]:" + std::to_string(ftp.Port()) + ftp.Root() + "/pub/";
    SetList({{nginx.IPv6BaseURL() + "/h.bin", ""},
             {nginx.IPv6TlsBaseURL() + "/s.bin", ""},
             {"http://v6only.test:" + std::to_string(nginx.Port()) + "/n.bin", ""},
             {ftpBase + "a.bin", ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd(30000));

    ASSERT_EQ(View.Ends.size(), 4u);
    for (const TEntryEndedEvent &ended : View.Ends)
        EXPECT_EQ(ended.Outcome, eoTransferred) << ended.URL << ": " << ended.Reason;
    EXPECT_TRUE(ReadFile(Dest + "h.bin") == plain);
    EXPECT_TRUE(ReadFile(Dest + "s.bin") == secure);
    EXPECT_TRUE(ReadFile(Dest + "n.bin") == named);
    EXPECT_TRUE(ReadFile(Dest + "a.bin") == active);
    EXPECT_TRUE(AllFromIPv6(nginx.AccessLog(), 3)) << nginx.AccessLog();
    EXPECT_EQ(LogLinesStartingWith("HTTP Command: Host: [::1]").size(), 2u) << "the address in brackets";
    EXPECT_TRUE(Logged("HTTP Command: Host: v6only.test:" + std::to_string(nginx.Port())));
    EXPECT_EQ(ftp.CommandCount("EPRT"), 1);
    EXPECT_EQ(ftp.CommandCount("PORT"), 0);

    TRunOptions run;
    run.FtpMode = fmPassive;
    SetList({{ftpBase + "p.bin", ""}});
    Manager->BeginBatch(run);
    ASSERT_TRUE(WaitForBatchEnd(30000));
    EXPECT_TRUE(ReadFile(Dest + "p.bin") == passive);
    EXPECT_EQ(ftp.CommandCount("EPSV"), 1);
    EXPECT_EQ(ftp.CommandCount("PASV"), 0);
}

// A proxy at an IPv6 address, from the settings (written bare, as people type it) and from the
// environment (in brackets, as in a URL). nginx stands in for the proxy: it answers a request for
// an absolute URL from its own root.
TEST_F(ManagerTest, AProxyAtAnIPv6Address)
{
    SKIP_WITHOUT_IPV6();
    TNginxServer proxy;
    proxy.ListenIPv6 = true;
    ASSERT_TRUE(proxy.Start()) << proxy.Error();
    WriteFile(proxy.Root() + "/x.bin", "through the proxy");
    const std::string port = std::to_string(proxy.Port());
    struct TCase
    {
        const char *Name;
        std::string Server;
        TEnvironment Environment;
    };
    for (const TCase &c : {TCase{"settings", "::1", {}},
                           TCase{"environment", "", {{"http_proxy", "http://[::1]:" + port + "/"}}}}) {
        SCOPED_TRACE(c.Name);
        ProxyServer = c.Server;
        ProxyPort = c.Server.empty() ? "" : port;
        TRunOptions run;
        run.Environment = c.Environment;
        std::remove((Dest + "x.bin").c_str());
        Log.Clear();
        SetList({{"http://origin.invalid/x.bin", ""}});
        Manager->BeginBatch(run);
        ASSERT_TRUE(WaitForBatchEnd());
        EXPECT_EQ(ReadFile(Dest + "x.bin"), "through the proxy");
        EXPECT_FALSE(LogLinesStartingWith("HTTP Proxy: [::1]:" + port).empty());
    }
    EXPECT_TRUE(AllFromIPv6(proxy.AccessLog(), 2)) << proxy.AccessLog();
}
