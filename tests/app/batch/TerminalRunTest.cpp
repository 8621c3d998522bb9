// A run of the real brisklet-batch on a pseudo-terminal, as a person at the keyboard sees it.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>

#include <QDir>

#include <gtest/gtest.h>

#include "BatchProcess.h"
#include "app/batch/ProgressLine.h"
#include "manager/ProxyChoice.h"
#include "support/NginxServer.h"
#include "support/ScriptedServer.h"

namespace {

// The program on the slave side of a pseudo-terminal; the test reads and types on the master side.
class TTerminalRun
{
public:
    // columns 0: the terminal does not tell its width.
    TTerminalRun(const TBatchDir &dir, const std::vector<std::string> &args, unsigned short columns = 0)
    {
        // Everything the child needs is built before the fork: between fork and exec only
        // async-signal-safe calls are allowed.
        const std::string home = dir.Path() + "home";
        std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config", "TERM=xterm"};
        for (char **entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            const bool proxy = std::find(std::begin(ProxyVariableNames), std::end(ProxyVariableNames),
                                         name) != std::end(ProxyVariableNames);
            if (name != "HOME" && name != "XDG_CONFIG_HOME" && name != "TERM" && name != "BRISKLET_USER" &&
                name != "BRISKLET_PASSWORD" && !proxy)
                env.push_back(text);
        }
        std::vector<char *> envp;
        for (auto &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> argStrings = args;
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(BRISKLET_BATCH_EXE));
        for (auto &arg : argStrings)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string workDir = dir.Path();
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        Pid = forkpty(&Master, nullptr, nullptr, columns > 0 ? &size : nullptr);
        if (Pid == 0) {
            if (chdir(workDir.c_str()) != 0)
                _exit(127);
            execve(BRISKLET_BATCH_EXE, argv.data(), envp.data());
            _exit(127);
        }
    }

    ~TTerminalRun()
    {
        if (Pid > 0 && !Reaped) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        if (Master >= 0)
            close(Master);
    }

