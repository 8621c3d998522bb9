/*
 * Runs the FTP client against two real vsftpd instances shared by the whole suite: one offers
 * active and passive data connections and one offers passive only. The tests cover downloads in
 * each mode, a resumed download, an upload, a name listing and ten downloads over one kept login.
 * SetUpTestSuite starts and fills both servers before any test, and each test's SetUp stops at
 * once if either failed to start. Use points the client at one server's port. Run starts one
 * asynchronous operation and waits for the completion that OnRequestDone records in Done.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FtpHarness.h"
#include "support/VsftpdServer.h"

// Passive mode against a real FTP server: one that offers both kinds of data connection and one
// that refuses PORT (a passive-only server, as many behind firewalls are); and a run of downloads
// on one login, counted in the server's own log.

class FtpVsftpdPassive : public ::testing::Test
{
protected:
    // Shared by every test of the suite; made in SetUpTestSuite and destroyed in
    // TearDownTestSuite.
    static inline std::unique_ptr<TVsftpdServer> Both;
    static inline std::unique_ptr<TVsftpdServer> PassiveOnly;
    static inline std::string Data;

    static void SetUpTestSuite()
    {
        Data = Pattern(8u * 1024 * 1024 + 5);
        Both = std::make_unique<TVsftpdServer>(TVsftpdMode::ActiveAndPassive);
        PassiveOnly = std::make_unique<TVsftpdServer>(TVsftpdMode::PassiveOnly);
        // A server that fails to start is skipped rather than ending the loop; its non-empty
        // Error() then fails every test in SetUp.
        for (TVsftpdServer *server : {Both.get(), PassiveOnly.get()}) {
            if (!server->Start())
                continue;
            server->AddFile("pub/data.bin", Data);
            // Ten distinct files for the one-login test; Small(i) rebuilds the content each
            // download is compared with.
            for (int i = 0; i < 10; ++i)
                server->AddFile("many/small" + std::to_string(i), Small(i));
        }
    }

    // The i-th of ten small files, each of its own content.
    static std::string Small(int i) { return Pattern(65536 + static_cast<std::size_t>(i) * 7).substr(i); }

    static void TearDownTestSuite()
    {
        // Resetting destroys the servers when the suite ends rather than at static destruction,
        // and clearing Data frees its 8 MiB.
        Both.reset();
        PassiveOnly.reset();
        Data.clear();
    }

    TFtpClient Client;
    QTemporaryDir Dir;
    // Each completion as (request kind, error code); Run clears it first, so Done[0] belongs to
    // the operation just run.
    std::vector<std::pair<TFtpRequest, uint16_t>> Done;

    void SetUp() override
    {
        // A fatal assertion in SetUp ends the test before its body whenever either server failed
        // to start.
        ASSERT_TRUE(Both->Error().empty()) << Both->Error();
        ASSERT_TRUE(PassiveOnly->Error().empty()) << PassiveOnly->Error();
        Client.HostName = "127.0.0.1";
        Client.UserName = "anonymous";
        Client.PassWord = "tester@example.org";
        Client.HostDirName = "pub/";
        Client.HostFileName = "data.bin";
        Client.LocalFileName = Dir.filePath(QStringLiteral("data.bin")).toStdString();
        Client.OnRequestDone = [this](TCustomFtpCli *, TFtpRequest kind, uint16_t error) {
            Done.emplace_back(kind, error);
        };
    }

    void Use(const TVsftpdServer &server) { Client.Port = std::to_string(server.Port()); }

    // Takes a member pointer such as &TCustomFtpCli::ReceiveAsync, so one helper starts any of the
    // client's asynchronous operations.
    void Run(void (TCustomFtpCli::*operation)())
    {
        Done.clear();
        (Client.*operation)();
        // A fatal failure here only returns from Run; callers wrap it in ASSERT_NO_FATAL_FAILURE
        // so the test stops too, instead of reading an empty Done.
        ASSERT_TRUE(WaitFor([&] { return !Done.empty(); }, 60000)) << "no completion";
    }
};

TEST_F(FtpVsftpdPassive, DownloadsInEachModeTheServerOffers)
{
    struct Row
    {
        const char *Name;
        TVsftpdServer *Server;
        bool Passive;
        bool Succeeds;
    };
    // Active mode against the passive-only server is the one row expected to fail.
    const Row rows[] = {
        {"active, both offered", Both.get(), false, true},
        {"passive, both offered", Both.get(), true, true},
        {"active, passive only", PassiveOnly.get(), false, false},
        {"passive, passive only", PassiveOnly.get(), true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Use(*row.Server);
        Client.Passive = row.Passive;
        // Removes the previous row's download, so a failing row can be checked for leaving no file
        // behind.
        std::remove(Client.LocalFileName.c_str());
        ASSERT_NO_FATAL_FAILURE(Run(&TCustomFtpCli::ReceiveAsync));
        // Compares success with the row's expectation and prints the error code and message when
        // they differ.
        EXPECT_EQ(Done[0].second == 0, row.Succeeds) << Done[0].second << " " << Client.ErrorMessage();
        // The one failure passive mode mends is flagged for a retry.
        EXPECT_EQ(Client.ActiveModeFailed(), !row.Succeeds);
        if (row.Succeeds)
            EXPECT_TRUE(ReadFile(Client.LocalFileName) == Data) << "the file differs";
        else
            EXPECT_FALSE(FileExists(Client.LocalFileName));
    }
}

TEST_F(FtpVsftpdPassive, ResumesUploadsAndListsInPassiveMode)
{
    Use(*PassiveOnly);
    Client.Passive = true;

    // Leaves the first 3,000,000 bytes locally, so RestartGetAsync has a partial file to continue
    // from.
    WriteFile(Client.LocalFileName, Data.substr(0, 3'000'000));
    ASSERT_NO_FATAL_FAILURE(Run(&TCustomFtpCli::RestartGetAsync));
    EXPECT_EQ(Done[0], std::make_pair(ftpRestartGetAsync, uint16_t{0})) << Client.ErrorMessage();
    EXPECT_TRUE(ReadFile(Client.LocalFileName) == Data) << "the resumed file differs";

    const std::string content = Pattern(1024 * 1024 + 3);
    Client.LocalFileName = Dir.filePath(QStringLiteral("up.bin")).toStdString();
    WriteFile(Client.LocalFileName, content);
    Client.HostDirName = "upload/";
    Client.HostFileName = "up.bin";
    ASSERT_NO_FATAL_FAILURE(Run(&TCustomFtpCli::TransmitAsync));
    EXPECT_EQ(Done[0], std::make_pair(ftpPutAsync, uint16_t{0})) << Client.ErrorMessage();
    EXPECT_TRUE(ReadFile(PassiveOnly->Root() + "/upload/up.bin") == content) << "the upload differs";

    Client.HostDirName = "pub/";
    Client.HostFileName = "";
    Client.LocalFileName = Dir.filePath(QStringLiteral("listing.txt")).toStdString();
    ASSERT_NO_FATAL_FAILURE(Run(&TCustomFtpCli::ListAsync));
    EXPECT_EQ(Done[0], std::make_pair(ftpListAsync, uint16_t{0})) << Client.ErrorMessage();
    // The name listing of pub/ holds only data.bin, with the name ended by CRLF.
    EXPECT_EQ(ReadFile(Client.LocalFileName), "data.bin\r\n");
}

TEST_F(FtpVsftpdPassive, TenDownloadsShareOneLogin)
{
    struct Row
    {
        const char *Name;
        TVsftpdServer *Server;
        bool Passive;
    };
    const Row rows[] = {
        {"active", Both.get(), false},
        {"passive", PassiveOnly.get(), true},
    };
    // Verbs counted in the server's log; expected lists, in the same order, how many of each the
    // ten kept downloads should add.
    const std::vector<std::string> verbs = {"USER", "PASS", "CWD", "TYPE", "RETR", "QUIT"};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TVsftpdServer &server = *row.Server;
        Use(server);
        Client.Passive = row.Passive;
        // KeepConnection makes the ten ReceiveAsync calls share one login, which the command
        // counts below confirm.
        Client.KeepConnection = true;
        Client.HostDirName = "many/";
        // Counts are taken first, because the server's log also holds the commands of earlier
        // tests.
        std::vector<int> before;
        for (const std::string &verb : verbs)
            before.push_back(server.CommandCount(verb));
        for (int i = 0; i < 10; ++i) {
            Client.HostFileName = "small" + std::to_string(i);
            Client.LocalFileName = Dir.filePath(QString::fromStdString(Client.HostFileName)).toStdString();
            ASSERT_NO_FATAL_FAILURE(Run(&TCustomFtpCli::ReceiveAsync));
            ASSERT_EQ(Done[0].second, 0) << i << ": " << Client.ErrorMessage();
            EXPECT_TRUE(ReadFile(Client.LocalFileName) == Small(i)) << i << ": the file differs";
        }
        Client.CloseConnection();
        EXPECT_FALSE(Client.Connected());
        // One each of USER, PASS, CWD, TYPE and QUIT, and one RETR per file, so 10.
        const std::vector<int> expected = {1, 1, 1, 1, 10, 1};
        // The wait lets the QUIT sent by CloseConnection reach the server's log before the counts
        // are compared.
        ASSERT_TRUE(WaitFor([&] { return server.CommandCount("QUIT") == before.back() + 1; }));
        for (std::size_t v = 0; v < verbs.size(); ++v)
            EXPECT_EQ(server.CommandCount(verbs[v]) - before[v], expected[v]) << verbs[v];
    }
}
