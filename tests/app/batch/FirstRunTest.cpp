// What a new user meets in a first run of brisklet-batch: the destination made, one line for each
// entry, the log only when asked for, and the settings file where it was asked for and private.
#include <sys/stat.h>

#include <regex>
#include <sstream>

#include <QDir>

#include <gtest/gtest.h>

#include "BatchProcess.h"
#include "support/Files.h"
#include "support/NginxServer.h"
#include "support/VsftpdServer.h"

// A destination that does not exist is made with its parents, as wget -P makes it, and so is the
// desktop's download directory, where user-dirs.dirs names it; one that cannot be used fails with
// the reason, and the entry stays pending.
TEST(BatchFirstRun, DestinationIsMadeWhenMissingAndAnUnusableOneIsRefusedWithTheReason)
{
    TNginxServer nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    WriteFile(nginx.Root() + "/d.txt", "d");
    const struct
    {
        const char *Name;
        std::vector<std::string> Args;
        std::string UserDirs; // the text of home/.config/user-dirs.dirs ("" for none)
        std::string File;     // where the file arrives, or "" when the run is refused
        std::string Problem;  // the end of the refusal's message
    } cases[] = {
        {"-P with parents", {"-P", "new/deep/dir"}, "", "new/deep/dir/d.txt", ""},
        {"--dest=", {"--dest=made"}, "", "made/d.txt", ""},
        {"no ~/Downloads", {}, "", "home/Downloads/d.txt", ""},
        {"user-dirs.dirs",
         {},
         "# from xdg-user-dirs\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n",
         "home/Fetched/d.txt",
         ""},
        {"a file in the way",
         {"--dest", "plain.txt/sub"},
         "",
         "",
         "plain.txt/sub/\" cannot be created: Not a directory."},
        {"a file", {"--dest", "plain.txt"}, "", "", "plain.txt/\" is not a directory."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TBatchDir dir;
        QDir(QString::fromStdString(dir.File("home/Downloads"))).removeRecursively();
        dir.Write("plain.txt", "mine");
        if (!c.UserDirs.empty()) {
            QDir().mkpath(QString::fromStdString(dir.File("home/.config")));
            dir.Write("home/.config/user-dirs.dirs", c.UserDirs);
        }
        std::vector<std::string> args = c.Args;
        args.push_back(nginx.BaseURL() + "/d.txt");
        const auto run = dir.Run(args);
        if (c.File.empty()) {
            EXPECT_EQ(run.ExitCode, 1) << run.Err;
            EXPECT_NE(
                run.Err.find("brisklet-batch: Error: The destination directory \"" + dir.Path() + c.Problem),
                std::string::npos)
                << run.Err;
            EXPECT_EQ(dir.IniValues("Status"), (std::vector<std::string>{""}));
            EXPECT_EQ(dir.Read("plain.txt"), "mine");
        } else {
            EXPECT_EQ(run.ExitCode, 0) << run.Err;
            EXPECT_EQ(dir.Read(c.File), "d");
        }
    }
}

// By default a run shows one line for each entry that ends, as wget does, and the summary: no line
// of the log. What went well names its file, what did not its URL.
TEST(BatchFirstRun, EachEntryThatEndsShowsOneLine)
{
    TNginxServer nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    TVsftpdServer ftp;
    ASSERT_TRUE(ftp.Start()) << ftp.Error();
    WriteFile(nginx.Root() + "/a.bin", std::string(300000, 'a'));
    WriteFile(nginx.Root() + "/kept.txt", "new");
    ftp.AddFile("pub/f.bin", std::string(150000, 'f'));
    TBatchDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    dir.Write("out/kept.txt", "old");
    const std::string missing = nginx.BaseURL() + "/missing.txt";

    const auto run = dir.Run({"-P", "out", nginx.BaseURL() + "/a.bin", FtpURL(ftp, "pub/f.bin"),
                              nginx.BaseURL() + "/kept.txt", missing});

    EXPECT_EQ(run.ExitCode, 1) << run.Err;
    const std::string rate = R"(  [0-9]+( B/s|\.[0-9] [KMGT]iB/s))";
    const std::vector<std::string> expected = {
        R"(\[Transferred\] a\.bin  300,000 bytes  00:00:0[0-9])" + rate,
        R"(\[Transferred\] f\.bin  150,000 bytes  00:00:0[0-9])" + rate,
        R"(\[Skipped\] kept\.txt - the local file exists)",
        std::regex_replace(missing, std::regex(R"([.[\]])"), R"(\$&)").insert(0, R"(\[Failed!\] )") +
            " - 404 Not Found",
        R"(brisklet-batch: 2 transferred, 1 skipped \(exists\), 1 failed, 0 aborted\.)",
    };
    std::vector<std::string> lines;
    std::istringstream err(run.Err);
    for (std::string line; std::getline(err, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), expected.size()) << run.Err;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << lines[i];
}

// The log's lines come only when asked for: at the level of the settings, or of --log-level.
TEST(BatchFirstRun, TheLogIsShownWhenAskedForAtTheLevelAskedFor)
{
    TNginxServer nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    WriteFile(nginx.Root() + "/l.txt", "l");
    const struct
    {
        std::vector<std::string> Args;
        int SettingsLevel;
        bool Result, Basic, Detailed;
    } cases[] = {
        {{}, 2, true, false, false},
        {{"-q"}, 2, false, false, false},
        {{"-v"}, 1, true, true, false},
        {{"--verbose"}, 2, true, true, true},
        {{"--log-level", "basic"}, 2, true, true, false},
        {{"--log-level=detailed"}, 1, true, true, true},
        {{"--detailed"}, 1, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Args.empty() ? "default" : c.Args.front());
        TBatchDir dir;
        dir.Write("Brisklet.ini", "[Status Log]\nDebug Level=" + std::to_string(c.SettingsLevel) + "\n");
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"--dest", ".", nginx.BaseURL() + "/l.txt"});
        const auto run = dir.Run(args);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Err.find("[Transferred] l.txt  1 byte  ") != std::string::npos, c.Result) << run.Err;
        EXPECT_EQ(run.Err.find("Retrieving HTTP Document...") != std::string::npos, c.Basic) << run.Err;
        EXPECT_EQ(run.Err.find("HTTP Command: GET /l.txt") != std::string::npos, c.Detailed) << run.Err;
        EXPECT_EQ(dir.IniValue("Status Log", "Debug Level"), std::to_string(c.SettingsLevel));
    }
}