    // Reads until the screen output holds text (bounded); true when it came.
    bool WaitFor(const std::string &text, int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Screen.find(text, Seen) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !ReadSome(100))
                return false;
        }
        Seen = Screen.find(text, Seen) + text.size();
        return true;
    }

    void Type(const std::string &keys)
    {
        ASSERT_EQ(write(Master, keys.data(), keys.size()), ssize_t(keys.size()));
    }

    void Signal(int number) { kill(Pid, number); }

    // Reads to the end of the output and returns the exit status (-1 on a time-out or a signal).
    int Finish(int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline && ReadSome(100)) {}
        int status = 0;
        while (waitpid(Pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            usleep(10000);
        }
        Reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Screen;

private:
    // False once the terminal is closed (the program ended).
    bool ReadSome(int timeoutMs)
    {
        struct pollfd fd = {Master, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0)
            return true;
        char buffer[4096];
        const ssize_t n = read(Master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        Screen.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int Master = -1;
    pid_t Pid = -1;
    bool Reaped = false;
    size_t Seen = 0;
};

} // namespace

TEST(BatchTerminal, PromptsAskOnTheTerminalAndThePasswordIsNotEchoed)
{
    TNginxServer nginx;
    nginx.ServerConfig = "location /private/ { auth_basic \"Brisklet\"; auth_basic_user_file " +
                         nginx.AddPasswordFile("users", "joe", "s3cret-word") + "; }";
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    QDir().mkpath(QString::fromStdString(nginx.Root() + "/private"));
    std::ofstream(nginx.Root() + "/f.txt") << "new";
    std::ofstream(nginx.Root() + "/g.txt") << "new g";
    std::ofstream(nginx.Root() + "/private/doc.txt") << "for joe";
    TBatchDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    dir.Write("out/f.txt", "old");
    dir.Write("out/g.txt", "old g");

    TTerminalRun run(dir, {"--dest", "out", nginx.BaseURL() + "/f.txt", nginx.BaseURL() + "/g.txt",
                           nginx.BaseURL() + "/private/doc.txt"});
    ASSERT_TRUE(run.WaitFor("f.txt already exists. [S]kip, [R]eplace, [K]eep both, res[U]me? "))
        << run.Screen;
    run.Type("r\n");
    ASSERT_TRUE(run.WaitFor("g.txt already exists. [S]kip, [R]eplace, [K]eep both, res[U]me? "))
        << run.Screen;
    run.Type("k\n");
    ASSERT_TRUE(run.WaitFor("Username: ")) << run.Screen;
    run.Type("joe\n");
    ASSERT_TRUE(run.WaitFor("Password: ")) << run.Screen;
    run.Type("s3cret-word\n");
    const int status = run.Finish();

    EXPECT_EQ(status, 0) << run.Screen;
    EXPECT_EQ(run.Screen.find("s3cret-word"), std::string::npos) << run.Screen;
    EXPECT_EQ(dir.Read("out/f.txt"), "new");
    EXPECT_EQ(dir.Read("out/g.txt"), "old g");
    EXPECT_EQ(dir.Read("out/g.1.txt"), "new g");
    EXPECT_EQ(dir.Read("out/doc.txt"), "for joe");
    EXPECT_NE(run.Screen.find("3 transferred"), std::string::npos) << run.Screen;
    // The progress line, drawn in place with the figures of the client.
    EXPECT_NE(run.Screen.find("\rdoc.txt  7 of 7 bytes  100%"), std::string::npos) << run.Screen;
}

TEST(BatchTerminal, InterruptAtAQuestionSavesTheListWithThatEntryPending)
{
    TNginxServer nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    std::ofstream(nginx.Root() + "/one.txt") << "1";
    std::ofstream(nginx.Root() + "/two.txt") << "2";
    TBatchDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    dir.Write("out/two.txt", "mine");

    TTerminalRun run(dir, {"--dest", "out", nginx.BaseURL() + "/one.txt", nginx.BaseURL() + "/two.txt"});
    ASSERT_TRUE(run.WaitFor("two.txt already exists. [S]kip, [R]eplace, [K]eep both, res[U]me? "))
        << run.Screen;
    run.Signal(SIGINT);
    const int status = run.Finish();

    EXPECT_EQ(status, 130) << run.Screen;
    const auto statuses = dir.IniValues("Status");
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_NE(statuses[0], "");
    EXPECT_EQ(statuses[1], "") << "the entry asked about was neither skipped nor fetched";
    EXPECT_EQ(dir.Read("out/two.txt"), "mine");
}

TEST(BatchTerminal, ProgressLineFitsAFortyColumnTerminalWithItsRateAndTimeLeft)
{
    // Three pieces a little more than a second apart, so that the line is drawn again with a rate.
    const std::string piece(100000, 'p');
    TScriptedServer server({TScript()
                                .ReadUntil("\r\n\r\n")
                                .Send("HTTP/1.0 200 OK\r\nContent-Length: 300000\r\n\r\n" + piece)
                                .Pause(1200)
                                .Send(piece)
                                .Pause(1200)
                                .Send(piece)
                                .Close()});
    TBatchDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    const std::string name = "a-rather-long-name-for-a-narrow-terminal-2026.tar.gz";

    TTerminalRun run(dir, {"--dest", "out", "http://" + server.Address() + "/" + name}, 40);
    EXPECT_EQ(run.Finish(), 0) << run.Screen;

    // Each drawing of the line: a carriage return, the line, the erase to its end.
    std::vector<std::string> drawn;
    for (size_t erase = run.Screen.find("\033[K"); erase != std::string::npos;
         erase = run.Screen.find("\033[K", erase + 1)) {
        const size_t start = run.Screen.rfind('\r', erase);
        if (start != std::string::npos && erase > start + 1)
            drawn.push_back(run.Screen.substr(start + 1, erase - start - 1));
    }
    ASSERT_FALSE(drawn.empty()) << run.Screen;
    bool withTimeLeft = false;
    for (const std::string &line : drawn) {
        EXPECT_LE(DisplayColumns(line), 39) << line;
        withTimeLeft = withTimeLeft || (line.starts_with("a-ra...") && line.ends_with(" left"));
    }
    EXPECT_TRUE(withTimeLeft) << run.Screen;
}

// On a terminal the line ends with the whole batch, whose total counts the size of the second
// entry, asked for ahead with HEAD while the first one is fetched.
TEST(BatchTerminal, ProgressLineShowsTheWholeBatchWithSizesLearnedAhead)
{
    const std::string piece(100000, 'p');
    TScriptedServer slow({TScript()
                              .ReadUntil("\r\n\r\n")
                              .Send("HTTP/1.0 200 OK\r\nContent-Length: 200000\r\n\r\n" + piece)
                              .Pause(1200)
                              .Send(piece)
                              .Close()});
    TScriptedServer next(
        {TScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.0 200 OK\r\nContent-Length: 50000\r\n\r\n" + std::string(50000, 'n'))
             .Close()});
    TBatchDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    TTerminalRun run(
        dir, {"--dest", "out", "http://" + slow.Address() + "/a.bin", "http://" + next.Address() + "/b.bin"},
        160);
    EXPECT_EQ(run.Finish(), 0) << run.Screen;
    EXPECT_TRUE(next.Received(0).starts_with("HEAD /b.bin ")) << next.Received(0);
    // How much of the first file the line has counted depends on when it is drawn again.
    EXPECT_TRUE(std::regex_search(run.Screen, std::regex(R"(\[0 of 2 files, [0-9.]+ of 250\.0 kB, about )")))
        << run.Screen;
}
