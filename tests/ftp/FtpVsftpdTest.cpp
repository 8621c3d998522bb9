/*
 * Exercises the FTP client against one real vsftpd instance shared by the suite. The tests cover a
 * 100 MiB download checked by SHA-256, resumed downloads from two cut points, a 3 MiB upload read
 * back from the server's root, and both a long and a names-only listing. SetUpTestSuite starts the
 * server with a small note file, and MakeBig adds the large file only for the tests that call it.
 * SetUp aims the client at pub/big.bin and hooks completions into Done. It also hooks the first
 * progress count into Counts, which the resume test uses to see where a transfer began.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FtpHarness.h"
#include "support/Files.h"
#include "support/VsftpdServer.h"

// Interoperability with a real FTP server: whole and resumed downloads of a large file, an upload
// and the directory listings, all over active-mode data connections.

namespace {

// 100 MiB: the length of the generated file and the size RemoteFileSize must report.
constexpr std::size_t BigSize = 100u * 1024 * 1024;

} // namespace

class FtpVsftpd : public ::testing::Test
{
protected:
    static inline std::unique_ptr<TVsftpdServer> Server;
    static inline std::string Big;
    static inline std::string BigHash;

    static void SetUpTestSuite()
    {
        Server = std::make_unique<TVsftpdServer>();
        // If Start fails, no file is added and SetUp fails each test on Server->Error().
        if (Server->Start())
            Server->AddFile("pub/note.txt", std::string(1234, 'n'));
    }

    // The large file, made on first use only: not every test needs it.
    static void MakeBig()
    {
        // Big is static, so the file is generated and added to the server only once per suite.
        if (!Big.empty())
            return;
        Big = std::string(BigSize, '\0');
        uint32_t x = 12345;
        // A linear congruential sequence from a fixed seed, keeping bits 24 to 31 of each step,
        // gives the same bytes on every run.
        for (std::size_t i = 0; i < BigSize; ++i) {
            x = x * 1103515245u + 12345u;
            Big[i] = static_cast<char>(x >> 24);
        }
        Server->AddFile("pub/big.bin", Big);
        // The hash is kept so each test compares digests instead of 100 MiB strings.
        BigHash = Sha256(Big);
    }

    static void TearDownTestSuite()
    {
        Server.reset();
        Big.clear();
    }

    TFtpClient Client;
    QTemporaryDir Dir;
    std::vector<std::pair<TFtpRequest, uint16_t>> Done;
    // Holds only the first progress count of a transfer; the resume test clears it before each
    // run.
    std::vector<int64_t> Counts;

    void SetUp() override
    {
        ASSERT_TRUE(Server->Error().empty()) << Server->Error();
        Client.HostName = "127.0.0.1";
        Client.Port = std::to_string(Server->Port());
        Client.UserName = "anonymous";
        Client.PassWord = "tester@example.org";
        // Sessions start in the anonymous root without a chroot: directories are named from there.
        Client.HostDirName = "pub/";
        Client.HostFileName = "big.bin";
        Client.LocalFileName = Dir.filePath(QStringLiteral("big.bin")).toStdString();
        Client.OnRequestDone = [this](TCustomFtpCli *, TFtpRequest kind, uint16_t error) {
            Done.emplace_back(kind, error);
        };
        // Only the first report is kept, so Counts[0] is the byte count the transfer began from;
        // the bool out-parameter is left untouched.
        Client.OnProgress = [this](TCustomFtpCli *, int64_t count, bool &) {
            if (Counts.empty())
                Counts.push_back(count);
        };
    }

    void WaitDone()
    {
        // Two minutes allows for the 100 MiB transfers; the client's error message shows its state
        // if the wait runs out.
        ASSERT_TRUE(WaitFor([&] { return !Done.empty(); }, 120000))
            << "no completion; " << Client.ErrorMessage();
    }
};

TEST_F(FtpVsftpd, ReceivesALargeFileIntact)
{
    MakeBig();
    Client.ReceiveAsync();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{0})) << Client.ErrorMessage();
    EXPECT_EQ(Client.RemoteFileSize(), static_cast<int64_t>(BigSize));
    EXPECT_EQ(Sha256(ReadFile(Client.LocalFileName)), BigHash);
    // The last response must begin with the code 226 followed by a space.
    EXPECT_EQ(Client.LastResponse().rfind("226 ", 0), 0u) << Client.LastResponse();
}

TEST_F(FtpVsftpd, ResumesACutFileToTheSameContent)
{
    MakeBig();
    // One cut near the start and one at the middle; for the cut at 1000, the first progress count
    // must be 1000.
    for (const std::size_t cut : {std::size_t{1000}, BigSize / 2}) {
        SCOPED_TRACE(cut);
        WriteFile(Client.LocalFileName, Big.substr(0, cut));
        Done.clear();
        Counts.clear();
        Client.RestartGetAsync();
        WaitDone();
        EXPECT_EQ(Done[0], std::make_pair(ftpRestartGetAsync, uint16_t{0})) << Client.ErrorMessage();
        ASSERT_FALSE(Counts.empty());
        EXPECT_EQ(Counts[0], static_cast<int64_t>(cut)) << "the download went on from the cut";
        EXPECT_EQ(Sha256(ReadFile(Client.LocalFileName)), BigHash);
    }
}

TEST_F(FtpVsftpd, UploadsAFileThatReadsBackIntact)
{
    const std::string content = Pattern(3 * 1024 * 1024 + 17);
    const std::string local = Dir.filePath(QStringLiteral("up.bin")).toStdString();
    WriteFile(local, content);
    Client.LocalFileName = local;
    Client.HostDirName = "upload/";
    Client.HostFileName = "up.bin";
    Client.TransmitAsync();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpPutAsync, uint16_t{0})) << Client.ErrorMessage();
    EXPECT_EQ(Sha256(ReadFile(Server->Root() + "/upload/up.bin")), Sha256(content));
}

TEST_F(FtpVsftpd, ListsADirectory)
{
    Client.HostFileName = "";
    Client.LocalFileName = Dir.filePath(QStringLiteral("listing.txt")).toStdString();
    Client.DirectoryAsync();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpDirectoryAsync, uint16_t{0})) << Client.ErrorMessage();
    const std::string listing = ReadFile(Client.LocalFileName);
    EXPECT_NE(listing.find("note.txt"), std::string::npos) << listing;
    // A long listing shows sizes between spaces, so " 1234 " finds the length of note.txt.
    EXPECT_NE(listing.find(" 1234 "), std::string::npos) << "a long listing shows sizes: " << listing;

    Done.clear();
    Client.ListAsync();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpListAsync, uint16_t{0}));
    // Prefixing CRLF lets the search match note.txt as a whole line, even when it is the first
    // line.
    const std::string names = "\r\n" + ReadFile(Client.LocalFileName);
    EXPECT_NE(names.find("\r\nnote.txt\r\n"), std::string::npos) << "names only, one per line: " << names;
}
