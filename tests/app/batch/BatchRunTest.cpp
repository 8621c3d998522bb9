// Runs of the real brisklet-batch in a temporary directory against servers on 127.0.0.1.
#include <signal.h>

#include <fstream>
#include <map>
#include <regex>

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include "BatchProcess.h"
#include "support/NginxServer.h"
#include "support/ScriptedServer.h"
#include "support/VsftpdServer.h"

namespace {

// A finished entry's status is an elapsed time such as "00:00:01", unlike "Failed!", "Skipped" or
// "Aborted".
bool IsElapsed(const std::string &status)
{
    return std::regex_match(status, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"));
}

// Reproducible pseudo-random content from a linear congruential step. Each byte is the low 8 bits
// of the state shifted right by 16. Different seeds give different files, so a mix-up between two
// downloads would show.
std::string RandomBytes(size_t count, unsigned seed)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(seed >> 16);
    }
    return bytes;
}

void WriteServerFile(const TNginxServer &nginx, const std::string &name, const std::string &bytes)
{
    // section(0, -2) drops the last path component, so "files/a.bin" first creates Root()/files.
    QDir().mkpath(QString::fromStdString(nginx.Root() + "/" + name).section(QLatin1Char('/'), 0, -2));
    std::ofstream(nginx.Root() + "/" + name, std::ios::binary) << bytes;
}

// Its destination does not exist, so a run can be seen to leave it alone. Tests also compare the
// whole file byte for byte after a run.
const char *const BasicIni = "[Output]\nDestination Directory=/nonexistent-brisklet-dir/\n"
                             "[Status Log]\nDebug Level=1\n";

} // namespace

// No Brisklet.ini exists beforehand. One entry comes from nginx over HTTP and one from vsftpd over
// FTP, both with random content.
TEST(BatchRun, FreshDirectoryFetchesAMixedListAndSavesTheStatuses)
{
    TNginxServer nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    TVsftpdServer ftp;
    ASSERT_TRUE(ftp.Start()) << ftp.Error();
    const std::string a = RandomBytes(300000, 1);
    const std::string b = RandomBytes(150000, 2);
    WriteServerFile(nginx, "files/a.bin", a);
    ftp.AddFile("pub/b.bin", b);
    TBatchDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    const std::vector<std::string> urls = {nginx.BaseURL() + "/files/a.bin", FtpURL(ftp, "pub/b.bin")};

    // "--dest out" is relative to the working directory the run is given.
    const auto run = dir.Run({"--detailed", "--dest", "out", urls[0], urls[1]});

    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(dir.Read("out/a.bin"), a);
    EXPECT_EQ(dir.Read("out/b.bin"), b);
    // [Files] holds the URLs in the order they were given on the command line.
    EXPECT_EQ(dir.IniValues("Files"), urls);
    const auto statuses = dir.IniValues("Status");
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_TRUE(IsElapsed(statuses[0]) && IsElapsed(statuses[1])) << statuses[0] << " " << statuses[1];
    // The run's level and destination are the run's own; the saved settings keep theirs.
    EXPECT_NE(run.Err.find("HTTP Command: GET /files/a.bin HTTP/1.0"), std::string::npos) << run.Err;
    // Debug Level 1 was written although the run itself logged in detail.
    EXPECT_EQ(dir.IniValue("Status Log", "Debug Level"), "1");
    // The saved default is TBatchDir's HOME plus "Downloads/", with a trailing slash.
    EXPECT_EQ(dir.IniValue("Output", "Destination Directory"), dir.Path() + "home/Downloads/");
    EXPECT_NE(run.Err.find("2 transferred, 0 skipped (exists), 0 failed, 0 aborted."), std::string::npos)
        << run.Err;
}

// Resumes at the local file's size: 400000 of 1000000 bytes exist, so the FTP REST command must
// start at 400000. The SHA-256 of the result must equal that of the whole file.
TEST(BatchRun, ResumeContinuesACutFileFromARealFtpServer)
{
    TVsftpdServer ftp;
    ASSERT_TRUE(ftp.Start()) << ftp.Error();
    const std::string full = RandomBytes(1000000, 3);
    ftp.AddFile("pub/data.bin", full);
    TBatchDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    dir.Write("out/data.bin", full.substr(0, 400000));

    const auto run =
        dir.Run({"--detailed", "--existing", "resume", "--dest", "out", FtpURL(ftp, "pub/data.bin")});

    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // --detailed makes the FTP commands visible on standard error.
    EXPECT_NE(run.Err.find("REST 400000"), std::string::npos) << run.Err;
    EXPECT_EQ(Sha256(dir.Read("out/data.bin")), Sha256(full));
}

