#include "ManagerFixture.h"

#include <algorithm>
#include <regex>

#include "settings/Globals.h"
#include "support/Files.h"
#include "support/EventLoop.h"
#include "support/NginxServer.h"
#include "support/VsftpdServer.h"

namespace {

// Bytes that no line-end conversion or truncation leaves unchanged.
std::string Payload(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (char &c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The server does not change its root for anonymous sessions, so a path from the root of the
// file system names its files.
std::string FtpBase(const TVsftpdServer &server)
{
    return "ftp://127.0.0.1:" + std::to_string(server.Port()) + server.Root();
}

} // namespace

// A mixed batch against real servers: three http entries from nginx and two ftp entries from
// vsftpd, fetched in list order.
TEST_F(ManagerTest, MixedBatchAgainstNginxAndVsftpd)
{
    TNginxServer nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    TVsftpdServer vsftpd;
    ASSERT_TRUE(vsftpd.Start()) << vsftpd.Error();

    struct TFile
    {
        std::string Name;
        std::string Bytes;
        bool Ftp;
    };
    const std::vector<TFile> files = {
        {"h1.bin", Payload(300000, 1), false},       {"f1.bin", Payload(250000, 2), true},
        {"h2.txt", "line one\r\nline two\n", false}, {"h3.bin", Payload(1, 3), false},
        {"f2.bin", Payload(70000, 4), true},
    };
    std::vector<std::pair<std::string, std::string>> entries;
    for (const TFile &file : files) {
        if (file.Ftp) {
            vsftpd.AddFile("pub/" + file.Name, file.Bytes);
            entries.emplace_back(FtpBase(vsftpd) + "/pub/" + file.Name, "");
        } else {
            WriteFile(nginx.Root() + "/" + file.Name, file.Bytes);
            entries.emplace_back(nginx.BaseURL() + "/" + file.Name, "");
        }
    }
    DebugLevel = 1;
    SetList(entries);
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd(20000));

    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(
            std::regex_match(Manager->StatusList()[i], std::regex("[0-9][0-9]:[0-5][0-9]:[0-5][0-9]")))
            << files[i].Name << ": " << Manager->StatusList()[i];
        EXPECT_EQ(Sha256(ReadFile(Dest + files[i].Name)), Sha256(files[i].Bytes)) << files[i].Name;
    }
    EXPECT_EQ(View.ControlSets, (std::vector<TControlSet>{csRunning, csIdle}));
    EXPECT_EQ(View.FileLabel(), "f2.bin finished.");

    // The Basic log: the entries in list order, each with its own lines, and no detail line.
    std::vector<std::string> order;
    for (const std::string &line : Log.Lines()) {
        EXPECT_EQ(line.rfind("HTTP Command:", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("FTP Command:", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("FTP State Change", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("HTTP Request Done", 0), std::string::npos) << line;
        if (line == "Retrieving HTTP Document...")
            order.push_back("http");
        if (line.rfind("> RETR ", 0) == 0)
            order.push_back(line.substr(7));
        if (line.rfind("> PASS ", 0) == 0) {
            EXPECT_EQ(line.find(AnonymousFtpPassword), std::string::npos) << "the password is masked";
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"http", "f1.bin", "http", "http", "f2.bin"}));
    const std::vector<std::string> httpLines = {
        "HTTP State Change - Not Connected",
        "HTTP State Change - DNS Lookup",
        "HTTP State Change - Not Connected",
        "HTTP State Change - Waiting For Header",
        "HTTP State Change - Waiting For Body",
        "Retrieving HTTP Document...",
        "HTTP Document finished.",
        "HTTP State Change - Ready",
    };
    const auto &lines = Log.Lines();
    EXPECT_NE(std::search(lines.begin(), lines.end(), httpLines.begin(), httpLines.end()), lines.end())
        << "an http entry logs its states and document lines in this order";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "HTTP Document finished."), 3);
}

// A cut local file resumed from vsftpd ends with the whole file's digest.
TEST_F(ManagerTest, ResumeAgainstVsftpdCompletesACutFile)
{
    TVsftpdServer vsftpd;
    ASSERT_TRUE(vsftpd.Start()) << vsftpd.Error();
    const std::string bytes = Payload(200000, 7);
    vsftpd.AddFile("pub/cut.bin", bytes);
    WriteFile(Dest + "cut.bin", bytes.substr(0, 123457));
    View.FileExistsAnswers = {fxResume};
    SetList({{FtpBase(vsftpd) + "/pub/cut.bin", ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(Sha256(ReadFile(Dest + "cut.bin")), Sha256(bytes));
    EXPECT_NE(Manager->StatusList()[0], "Failed!");
    EXPECT_TRUE(Logged("> REST 123457"));
}
