// Runs of the real brisklet-batch that are killed, doubled or repeated.
#include <regex>

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include "BatchProcess.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/NginxServer.h"
#include "support/ScriptedServer.h"

namespace {

// A finished entry's status is its elapsed time, as in "00:00:01"; a pending one is "" and a
// failed one "Failed!".
bool IsElapsed(const std::string &status)
{
    return std::regex_match(status, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"));
}

// Reads the request up to its blank line, answers with a body of exactly the announced length,
// then closes.
TScript Ok(const std::string &body)
{
    return TScript()
        .ReadUntil("\r\n\r\n")
        .Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
        .Close();
}

// Sends the head and a first part, then nothing until the test is over.
TScript Held()
{
    // Announces 100 bytes but sends only four, then waits 30000, so the transfer stays under way.
    return TScript()
        .ReadUntil("\r\n\r\n")
        .Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart")
        .Pause(30000);
}

void WriteServerFile(const TNginxServer &nginx, const std::string &name, const std::string &bytes)
{
    WriteFile(nginx.Root() + "/" + name, bytes);
}

// Counts matches the same way as the https test's Count, overlaps included, but as an int.
int Count(const std::string &text, const std::string &part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

// A run killed outright keeps in Brisklet.ini the statuses of the entries that had ended: the list
// is saved as it goes, not only at the end.
TEST(BatchResilience, RunKilledAfterTwoOfFiveEntriesKeepsTheirStatuses)
{
    // The scripted answers follow the order of connections, so the third entry's connection is the
    // one held open.
    TScriptedServer server({Ok("one"), Ok("two"), Held(), Ok("four"), Ok("five")});
    TBatchDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    std::vector<std::string> urls;
    for (const char *name : {"1", "2", "3", "4", "5"})
        urls.push_back("http://" + server.Address() + "/f" + name);
    std::vector<std::string> args = {"--dest", "out", "--retries", "0"};
    args.insert(args.end(), urls.begin(), urls.end());
    QProcess process;
    dir.Start(process, args);
    ASSERT_TRUE(process.waitForStarted(5000));
    // Polls up to 10000 until the saved list holds all five entries and the first two show elapsed
    // times, proving statuses are written as entries end.
    const bool twoSaved = WaitFor(
        [&] {
            const auto statuses = dir.IniValues("Status");
            return statuses.size() == 5 && IsElapsed(statuses[0]) && IsElapsed(statuses[1]);
        },
        10000);
    // QProcess::kill sends SIGKILL on Unix, so the program gets no chance to save anything at
    // exit.
    process.kill();
    process.waitForFinished(5000);
    ASSERT_TRUE(twoSaved) << process.readAllStandardError().toStdString();

    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(dir.IniValues("Files"), urls);
    const auto statuses = dir.IniValues("Status");
    ASSERT_EQ(statuses.size(), 5u);
    // Concatenating the three statuses gives "" only when each of them is empty.
    EXPECT_EQ(statuses[2] + statuses[3] + statuses[4], "") << "the entry under way and the rest are pending";
    EXPECT_EQ(dir.Read("out/f1") + dir.Read("out/f2"), "onetwo");
    EXPECT_FALSE(dir.Exists("Brisklet.ini.tmp")) << "no half-written file is left";
}

// A second Brisklet on the same Brisklet.ini refuses to start and names the first; the list is
// the first one's alone.
TEST(BatchResilience, SecondRunOnTheSameSettingsFileIsRefused)
{
    // Only one script: the first run's single connection is held, keeping it alive and holding the
    // lock.
    TScriptedServer server({Held()});
    TBatchDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    QProcess first;
    dir.Start(first, {"--dest", "out", "http://" + server.Address() + "/held"});
    ASSERT_TRUE(first.waitForStarted(5000));
    // The pid is read while the process runs; the refusal message must name it.
    const std::string pid = std::to_string(first.processId());
    const std::vector<std::string> held = {"http://" + server.Address() + "/held"};
    // Waits for both the connection and the saved list, so the second run surely starts while the
    // first holds the settings file.
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1 && dir.IniValues("Files") == held; }))
        << "the first run is under way and has saved its list";

