#include "ManagerFixture.h"

#include <algorithm>
#include <regex>

#include "settings/Globals.h"
#include "support/EventLoop.h"
#include "support/FtpScriptedServer.h"

namespace {

std::string FtpUrl(const TFtpScriptedServer &server, const std::string &path)
{
    return "ftp://127.0.0.1:" + std::to_string(server.Port()) + path;
}

bool IsElapsedTime(const std::string &status)
{
    return std::regex_match(status, std::regex("[0-9][0-9]:[0-5][0-9]:[0-5][0-9]"));
}

bool Contains(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST_F(ManagerTest, FtpEntryLogsInAnonymouslyAndFetchesIntoTheDestination)
{
    TFtpScriptedServer server;
    server.SetFriendly("ftp file body");
    SetList({{FtpUrl(server, "/pub/files/a.zip"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[0])) << Manager->StatusList()[0];
    EXPECT_EQ(ReadFile(Dest + "a.zip"), "ftp file body");
    const std::vector<std::string> sent = server.Transcript();
    EXPECT_TRUE(Contains(sent, "USER anonymous"));
    EXPECT_TRUE(Contains(sent, std::string("PASS ") + AnonymousFtpPassword));
    EXPECT_TRUE(Contains(sent, "CWD /pub/files/"));
    EXPECT_TRUE(Contains(sent, "TYPE I"));
    EXPECT_TRUE(Contains(sent, "SIZE a.zip"));
    EXPECT_TRUE(Contains(sent, "RETR a.zip"));
    EXPECT_EQ(View.FileLabel(), "a.zip finished.");
    EXPECT_EQ(View.TrayToolTip, "a.zip finished.");
    EXPECT_TRUE(std::find(View.FileLabels.begin(), View.FileLabels.end(), "Transferring a.zip") !=
                View.FileLabels.end());
    EXPECT_TRUE(View.Idle());
}

TEST_F(ManagerTest, FtpLoginAndPortFromTheURLWithThePasswordNeverShown)
{
    TFtpScriptedServer server;
    server.SetFriendly("private data");
    SetList({{"ftp://joe:pa55word@127.0.0.1:" + std::to_string(server.Port()) + "/home/f.txt", ""},
             {FtpUrl(server, "/pub/g.txt"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[0]));
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[1]));
    const std::vector<std::string> sent = server.Transcript();
    EXPECT_TRUE(Contains(sent, "USER joe"));
    EXPECT_TRUE(Contains(sent, "PASS pa55word"));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "USER anonymous"), 1)
        << "the next entry is anonymous again";
    for (const std::string &line : Log.Lines())
        EXPECT_EQ(line.find("pa55word"), std::string::npos) << line;
    EXPECT_EQ(TDownloadManager::DisplayURL(Manager->URLList()[0]).find("pa55word"), std::string::npos);
}

// A refused step fails the entry with the server's reply in the log at every level; the batch
// goes on with the next entry.
TEST_F(ManagerTest, RefusedFtpRequestsFailTheirEntry)
{
    const struct
    {
        const char *Verb;
        const char *Reply;
        bool OldFile; // the local file exists and the user chose Replace
    } cases[] = {
        {"PASS", "530 Login incorrect.\r\n", false},
        {"CWD", "550 No such directory.\r\n", false},
        {"SIZE", "550 No such file.\r\n", false},
        // The old file is replaced only once the server has accepted the transfer.
        {"RETR", "550 Failed to open file.\r\n", true},
    };
    for (const auto &c : cases) {
        TFtpScriptedServer refusing;
        refusing.SetFriendly("never sent");
        refusing.Answers[c.Verb] = c.Reply;
        TFtpScriptedServer friendly;
        friendly.SetFriendly("fine");
        Log.Clear();
        DebugLevel = 1;
        const std::string good = std::string("good-") + c.Verb;
        if (c.OldFile) {
            WriteFile(Dest + "bad", "the user's own file");
            View.FileExistsAnswers = {fxReplace};
        }
        SetList({{FtpUrl(refusing, "/d/bad"), ""}, {FtpUrl(friendly, "/d/" + good), ""}});
        Manager->btnBeginTransferClick();
        ASSERT_TRUE(WaitForBatchEnd()) << c.Verb;

        EXPECT_EQ(Manager->StatusList()[0], "Failed!") << c.Verb;
        EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[1])) << c.Verb;
        EXPECT_TRUE(Logged("FTP Receive() failed!")) << c.Verb;
        std::string reply = c.Reply;
        reply.resize(reply.size() - 2);
        EXPECT_TRUE(Logged("  ErrorMessage = " + reply)) << c.Verb;
        EXPECT_FALSE(Logged("FTP Receive() aborted."));
        EXPECT_EQ(ReadFile(Dest + good), "fine");
        EXPECT_TRUE(View.Unscripted.empty());
        if (c.OldFile) {
            EXPECT_EQ(ReadFile(Dest + "bad"), "the user's own file");
        }
    }
}

