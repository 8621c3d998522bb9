// Runs of the real brisklet-batch against a scripted FTP server on 127.0.0.1.
#include <algorithm>
#include <regex>

#include <QDir>

#include <gtest/gtest.h>

#include "BatchProcess.h"
#include "support/FtpScriptedServer.h"
#include "support/VsftpdServer.h"

namespace {

std::string Pattern(size_t count)
{
    std::string bytes(count, '\0');
    unsigned seed = 7;
    for (char &c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return bytes;
}

bool Sent(const TFtpScriptedServer &server, const std::string &line)
{
    const auto lines = server.Transcript();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(BatchFtp, FetchResumeAndRefusal)
{
    const std::string full = Pattern(200000);
    const size_t cut = 70000;
    struct Case
    {
        const char *Name;
        bool LocalPart;      // a cut copy of the file is there already
        bool Refuse;         // the server has no such file
        const char *Command; // a command the server must have received
        int Exit;
    };
    const Case cases[] = {
        {"new file", false, false, "SIZE file.bin", 0},
        {"resume a cut file", true, false, "REST 70000", 0},
        {"missing on the server", false, true, "RETR file.bin", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TFtpScriptedServer server;
        // The server sends what the client lacks: after REST only the rest of the file.
        server.SetFriendly(c.LocalPart ? full.substr(cut) : full);
        if (c.Refuse)
            server.Answers["RETR"] = "550 No such file.\r\n";
        TBatchDir dir;
        QDir().mkpath(QString::fromStdString(dir.File("out")));
        if (c.LocalPart)
            dir.Write("out/file.bin", full.substr(0, cut));
        const std::string url = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/pub/file.bin";

        const auto run = dir.Run({"--existing", "resume", "--dest", "out", url});

        ASSERT_FALSE(run.TimedOut) << run.Err;
        EXPECT_EQ(run.ExitCode, c.Exit) << run.Err;
        EXPECT_TRUE(Sent(server, c.Command)) << run.Err;
        EXPECT_TRUE(Sent(server, "CWD /pub/"));
        const auto statuses = dir.IniValues("Status");
        ASSERT_EQ(statuses.size(), 1u);
        if (c.Refuse) {
            EXPECT_EQ(statuses[0], "Failed!");
        } else {
            EXPECT_TRUE(std::regex_match(statuses[0], std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}")))
                << statuses[0];
            EXPECT_EQ(Sha256(dir.Read("out/file.bin")), Sha256(full));
        }
    }
}

// A server that takes passive data connections only, fetched in passive mode from the start: no
// PORT is tried, the setting is left as it was, and the file comes whole.
TEST(BatchFtp, FtpModePassiveAgainstAPassiveOnlyServer)
{
    TVsftpdServer server(TVsftpdMode::PassiveOnly);
    ASSERT_TRUE(server.Start()) << server.Error();
    const std::string data = Pattern(500000);
    server.AddFile("pub/p.bin", data);
    TBatchDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    // Sessions are not confined to the server's root: the URL names it by its whole path.
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.Port()) + server.Root() + "/pub/p.bin";

    const auto run = dir.Run({"--ftp-mode", "passive", "--dest", "out", url});

    ASSERT_FALSE(run.TimedOut) << run.Err;
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(Sha256(dir.Read("out/p.bin")), Sha256(data));
    EXPECT_EQ(server.CommandCount("PORT"), 0);
    EXPECT_EQ(server.CommandCount("EPSV"), 1);
    EXPECT_EQ(run.Err.find("trying passive mode"), std::string::npos) << run.Err;
    EXPECT_EQ(dir.IniValue("FTP", "Mode"), "active") << "a run's mode is not saved";
}