    // The second run is made before the first is killed; only afterwards is the first stopped.
    const auto second = dir.Run({"--dest", "out", "http://" + server.Address() + "/other"});
    first.kill();
    first.waitForFinished(5000);

    EXPECT_EQ(second.ExitCode, 2);
    EXPECT_EQ(second.Err, "brisklet-batch: Brisklet.ini is in use by another Brisklet (pid " + pid + ")\n");
    EXPECT_EQ(server.ConnectionCount(), 1) << "the second run fetched nothing";
    EXPECT_EQ(dir.IniValues("Files"), held);

    const auto after = dir.Run({"--dest", "out", "--no-save", "--retries", "0", "http://127.0.0.1:1/x"});
    EXPECT_EQ(after.Err.find("in use"), std::string::npos) << "the lock went with the killed run";
}

// The same command run again fetches what is missing and nothing twice; --retry-failed brings
// back what failed before, whether named again or not.
TEST(BatchResilience, RerunFetchesOnlyWhatIsMissing)
{
    TNginxServer nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    WriteServerFile(nginx, "a.txt", "aaa");
    TBatchDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    const std::string a = nginx.BaseURL() + "/a.txt";
    const std::string b = nginx.BaseURL() + "/b.txt";
    const std::vector<std::string> command = {"--dest", "out", a, b};

    // b.txt is not yet on the server, so it gets 404: exit 1 and its status "Failed!".
    const auto first = dir.Run(command);
    EXPECT_EQ(first.ExitCode, 1) << first.Err;
    EXPECT_EQ(dir.IniValues("Status")[1], "Failed!");

    WriteServerFile(nginx, "b.txt", "bbb");
    // Named again, the failed b.txt is fetched, while a.txt is skipped as already transferred.
    const auto second = dir.Run(command);
    EXPECT_EQ(second.ExitCode, 0) << second.Err;
    EXPECT_NE(second.Err.find("[Skipped] " + a + " - already transferred\n"), std::string::npos)
        << second.Err;
    EXPECT_NE(second.Err.find("1 transferred, 0 skipped (exists), 1 skipped (already transferred), 0 failed"),
              std::string::npos)
        << second.Err;
    EXPECT_EQ(dir.IniValues("Files"), (std::vector<std::string>{a, b}));
    EXPECT_EQ(dir.Read("out/b.txt"), "bbb");

    // Both entries are now skipped; the access log shows a.txt fetched once and b.txt twice (the
    // 404 and the success).
    const auto third = dir.Run(command);
    EXPECT_EQ(third.ExitCode, 0) << third.Err;
    EXPECT_EQ(third.Err.find("There are no files to download"), std::string::npos) << third.Err;
    EXPECT_NE(third.Err.find("0 transferred, 0 skipped (exists), 2 skipped (already transferred)"),
              std::string::npos)
        << third.Err;
    EXPECT_EQ(dir.IniValues("Files").size(), 2u);
    const std::string log = nginx.AccessLog();
    EXPECT_EQ(Count(log, "GET /a.txt "), 1) << log;
    EXPECT_EQ(Count(log, "GET /b.txt "), 2) << log;

    // A failure left in the list comes back with --retry-failed, without naming it.
    const std::string c = nginx.BaseURL() + "/c.txt";
    // c.txt fails first, then a run naming no URL leaves it failed until --retry-failed fetches
    // it.
    EXPECT_EQ(dir.Run({"--dest", "out", c}).ExitCode, 1);
    WriteServerFile(nginx, "c.txt", "ccc");
    dir.Run({"--dest", "out"});
    EXPECT_EQ(dir.IniValues("Status")[2], "Failed!") << "a plain run leaves a failed entry alone";
    const auto retried = dir.Run({"--dest", "out", "--retry-failed"});
    EXPECT_EQ(retried.ExitCode, 0) << retried.Err;
    EXPECT_EQ(dir.Read("out/c.txt"), "ccc");
    EXPECT_TRUE(IsElapsed(dir.IniValues("Status")[2]));
}