TEST_F(ManagerTest, ExistingFtpFileIsSkippedReplacedResumedOrKeptBeside)
{
    TFtpScriptedServer server;
    server.SetFriendly("56789");
    WriteFile(Dest + "skip", "kept as it is");
    WriteFile(Dest + "replace", "old old old old");
    WriteFile(Dest + "resume", "01234");
    WriteFile(Dest + "keep.bin", "mine");
    View.FileExistsAnswers = {fxSkip, fxReplace, fxResume, fxRename};
    SetList({{FtpUrl(server, "/skip"), ""},
             {FtpUrl(server, "/replace"), ""},
             {FtpUrl(server, "/resume"), ""},
             {FtpUrl(server, "/keep.bin"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_EQ(View.FileExistsPrompts,
              (std::vector<std::string>{Dest + "skip (FTP)", Dest + "replace (FTP)", Dest + "resume (FTP)",
                                        Dest + "keep.bin (FTP)"}));
    EXPECT_EQ(Manager->StatusList()[0], "Skipped");
    EXPECT_EQ(ReadFile(Dest + "skip"), "kept as it is");
    EXPECT_EQ(ReadFile(Dest + "replace"), "56789");
    EXPECT_EQ(ReadFile(Dest + "resume"), "0123456789");
    EXPECT_EQ(ReadFile(Dest + "keep.bin"), "mine");
    EXPECT_EQ(ReadFile(Dest + "keep.1.bin"), "56789");
    EXPECT_TRUE(Contains(server.Transcript(), "REST 5"));
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[1]));
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[2]));
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[3]));
    // The views learn the size the request asked for and where a resumed file goes on.
    ASSERT_EQ(View.Starts.size(), 3u);
    EXPECT_EQ(View.Starts[0].Index, 1);
    EXPECT_EQ(View.Starts[0].Size, 5);
    EXPECT_EQ(View.Starts[0].Offset, 0);
    EXPECT_EQ(View.Starts[1].Index, 2);
    EXPECT_EQ(View.Starts[1].Offset, 5);
    ASSERT_EQ(View.Ends.size(), 4u);
    EXPECT_EQ(View.Ends[1].Bytes, 5);
    EXPECT_EQ(View.Ends[2].Bytes, 10) << "the position in the file, the restart point included";
    EXPECT_EQ(View.Ends[3].LocalName, "keep.1.bin");
}

TEST_F(ManagerTest, AbortingAnFtpTransferMarksItAbortedAndKeepsThePartialFile)
{
    TFtpScriptedServer server;
    server.SetFriendly("first part of the data");
    server.Answers["RETR"].HoldData = true;
    SetList({{FtpUrl(server, "/held"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([this] { return ReadFile(Dest + "held") == "first part of the data"; }));
    Manager->btnAbortTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_EQ(Manager->StatusList()[0], "Aborted");
    EXPECT_EQ(ReadFile(Dest + "held"), "first part of the data");
    EXPECT_TRUE(Logged("FTP Receive() aborted."));
    EXPECT_EQ(LogLinesStartingWith("  ErrorMessage = ").size(), 1u);
    EXPECT_EQ(View.FileLabel(), "held aborted.");
}

TEST_F(ManagerTest, FtpStateChangesShowOnlyAtTheDetailedLevel)
{
    for (int level : {1, 2}) {
        TFtpScriptedServer server;
        server.SetFriendly("x");
        DebugLevel = level;
        Log.Clear();
        View.FileLabels.clear();
        SetList({{FtpUrl(server, "/f" + std::to_string(level)), ""}});
        Manager->btnBeginTransferClick();
        ASSERT_TRUE(WaitForBatchEnd());
        const bool detailed = level == 2;
        EXPECT_EQ(!LogLinesStartingWith("FTP State Change - ").empty(), detailed);
        EXPECT_EQ(Logged("FTP State Change - ftpDnsLookup"), detailed);
        EXPECT_EQ(std::count(View.FileLabels.begin(), View.FileLabels.end(), "Looking for DNS entry..."),
                  detailed ? 1 : 0);
        EXPECT_EQ(std::count(View.FileLabels.begin(), View.FileLabels.end(), "Session Connected..."), 1);
        EXPECT_FALSE(LogLinesStartingWith("< 220").empty())
            << "the client's display lines go out at every level";
        EXPECT_EQ(Logged("FTP step: InternalReady -> WaitingForCwdReply"), detailed);
    }
}

// A server that ends a cut transfer with 226 all the same: the size it announced shows that the
// file is incomplete, and the entry fails with the figures in the log.
TEST_F(ManagerTest, FtpTransferShorterThanItsSizeFailsDespite226)
{
    TFtpScriptedServer server;
    server.SetFriendly("abcd");
    server.Answers["RETR"].Data = "ab";
    SetList({{FtpUrl(server, "/pub/cut.bin"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_EQ(Manager->StatusList()[0], "Failed!");
    EXPECT_TRUE(Logged("FTP Document incomplete: 2 of 4 bytes received."));
    EXPECT_EQ(ReadFile(Dest + "cut.bin"), "ab") << "the partial file stays for a resume";
}

// A resume sends no SIZE: the file it continues is judged complete by what this request learned,
// never by the size of the file fetched before it.
TEST_F(ManagerTest, FtpResumeAfterALargerFileIsNotJudgedByThatFilesSize)
{
    TFtpScriptedServer large;
    large.SetFriendly(std::string(100000, 'L'));
    TFtpScriptedServer small;
    small.SetFriendly("56789");
    WriteFile(Dest + "small", "01234");
    View.FileExistsAnswers = {fxResume};
    SetList({{FtpUrl(large, "/large"), ""}, {FtpUrl(small, "/small"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[0])) << Manager->StatusList()[0];
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[1])) << Manager->StatusList()[1];
    EXPECT_EQ(ReadFile(Dest + "small"), "0123456789");
    EXPECT_TRUE(LogLinesStartingWith("FTP Document incomplete").empty());
    EXPECT_TRUE(Contains(small.Transcript(), "REST 5"));
}
