#pragma once

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ftp/Ftpcli.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/FtpScriptedServer.h"

// Request kinds print as numbers in failure messages.
inline void PrintTo(TFtpRequest kind, std::ostream *os)
{
    *os << static_cast<int>(kind);
}

// Bytes that show a shifted or dropped piece at once.
inline std::string Pattern(std::size_t size)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return data;
}

// A client pointed at a scripted server, with every event it fires recorded.
class FtpHarness : public ::testing::Test
{
protected:
    TFtpScriptedServer Server;
    TFtpClient Client;
    QTemporaryDir Dir;
    std::vector<std::string> Display;
    std::vector<std::pair<TFtpRequest, uint16_t>> Done;
    std::vector<int64_t> Counts;

    FtpHarness()
    {
        Client.HostName = "127.0.0.1";
        Client.Port = std::to_string(Server.Port());
        Client.UserName = "anonymous";
        Client.PassWord = "guest@example.org";
        Client.HostDirName = "/pub/";
        Client.HostFileName = "f.bin";
        Client.LocalFileName = Path("f.bin");
        Client.OnDisplay = [this](TCustomFtpCli *, std::string &msg) { Display.push_back(msg); };
        Client.OnRequestDone = [this](TCustomFtpCli *sender, TFtpRequest kind, uint16_t error) {
            // The component is ready again whenever its completion is reported.
            EXPECT_EQ(sender->State(), ftpReady);
            Done.emplace_back(kind, error);
        };
        Client.OnProgress = [this](TCustomFtpCli *, int64_t count, bool &) { Counts.push_back(count); };
    }

    std::string Path(const std::string &name) const
    {
        return Dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // Runs the loop until `count` completions have come, then a little longer to show that no other
    // completion follows.
    void WaitDone(std::size_t count = 1, int timeoutMs = 5000)
    {
        ASSERT_TRUE(WaitFor([&] { return Done.size() >= count; }, timeoutMs)) << "no completion";
        RunEventLoopFor(60);
        ASSERT_EQ(Done.size(), count) << "more completions than requests";
    }

    int DisplayedWith(const std::string &part) const
    {
        return static_cast<int>(std::count_if(Display.begin(), Display.end(), [&](const std::string &line) {
            return line.find(part) != std::string::npos;
        }));
    }
};

inline bool FileExists(const std::string &path)
{
    return std::ifstream(path).good();
}