TEST(BatchRun, ListFileLineThatIsNoURLFailsAloneAndTheRunReportsIt)
{
    TNginxServer nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    WriteServerFile(nginx, "one.txt", "1");
    WriteServerFile(nginx, "two.txt", "22");
    TBatchDir dir;
    dir.Write("Brisklet.ini", BasicIni);
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    // CRLF and LF line ends are mixed. The middle line is not a URL, and the lines around it must
    // still be fetched.
    dir.Write("list.txt", nginx.BaseURL() + "/one.txt\r\nnot a url\r\n" + nginx.BaseURL() + "/two.txt\n");

    const auto run = dir.Run({"--add", "list.txt", "--dest", "out"});

    ASSERT_FALSE(run.TimedOut);
    // Exit code 1 means at least one entry failed, even though the others succeeded.
    EXPECT_EQ(run.ExitCode, 1) << run.Err;
    EXPECT_EQ(dir.Read("out/one.txt"), "1");
    EXPECT_EQ(dir.Read("out/two.txt"), "22");
    // The bad line is still kept as an entry, with status "Failed!" in the same position.
    EXPECT_EQ(dir.IniValues("Files"), (std::vector<std::string>{nginx.BaseURL() + "/one.txt", "not a url",
                                                                nginx.BaseURL() + "/two.txt"}));
    const auto statuses = dir.IniValues("Status");
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_TRUE(IsElapsed(statuses[0])) << statuses[0];
    EXPECT_EQ(statuses[1], "Failed!");
    EXPECT_TRUE(IsElapsed(statuses[2])) << statuses[2];
    EXPECT_NE(run.Err.find("[Failed!] not a url"), std::string::npos) << run.Err;
    // The run's --dest is not saved over BasicIni's destination.
    EXPECT_EQ(dir.IniValue("Output", "Destination Directory"), "/nonexistent-brisklet-dir/");
}

