#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FtpHarness.h"
#include "support/Loopback6.h"
#include "support/VsftpdServer.h"

// FTP over IPv6 against a real server on ::1: EPRT announces the data port in active mode, EPSV
// asks for one in passive mode, and PORT and PASV, which cannot name an IPv6 address, never go out.
// The data connection of active mode is accepted from the server's IPv6 address.

TEST(FtpVsftpdIPv6, DownloadsAndUploadsInBothModesOverIPv6)
{
    SKIP_WITHOUT_IPV6();
    TVsftpdServer server(TVsftpdMode::ActiveAndPassive, true);
    ASSERT_TRUE(server.Start()) << server.Error();
    const std::string data = Pattern(3u * 1024 * 1024 + 11);
    server.AddFile("pub/data.bin", data);
    QTemporaryDir dir;

    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        TFtpClient client;
        // As a URL gives it: in brackets.
        client.HostName = server.URLHost();
        client.Port = std::to_string(server.Port());
        client.UserName = "anonymous";
        client.PassWord = "tester@example.org";
        client.HostDirName = "pub/";
        client.HostFileName = "data.bin";
        client.LocalFileName =
            dir.filePath(passive ? QStringLiteral("p.bin") : QStringLiteral("a.bin")).toStdString();
        client.Passive = passive;
        std::vector<std::string> commands;
        client.OnCommand = [&](TCustomFtpCli *, std::string &command) { commands.push_back(command); };
        std::vector<uint16_t> done;
        client.OnRequestDone = [&](TCustomFtpCli *, TFtpRequest, uint16_t error) { done.push_back(error); };

        client.ReceiveAsync();
        ASSERT_TRUE(WaitFor([&] { return !done.empty(); }, 30000)) << "no completion";
        EXPECT_EQ(done[0], 0) << client.ErrorMessage();
        EXPECT_TRUE(ReadFile(client.LocalFileName) == data) << "the file differs";

        const std::string upload = Pattern(70000);
        client.LocalFileName = dir.filePath(QStringLiteral("up.bin")).toStdString();
        WriteFile(client.LocalFileName, upload);
        client.HostDirName = "upload/";
        client.HostFileName = passive ? "p.bin" : "a.bin";
        done.clear();
        client.TransmitAsync();
        ASSERT_TRUE(WaitFor([&] { return !done.empty(); }, 30000)) << "no completion";
        EXPECT_EQ(done[0], 0) << client.ErrorMessage();
        EXPECT_TRUE(ReadFile(server.Root() + "/upload/" + client.HostFileName) == upload)
            << "the upload differs";

        int extended = 0;
        for (const std::string &command : commands) {
            EXPECT_NE(command.rfind("PORT", 0), 0u) << command;
            EXPECT_NE(command.rfind("PASV", 0), 0u) << command;
            if (command.rfind(passive ? "EPSV" : "EPRT |2|::1|", 0) == 0)
                ++extended;
        }
        EXPECT_EQ(extended, 2) << "one data command per transfer";
    }
    EXPECT_EQ(server.CommandCount("RETR"), 2) << server.Log();
}