// --settings keeps the list in another file; the settings file and its lock are their owner's alone.
TEST(BatchFirstRun, SettingsFileIsTheOneGivenAndItsOwnersAlone)
{
    TNginxServer nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    WriteFile(nginx.Root() + "/s.txt", "s");
    TBatchDir dir;
    const std::string url = nginx.BaseURL() + "/s.txt";

    const auto refused = dir.Run({"--settings", "lists/mine.ini", "--dest", "out", url});
    EXPECT_EQ(refused.ExitCode, 2);
    EXPECT_EQ(refused.Err, "brisklet-batch: cannot keep the settings in " + dir.Path() +
                               "lists/mine.ini: the directory " + dir.Path() + "lists does not exist\n");
    EXPECT_FALSE(dir.Exists("out"));

    QDir().mkpath(QString::fromStdString(dir.File("lists")));
    const auto run = dir.Run({"--settings", "lists/mine.ini", "--dest", "out", url});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(dir.Read("out/s.txt"), "s");
    EXPECT_FALSE(dir.Exists("Brisklet.ini"));
    EXPECT_NE(dir.Read("lists/mine.ini").find("[Files]\n0=" + url + "\n"), std::string::npos);
    for (const char *file : {"lists/mine.ini", "lists/mine.ini.lock"}) {
        struct stat info
        {};
        ASSERT_EQ(stat(dir.File(file).c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
}