TEST(BatchRun, HttpAuthorizationComesFromTheEnvironmentAndIsTriedOncePerEntry)
{
    TNginxServer nginx;
    // AddPasswordFile returns the path nginx is pointed at, so only /private/ needs joe's
    // password.
    nginx.ServerConfig = "location /private/ { auth_basic \"Brisklet\"; auth_basic_user_file " +
                         nginx.AddPasswordFile("users", "joe", "s3cret-word") + "; }";
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    WriteServerFile(nginx, "private/doc.txt", "for joe\n");
    const std::string url = nginx.BaseURL() + "/private/doc.txt";

    struct Case
    {
        const char *Name;
        std::map<std::string, std::string> Env;
        int Exit;
        bool Fetched;
    };
    // The fetch succeeds only with the right user and password from the environment. Without them,
    // or with a wrong password, the run exits with 1 and leaves no file.
    const Case cases[] = {
        {"no credentials", {}, 1, false},
        {"right credentials", {{"BRISKLET_USER", "joe"}, {"BRISKLET_PASSWORD", "s3cret-word"}}, 0, true},
        {"wrong password", {{"BRISKLET_USER", "joe"}, {"BRISKLET_PASSWORD", "guess"}}, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TBatchDir dir;
        QDir().mkpath(QString::fromStdString(dir.File("out")));
        const auto run = dir.Run({"--detailed", "--dest", "out", url}, c.Env);
        // A run that kept retrying the same credentials would hit the timeout here.
        ASSERT_FALSE(run.TimedOut) << run.Err;
        EXPECT_EQ(run.ExitCode, c.Exit) << run.Err;
        EXPECT_EQ(dir.Exists("out/doc.txt"), c.Fetched);
        if (c.Fetched) {
            EXPECT_EQ(dir.Read("out/doc.txt"), "for joe\n");
        }
        const auto statuses = dir.IniValues("Status");
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(c.Fetched, IsElapsed(statuses[0])) << statuses[0];
        // Even with --detailed logging, the password must appear nowhere on standard error.
        EXPECT_EQ(run.Err.find("s3cret-word"), std::string::npos) << "the password was shown";
    }
}

// A failed entry's line carries its reason, with --quiet too. Text from a server or a list file
// reaches the terminal escaped, so it can neither retitle nor clear it.
TEST(BatchRun, FailedEntriesShowTheirReasonAndOutsideTextIsEscaped)
{
    // The failure line with its reason must appear both without and with --quiet.
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "default");
        // The status line's reason holds escape sequences that would retitle the terminal and
        // clear the screen.
        TScriptedServer server({TScript()
                                    .ReadUntil("\r\n\r\n")
                                    .Send("HTTP/1.0 404 Gone\x1b]0;owned\x07\x1b[2J\r\n\r\n")
                                    .Close()});
        TBatchDir dir;
        QDir().mkpath(QString::fromStdString(dir.File("out")));
        const std::string url = "http://" + server.Address() + "/x.bin";
        // The list file's URL also carries an escape sequence, so text read from a file is covered
        // as well as text from a server.
        dir.Write("list.txt", "http://" + server.Address() + "/\x1b[2Jlisted\n");
        std::vector<std::string> args = {"--dest", "out", "--add", "list.txt", url};
        if (quiet)
            args.insert(args.begin(), "--quiet");

        const auto run = dir.Run(args);

        EXPECT_EQ(run.ExitCode, 1) << run.Err;
        // The control bytes appear as literal "\x1b" and "\x07" text, and the line ends right
        // after the reason.
        EXPECT_NE(run.Err.find("[Failed!] " + url + " - 404 Gone\\x1b]0;owned\\x07\\x1b[2J\n"),
                  std::string::npos)
            << run.Err;
        // Only the text up to the separator before the reason is checked.
        EXPECT_NE(run.Err.find("[Failed!] http://" + server.Address() + "/\\x1b[2Jlisted - "),
                  std::string::npos)
            << run.Err;
        // No raw ESC or BEL byte may reach standard error at all.
        EXPECT_EQ(run.Err.find_first_of("\x1b\x07"), std::string::npos) << run.Err;
    }
}

TEST(BatchRun, SecondRunFindsNothingPendingAndLeavesTheStatuses)
{
    TNginxServer nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    WriteServerFile(nginx, "x.txt", "x");
    TBatchDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    // The first run fetches x.txt and saves its entry as done; the second run gives no URL.
    ASSERT_EQ(dir.Run({"--dest", "out", nginx.BaseURL() + "/x.txt"}).ExitCode, 0);
    const auto before = dir.IniValues("Status");

    const auto run = dir.Run({"--dest", "out"});

    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // Every saved entry is already finished, so there is nothing to fetch and the run still exits
    // with 0.
    EXPECT_NE(run.Err.find("There are no files to download."), std::string::npos) << run.Err;
    // The statuses from the first run are left exactly as they were.
    EXPECT_EQ(dir.IniValues("Status"), before);
}

TEST(BatchRun, ExistingLocalFileFollowsTheExistingOption)
{
    TNginxServer nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    WriteServerFile(nginx, "f.txt", "new contents");
    struct Case
    {
        std::vector<std::string> Option;
        std::string Status; // "" for an elapsed time
        std::string File;
        std::string Beside; // what f.1.txt holds ("" when there is none)
    };
    // Nothing is known of the document the old file came from, so resume continues it unchecked,
    // as other download tools do.
    const Case cases[] = {
        {{}, "Skipped", "old", ""},
        {{"--existing", "skip"}, "Skipped", "old", ""},
        {{"--existing=replace"}, "", "new contents", ""},
        {{"--existing", "resume"}, "", "old contents", ""},
        {{"--existing", "rename"}, "", "old", "new contents"},
    };
    // No option means skip. Replace overwrites. Rename writes f.1.txt and keeps f.txt. Resume asks
    // for the bytes after the 3 local ones, so "old" plus " contents" (the server's text from byte
    // 3) gives "old contents".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Option.empty() ? "default" : c.Option.back());
        TBatchDir dir;
        QDir().mkpath(QString::fromStdString(dir.File("out")));
        dir.Write("out/f.txt", "old");
        std::vector<std::string> args = c.Option;
        // -v makes the resume warning visible.
        args.insert(args.end(), {"-v", "--dest", "out", nginx.BaseURL() + "/f.txt"});
        const auto run = dir.Run(args);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(dir.Read("out/f.txt"), c.File);
        EXPECT_EQ(dir.Exists("out/f.1.txt") ? dir.Read("out/f.1.txt") : "", c.Beside);
        // The warning that the partial file could not be checked appears only in the resume case.
        EXPECT_EQ(run.Err.find("f.txt: no ETag or Last-Modified date is known for it; the partial file could "
                               "not be checked against the server's.") != std::string::npos,
                  c.File == "old contents")
            << run.Err;
        const auto statuses = dir.IniValues("Status");
        ASSERT_EQ(statuses.size(), 1u);
        if (c.Status.empty()) {
            EXPECT_TRUE(IsElapsed(statuses[0])) << statuses[0];
        } else {
            EXPECT_EQ(statuses[0], c.Status);
        }
    }
}

