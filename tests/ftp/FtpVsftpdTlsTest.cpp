/*
 * Runs the FTP client over TLS against three vsftpd instances started once for the suite:
 * Explicit, Implicit and IPv6. Each holds the same large file and five small ones. SetUp requires
 * all three to have started, demands TLS trusted through the test CA, and points the client at
 * Explicit, which the later tests use alone. Use switches the address and port. Run starts one
 * asynchronous operation, waits up to a minute and returns its error code, so tests compare that
 * code directly.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FtpHarness.h"
#include "support/TestCertificates.h"
#include "support/VsftpdServer.h"

// FTPS against a real server: vsftpd with TLS required for the login and the data, and every data
// connection required to resume the control connection's TLS session (require_ssl_reuse), as
// explicit TLS, as implicit TLS, and over IPv6; downloads in both modes, a resume, an upload, a
// run on one login, a directory read (vsftpd knows LIST only) and ranges of a file.

class FtpVsftpdTls : public ::testing::Test
{
protected:
    static inline std::unique_ptr<TVsftpdServer> Explicit;
    static inline std::unique_ptr<TVsftpdServer> Implicit;
    static inline std::unique_ptr<TVsftpdServer> IPv6;
    static inline std::string Data;

    static void SetUpTestSuite()
    {
        // The same certificate and key serve all three servers; the client trusts them through
        // TlsCAFile in SetUp.
        const TTestCertificates &certs = TestCertificates();
        Data = Pattern(3u * 1024 * 1024 + 11);
        Explicit = std::make_unique<TVsftpdServer>(TVsftpdMode::ActiveAndPassive);
        Implicit = std::make_unique<TVsftpdServer>(TVsftpdMode::ActiveAndPassive);
        IPv6 = std::make_unique<TVsftpdServer>(TVsftpdMode::ActiveAndPassive, true);
        Explicit->UseTls(certs.Server, certs.Key);
        // Only Implicit gets the extra true argument; the other two servers take the default.
        Implicit->UseTls(certs.Server, certs.Key, true);
        IPv6->UseTls(certs.Server, certs.Key);
        for (TVsftpdServer *server : {Explicit.get(), Implicit.get(), IPv6.get()}) {
            if (!server->Start())
                continue;
            server->AddFile("pub/data.bin", Data);
            // Contents are Pattern(1000 + i), which the one-login test rebuilds for its
            // comparison.
            for (int i = 0; i < 5; ++i)
                server->AddFile("pub/small" + std::to_string(i), Pattern(1000 + static_cast<std::size_t>(i)));
        }
    }

    static void TearDownTestSuite()
    {
        Explicit.reset();
        Implicit.reset();
        IPv6.reset();
        Data.clear();
    }

    TFtpClient Client;
    QTemporaryDir Dir;
    std::vector<std::pair<TFtpRequest, uint16_t>> Done;

    void SetUp() override
    {
        // Checks all three servers, so any one that failed to start fails every test, even a test
        // that uses only Explicit.
        for (TVsftpdServer *server : {Explicit.get(), Implicit.get(), IPv6.get()})
            ASSERT_TRUE(server->Error().empty()) << server->Error();
        Client.UserName = "anonymous";
        Client.PassWord = "tester@example.org";
        Client.HostDirName = "pub/";
        Client.HostFileName = "data.bin";
        Client.LocalFileName = Local("data.bin");
        // The default for every test; the first test overrides Security per row.
        Client.Security = ftpsRequire;
        Client.TlsCAFile = TestCertificates().CAFile;
        Client.NetworkTimeout = 30;
        Use(*Explicit);
        Client.OnRequestDone = [this](TCustomFtpCli *, TFtpRequest kind, uint16_t error) {
            Done.emplace_back(kind, error);
        };
    }

    std::string Local(const std::string &name) const
    {
        return Dir.filePath(QString::fromStdString(name)).toStdString();
    }

    void Use(const TVsftpdServer &server)
    {
        Client.HostName = server.Address();
        Client.Port = std::to_string(server.Port());
    }

    // Uses EXPECT rather than ASSERT so the caller goes on. With no completion it returns 0xFFFF,
    // which no test accepts, so the caller's own check fails as well.
    uint16_t Run(void (TCustomFtpCli::*operation)())
    {
        Done.clear();
        (Client.*operation)();
        EXPECT_TRUE(WaitFor([&] { return !Done.empty(); }, 60000)) << "no completion";
        return Done.empty() ? uint16_t{0xFFFF} : Done[0].second;
    }
};

TEST_F(FtpVsftpdTls, DownloadsInBothModesOverEachKindOfTls)
{
    struct Row
    {
        const char *Name;
        TVsftpdServer *Server;
        TFtpSecurity Security;
        bool Passive;
    };
    // Explicit passive uses ftpsTry, both Implicit rows use ftpsImplicit, and the other rows
    // require TLS.
    const Row rows[] = {
        {"explicit, active", Explicit.get(), ftpsRequire, false},
        {"explicit, passive", Explicit.get(), ftpsTry, true},
        {"implicit, active", Implicit.get(), ftpsImplicit, false},
        {"implicit, passive", Implicit.get(), ftpsImplicit, true},
        {"IPv6, active", IPv6.get(), ftpsRequire, false},
        {"IPv6, passive", IPv6.get(), ftpsRequire, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Use(*row.Server);
        Client.Security = row.Security;
        Client.Passive = row.Passive;
        // Every row downloads into the same local file, so the previous row's copy is removed
        // first.
        std::remove(Client.LocalFileName.c_str());
        EXPECT_EQ(Run(&TCustomFtpCli::ReceiveAsync), 0) << Client.ErrorMessage();
        EXPECT_EQ(FileSha256(Client.LocalFileName), Sha256(Data));
    }
    // vsftpd refused no data connection: each resumed the control connection's session.
    EXPECT_EQ(Explicit->Log().find("session reuse required"), std::string::npos);
}

TEST_F(FtpVsftpdTls, ResumesUploadsAndKeepsOneLogin)
{
    // A cut file is continued from its end.
    WriteFile(Client.LocalFileName, Data.substr(0, 1234567));
    // The 1,234,567 bytes already written are where the restart continues; the hash shows that the
    // joined file equals Data.
    EXPECT_EQ(Run(&TCustomFtpCli::RestartGetAsync), 0) << Client.ErrorMessage();
    EXPECT_EQ(FileSha256(Client.LocalFileName), Sha256(Data));

    // An upload's end is told by TLS's close_notify, which the server waits for.
    const std::string up = Pattern(200000);
    Client.HostDirName = "upload/";
    Client.HostFileName = "up.bin";
    Client.LocalFileName = Local("up.bin");
    WriteFile(Client.LocalFileName, up);
    EXPECT_EQ(Run(&TCustomFtpCli::TransmitAsync), 0) << Client.ErrorMessage();
    EXPECT_EQ(ReadFile(Explicit->Root() + "/upload/up.bin"), up);

    // Five files, one login: each data connection still resumes the session.
    const int logins = Explicit->CommandCount("USER");
    // From here one kept login serves five passive downloads; logins was read before them, so
    // exactly one more USER is expected.
    Client.KeepConnection = true;
    Client.Passive = true;
    Client.HostDirName = "pub/";
    for (int i = 0; i < 5; ++i) {
        Client.HostFileName = "small" + std::to_string(i);
        Client.LocalFileName = Local(Client.HostFileName);
        EXPECT_EQ(Run(&TCustomFtpCli::ReceiveAsync), 0) << Client.ErrorMessage();
        EXPECT_EQ(ReadFile(Client.LocalFileName), Pattern(1000 + static_cast<std::size_t>(i)));
    }
    Client.CloseConnection();
    EXPECT_EQ(Explicit->CommandCount("USER"), logins + 1);
}

// vsftpd knows no MLSD: the directory is read with LIST, over TLS.
TEST_F(FtpVsftpdTls, ReadsADirectory)
{
    // Added at test time, giving tree/ one 3-byte file and one subdirectory.
    Explicit->AddFile("tree/a.txt", "aaa");
    Explicit->AddFile("tree/sub/b.txt", "b");
    Client.HostDirName = "tree/";
    Client.KeepConnection = true;
    const int mlsd = Explicit->CommandCount("MLSD");
    // The same read twice on the kept connection: the first pass tries MLSD and falls back to
    // LIST, and the second goes straight to LIST.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "MLSD refused, then LIST" : "LIST at once on the kept connection");
        EXPECT_EQ(Run(&TCustomFtpCli::ReadDirectoryAsync), 0) << Client.ErrorMessage();
        EXPECT_EQ(Done[0].first, ftpReadDirectoryAsync);
        std::vector<std::string> names;
        for (const TFtpListEntry &entry : Client.Listing().Entries)
            names.push_back(entry.Name + (entry.Type == TFtpEntryType::Directory ? "/" : "") + " " +
                            std::to_string(entry.Size.value_or(-1)));
        // Sorting removes any dependence on the server's order; directories carry a trailing
        // slash, and a missing size shows as -1.
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "a.txt 3");
        // For the subdirectory, only the name and slash are checked, not its size.
        EXPECT_EQ(names[1].substr(0, 5), "sub/ ");
    }
    EXPECT_EQ(Explicit->CommandCount("MLSD"), mlsd + 1) << "asked once, then known to be missing";
    Client.CloseConnection();
}

// Ranges of one file, each from its own offset, written into their places in one local file; the
// connection stays usable after each one's ABOR.
TEST_F(FtpVsftpdTls, RangesOfAFile)
{
    Client.LocalFileName = Local("parts.bin");
    // The local file starts as x's at full size, so each range must overwrite its own place; the
    // final hash fails if any byte stays x or lands elsewhere.
    WriteFile(Client.LocalFileName, std::string(Data.size(), 'x'));
    Client.KeepConnection = true;
    struct Part
    {
        int64_t Start;
        int64_t Length;
    };
    const int64_t size = static_cast<int64_t>(Data.size());
    // Out of order on purpose: the middle megabyte, then the first, then from 2,000,000 with
    // Length 0, which reads to the end: 3,145,739 - 2,000,000 = 1,145,739 bytes.
    const Part parts[] = {{1000000, 1000000}, {0, 1000000}, {2000000, 0}};
    const int logins = Explicit->CommandCount("USER");
    for (const Part &part : parts) {
        SCOPED_TRACE(part.Start);
        Client.RangeStart = part.Start;
        Client.RangeLength = part.Length;
        EXPECT_EQ(Run(&TCustomFtpCli::GetRangeAsync), 0) << Client.ErrorMessage();
        EXPECT_EQ(Done[0].first, ftpGetRangeAsync);
        // A Length of 0 expects every byte from Start to the end of the file.
        EXPECT_EQ(Client.TransferredBytes(), part.Length > 0 ? part.Length : size - part.Start);
        EXPECT_TRUE(Client.Connected());
    }
    EXPECT_EQ(FileSha256(Client.LocalFileName), Sha256(Data));
    // All three ranges, each ended by ABOR, share one login.
    EXPECT_EQ(Explicit->CommandCount("USER"), logins + 1);
    Client.CloseConnection();
}