// Checks that SIGINT aborts the current entry, saves the statuses, exits with 130 and starts no
// further entry.
TEST(BatchRun, InterruptAbortsTheRunningEntrySavesAndExitsWith130)
{
    // A large document that stalls after its first bytes, so that the interrupt finds it running.
    TScriptedServer server(
        {TScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.0 200 OK\r\nContent-Length: 50000000\r\n\r\n" + std::string(65536, 'z'))
             .Pause(4000)
             .Close()});
    TBatchDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    const std::string base = "http://" + server.Address();
    QProcess process;
    // Start does not wait, so the test can signal the running process.
    dir.Start(process, {"--verbose", "--dest", "out", base + "/big.iso", base + "/next.iso"});
    ASSERT_TRUE(process.waitForStarted(5000));
    std::string err;
    // Waits up to 100 times 100 ms for the verbose "Retrieving" line, so that the signal arrives
    // while the body is flowing.
    for (int i = 0; i < 100 && err.find("Retrieving HTTP Document...") == std::string::npos; ++i) {
        process.waitForReadyRead(100);
        err += process.readAllStandardError().toStdString();
    }
    ASSERT_NE(err.find("Retrieving HTTP Document..."), std::string::npos) << err;

    // The POSIX kill call delivers SIGINT, as Ctrl+C would.
    kill(static_cast<pid_t>(process.processId()), SIGINT);
    const bool finished = process.waitForFinished(10000);
    // A process that ignored the signal is killed before the assertion fails, so it does not
    // outlive the test.
    if (!finished)
        process.kill();
    ASSERT_TRUE(finished);
    err += process.readAllStandardError().toStdString();

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // 130 is 128 plus the number of SIGINT, the shell convention for a run ended by an interrupt.
    EXPECT_EQ(process.exitCode(), 130) << err;
    // The first entry is saved as "Aborted"; the second, never started, keeps an empty status.
    EXPECT_EQ(dir.IniValues("Status"), (std::vector<std::string>{"Aborted", ""}));
    EXPECT_TRUE(dir.Exists("out/big.iso")) << "the partial file stays";
    // A second connection would mean the next entry had started after the interrupt.
    EXPECT_EQ(server.ConnectionCount(), 1) << "no entry starts after the interrupt";
}

TEST(BatchRun, UsageErrorsChangeNothing)
{
    const std::string tryHelp = "Try 'brisklet-batch --help' for more information.\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "brisklet-batch: unknown option --bogus\n" + tryHelp},
        {{"http://127.0.0.1:1/a", "HTTP://127.0.0.1:1/b"},
         "brisklet-batch: not an http://, https:// or ftp:// URL: HTTP://127.0.0.1:1/b\n"},
        {{"--existing", "maybe", "http://127.0.0.1:1/a"},
         "brisklet-batch: --existing takes skip, replace, rename or resume, not \"maybe\"\n" + tryHelp},
        {{"--add", "-", "--add=-"},
         "brisklet-batch: standard input can be read only once (--add - is given twice)\n" + tryHelp},
        {{"--user-agent", "Agent\r\nX-Injected: 1"},
         "brisklet-batch: --user-agent must not hold control characters\n" + tryHelp},
        {{"--add", "missing-list.txt"},
         "brisklet-batch: cannot read the list file missing-list.txt: No such file or directory\n"},
        {{"--detailed", "--quiet"}, "brisklet-batch: --detailed and --quiet exclude each other\n" + tryHelp},
        {{"--dest"}, "brisklet-batch: option --dest needs a value\n" + tryHelp},
        {{"--ca-file", "missing-ca.pem", "http://127.0.0.1:1/a"},
         "brisklet-batch: cannot read the CA file missing-ca.pem: No such file or directory\n"},
    };
    for (const auto &[args, error] : cases) {
        SCOPED_TRACE(args.front());
        TBatchDir dir;
        dir.Write("Brisklet.ini", BasicIni);
        const auto run = dir.Run(args);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Err, error);
        EXPECT_EQ(dir.Read("Brisklet.ini"), BasicIni);
    }
}

TEST(BatchRun, HelpVersionAndNoSave)
{
    TBatchDir dir;
    // Help and version text go to standard output, and both exit with 0.
    const auto help = dir.Run({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("Usage: brisklet-batch"), std::string::npos);
    const auto version = dir.Run({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, std::string("brisklet-batch ") + BRISKLET_VERSION + "\n");

    TNginxServer nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    WriteServerFile(nginx, "n.txt", "n");
    // "--dest ." saves into the temporary directory itself. --no-save must create neither the
    // settings file nor its lock file.
    const auto run = dir.Run({"--no-save", "--quiet", "--dest", ".", nginx.BaseURL() + "/n.txt"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "") << "quiet prints nothing when all goes well";
    EXPECT_EQ(dir.Read("n.txt"), "n");
    EXPECT_FALSE(dir.Exists("Brisklet.ini"));
    EXPECT_FALSE(dir.Exists("Brisklet.ini.lock"));
}

TEST(BatchRun, ListFilesAndStandardInputSkipBlankLinesAndComments)
{
    TScriptedServer server(
        {TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok").Close()});
    const std::string base = "http://" + server.Address();
    TBatchDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("out")));
    // A UTF-8 byte-order mark, a comment, blanks and tabs around a URL, blank lines and a missing
    // final newline must all be handled.
    dir.Write("list.txt",
              "\xEF\xBB\xBF# nightly\r\n  " + base + "/a.txt \t\r\n\r\n   \r\n" + base + "/b.txt");

    // "--add -" reads the input given here; its comment and blank line must be skipped too.
    const auto run = dir.Run({"--add", "list.txt", "--add", "-", "--dest", "out"}, {}, 20000,
                             "# piped in\n\n" + base + "/c.txt\n");

    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // The list file's entries come first, then those from standard input, each in the order read.
    EXPECT_EQ(dir.IniValues("Files"),
              (std::vector<std::string>{base + "/a.txt", base + "/b.txt", base + "/c.txt"}));
    for (const char *name : {"out/a.txt", "out/b.txt", "out/c.txt"})
        EXPECT_EQ(dir.Read(name), "ok") << name;
}

// Without a terminal a second entry with the same local name is skipped, and says so; with
// rename both files are kept.
TEST(BatchRun, EntriesWithOneLocalNameAreCountedAsSkippedOrKeptBoth)
{
    // Two different URLs whose local names are both index.html.
    const struct
    {
        std::vector<std::string> Option;
        const char *Summary;
        const char *Beside;
    } cases[] = {
        {{}, "brisklet-batch: 1 transferred, 1 skipped (exists), 0 failed, 0 aborted.", ""},
        {{"--existing", "rename", "--user-agent", "Brisklet-Test/1.0"},
         "brisklet-batch: 2 transferred, 0 skipped (exists), 0 failed, 0 aborted.",
         "second"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Summary);
        TScriptedServer server({TScript()
                                    .ReadUntil("\r\n\r\n")
                                    .Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nfirst")
                                    .Close(),
                                TScript()
                                    .ReadUntil("\r\n\r\n")
                                    .Send("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nsecond")
                                    .Close()});
        const std::string base = "http://" + server.Address();
        TBatchDir dir;
        QDir().mkpath(QString::fromStdString(dir.File("out")));
        std::vector<std::string> args = c.Option;
        args.insert(args.end(), {"--dest", "out", base + "/a/index.html", base + "/b/index.html"});
        const auto run = dir.Run(args);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_NE(run.Err.find(c.Summary), std::string::npos) << run.Err;
        EXPECT_EQ(dir.Read("out/index.html"), "first");
        // Only with rename does the second body land beside the first, as index.1.html.
        EXPECT_EQ(dir.Exists("out/index.1.html") ? dir.Read("out/index.1.html") : "", c.Beside);
        if (c.Option.empty()) {
            // The skip line names the local file and the entry that wrote it earlier in the run.
            EXPECT_NE(run.Err.find("[Skipped] index.html - the local file exists, written by " + base +
                                   "/a/index.html in this run\n"),
                      std::string::npos)
                << run.Err;
            // Without --user-agent, no User-Agent header is sent at all.
            EXPECT_EQ(server.Received(0).find("User-Agent"), std::string::npos);
        } else {
            EXPECT_NE(server.Received(0).find("\r\nUser-Agent: Brisklet-Test/1.0\r\n"), std::string::npos);
            // --user-agent applies to this run only and is not written to the settings.
            EXPECT_EQ(dir.IniValue("HTTP", "User Agent"), "") << "the run's agent is not saved";
        }
    }
}

// The proxy variables, as the process's environment holds them: the body tells whether the proxy
// or the origin server answered.
TEST(BatchRun, ProxyVariablesAreHonouredUnlessNoProxyOrTheOptionSaysOtherwise)
{
    // Each server answers one request with a body that names it, so the saved file shows which one
    // was reached.
    auto serve = [](const std::string &body) {
        return TScript()
            .ReadUntil("\r\n\r\n")
            .Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
            .Close();
    };
    TScriptedServer proxy({serve("proxied")});
    TScriptedServer origin({serve("direct")});
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
    // A settings file that names the same proxy, for the case where the environment's proxy is
    // switched off.
    const std::string settingsProxy =
        "[Proxy]\nServer=127.0.0.1\nPort=" + std::to_string(proxy.Port()) + "\n";
    const struct
    {
        const char *Name;
        std::map<std::string, std::string> Env;
        std::vector<std::string> Option;
        std::string Ini;
        const char *Body;
    } cases[] = {
        {"http_proxy", {{"http_proxy", proxyAddress}}, {}, "", "proxied"},
        {"HTTP_PROXY with NO_PROXY",
         {{"HTTP_PROXY", proxyAddress}, {"NO_PROXY", "127.0.0.0/8"}},
         {},
         "",
         "direct"},
        {"--no-proxy", {{"http_proxy", proxyAddress}}, {"--no-proxy"}, "", "direct"},
        {"--no-proxy keeps the settings' proxy",
         {{"http_proxy", "127.0.0.1:1"}},
         {"--no-proxy"},
         settingsProxy,
         "proxied"},
        {"malformed", {{"http_proxy", "socks5://" + proxyAddress}}, {}, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TBatchDir dir;
        QDir().mkpath(QString::fromStdString(dir.File("out")));
        if (!c.Ini.empty())
            dir.Write("Brisklet.ini", c.Ini);
        std::vector<std::string> args = c.Option;
        args.insert(args.end(), {"--detailed", "--dest", "out", "http://" + origin.Address() + "/f.txt"});
        const auto run = dir.Run(args, c.Env);
        const std::string body = c.Body;
        // An empty expected body stands for the failing case, which exits with 1 and saves no
        // file.
        EXPECT_EQ(run.ExitCode, body.empty() ? 1 : 0) << run.Err;
        EXPECT_EQ(dir.Exists("out/f.txt") ? dir.Read("out/f.txt") : "", body);
        // --detailed names the proxy in use and the variable it came from.
        if (std::string(c.Name) == "http_proxy") {
            EXPECT_NE(run.Err.find("HTTP Proxy: " + proxyAddress + " (from http_proxy)"), std::string::npos)
                << run.Err;
        }
        if (body.empty()) {
            EXPECT_NE(run.Err.find("the proxy in http_proxy is not usable: the scheme \"socks5://\" is not "
                                   "supported"),
                      std::string::npos)
                << run.Err;
        }
    }
}
