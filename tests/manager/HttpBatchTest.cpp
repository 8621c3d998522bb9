#include "ManagerFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "settings/Globals.h"
#include "support/EventLoop.h"
#include "support/ScriptedServer.h"
#include "util/Exception.h"

namespace {

std::string Header(const std::string &status, size_t contentLength)
{
    return "HTTP/1.0 " + status +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(contentLength) +
           "\r\n\r\n";
}

TScript Ok(const std::string &body)
{
    return TScript().ReadUntil("\r\n\r\n").Send(Header("200 OK", body.size()) + body).Close();
}

TScript Answer(const std::string &status)
{
    return TScript().ReadUntil("\r\n\r\n").Send(Header(status, 9) + "error doc").Close();
}

// Sends the header and the first part of the body, then waits for the client to close.
TScript Held(const std::string &firstPart, size_t contentLength)
{
    return TScript().ReadUntil("\r\n\r\n").Send(Header("200 OK", contentLength) + firstPart).ReadToEnd();
}

// Sends the header and the first part, pauses, then the rest.
TScript Slow(const std::string &firstPart, const std::string &rest, int pauseMs)
{
    return TScript()
        .ReadUntil("\r\n\r\n")
        .Send(Header("200 OK", firstPart.size() + rest.size()) + firstPart)
        .Pause(pauseMs)
        .Send(rest)
        .Close();
}

std::string Url(const TScriptedServer &server, const std::string &name)
{
    return "http://" + server.Address() + "/dir/" + name;
}

bool IsElapsedTime(const std::string &status)
{
    return std::regex_match(status, std::regex("[0-9][0-9]:[0-5][0-9]:[0-5][0-9]"));
}

bool FileExists(const std::string &path)
{
    struct stat info
    {};
    return stat(path.c_str(), &info) == 0;
}

} // namespace

TEST_F(ManagerTest, BeginTransferWithNothingPendingOnlyInforms)
{
    for (const auto &list : {std::vector<std::pair<std::string, std::string>>{},
                             std::vector<std::pair<std::string, std::string>>{{"http://h/a", "Skipped"},
                                                                              {"http://h/b", "Failed!"}}}) {
        SetList(list);
        View.Messages.clear();
        Manager->btnBeginTransferClick();
        ASSERT_EQ(View.Messages.size(), 1u);
        EXPECT_EQ(View.Messages[0].Kind, mtInformation);
        EXPECT_EQ(View.Messages[0].Caption, "Information");
        EXPECT_EQ(View.Messages[0].Text, "\nThere are no files to download.");
        EXPECT_TRUE(View.ControlSets.empty());
        EXPECT_FALSE(Manager->BatchRunning());
    }
}

TEST_F(ManagerTest, UnusableDestinationRefusesTheStartAndNamesTheDirectory)
{
    const std::string readOnly = Dir + "readonly";
    mkdir(readOnly.c_str(), 0555);
    const struct
    {
        std::string Directory;
        std::string Shown;
        std::string Problem;
    } cases[] = {
        {Dir + "missing", Dir + "missing/", "does not exist."},
        {readOnly, readOnly + "/", "is not writable: Permission denied."},
        {Dir + "Brisklet.ini", Dir + "Brisklet.ini/", "is not a directory."},
    };
    WriteFile(Dir + "Brisklet.ini", "");
    for (const auto &c : cases) {
        SetList({{"http://127.0.0.1:1/dir/a", ""}});
        View.Messages.clear();
        DestinationDirectory = c.Directory;
        Manager->btnBeginTransferClick();
        EXPECT_EQ(DestinationDirectory, c.Shown) << "the setting keeps its trailing separator";
        ASSERT_EQ(View.Messages.size(), 1u) << c.Directory;
        EXPECT_EQ(View.Messages[0].Kind, mtError);
        EXPECT_EQ(View.Messages[0].Caption, "Error");
        EXPECT_EQ(View.Messages[0].Text, "\nThe destination directory \"" + c.Shown + "\" " + c.Problem);
        EXPECT_EQ(Manager->StatusList()[0], "") << "the entry stays pending";
        EXPECT_FALSE(Manager->BatchRunning());
        EXPECT_TRUE(View.ControlSets.empty());
    }
}

// Every way an http entry can end, in one batch: the outcome of each entry, its local file, and
// the batch going on to the end.
TEST_F(ManagerTest, HttpOutcomesAreHonestAndTheBatchMovesOn)
{
    TScriptedServer server({Ok("first body"), Answer("404 Not Found"),
                            TScript().ReadUntil("\r\n\r\n").Send(Header("200 OK", 100) + "only part").Close(),
                            Answer("500 Server Error"), Ok("last body")});
    WriteFile(Dest + "kept", "the user's own file");
    View.FileExistsAnswers = {fxReplace};
    SetList({
        {Url(server, "first"), ""},
        {Url(server, "missing"), ""},
        {"not a url", ""},
        {Url(server, "short"), ""},
        {"http://127.0.0.1:1/dir/refused", ""},
        {Url(server, "kept"), ""},
        {"http://" + server.Address(), ""},
        {Url(server, "last"), ""},
    });
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(Manager->BatchRunning());
    ASSERT_TRUE(WaitForBatchEnd());

    const auto &status = Manager->StatusList();
    EXPECT_TRUE(IsElapsedTime(status[0])) << status[0];
    EXPECT_EQ(status[1], "Failed!");
    EXPECT_EQ(status[2], "Failed!");
    EXPECT_EQ(status[3], "Failed!");
    EXPECT_EQ(status[4], "Failed!");
    EXPECT_EQ(status[5], "Failed!");
    EXPECT_EQ(status[6], "Failed!");
    EXPECT_TRUE(IsElapsedTime(status[7])) << status[7];

    EXPECT_EQ(ReadFile(Dest + "first"), "first body");
    EXPECT_FALSE(FileExists(Dest + "missing")) << "an error page is never written";
    EXPECT_EQ(ReadFile(Dest + "short"), "only part") << "the partial file stays";
    EXPECT_EQ(ReadFile(Dest + "kept"), "the user's own file") << "Replace does not empty a file for an error";
    EXPECT_EQ(ReadFile(Dest + "last"), "last body");

    EXPECT_TRUE(Logged("HTTP Request failed - 404 Not Found"));
    EXPECT_TRUE(Logged("HTTP Request failed - 500 Server Error"));
    EXPECT_EQ(
        std::count_if(Log.Lines().begin(), Log.Lines().end(),
                      [](const std::string &line) { return line.find("9 of 100") != std::string::npos; }),
        1)
        << "the short document is logged with its figures";
    EXPECT_TRUE(Logged(
        "Cannot start not a url: the URL does not begin with \"http://\", \"https://\" or \"ftp://\"."));
    EXPECT_EQ(LogLinesStartingWith("HTTP Request failed - 404 can't connect").size() +
                  LogLinesStartingWith("HTTP Request failed - 404 Connection refused").size(),
              1u)
        << "the refused connection is logged with its reason";
    EXPECT_TRUE(View.Idle());
    EXPECT_EQ(View.ControlSets, (std::vector<TControlSet>{csRunning, csIdle}));
    EXPECT_EQ(View.FileLabel(), "last finished.");
    EXPECT_EQ(View.TrayToolTip, "last finished.");
    EXPECT_TRUE(View.Messages.empty());
    EXPECT_TRUE(server.Errors().empty());
}

TEST_F(ManagerTest, ExistingHttpFileIsSkippedOrReplacedNeverAppended)
{
    TScriptedServer server({Ok("new")});
    WriteFile(Dest + "a", "old contents of a");
    WriteFile(Dest + "b", "old contents of b");
    View.FileExistsAnswers = {fxSkip, fxReplace};
    SetList({{Url(server, "a"), ""}, {Url(server, "b"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_EQ(View.FileExistsPrompts, (std::vector<std::string>{Dest + "a", Dest + "b"}));
    EXPECT_EQ(Manager->StatusList()[0], "Skipped");
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[1]));
    EXPECT_EQ(ReadFile(Dest + "a"), "old contents of a");
    EXPECT_EQ(ReadFile(Dest + "b"), "new");
    EXPECT_EQ(server.ConnectionCount(), 1);

    // Skip on the last pending entry: no request, no message, the controls stay idle.
    View.ControlSets.clear();
    View.FileExistsAnswers = {fxSkip};
    SetList({{Url(server, "a"), ""}, {Url(server, "b"), "00:00:01"}});
    Manager->btnBeginTransferClick();
    EXPECT_EQ(Manager->StatusList()[0], "Skipped");
    EXPECT_EQ(View.FileLabel(), "a skipped.");
    EXPECT_TRUE(View.ControlSets.empty());
    EXPECT_TRUE(View.Messages.empty());
}

TEST_F(ManagerTest, AuthorizationIsAskedOnceAndSentOnlyToItsHost)
{
    TScriptedServer secured({Answer("401 Unauthorized"), Ok("secret body")});
    TScriptedServer other({Ok("open body")});
    View.Authorizations = {{true, "joe", "s3cret"}};
    SetList({{Url(secured, "private"), ""}, {Url(other, "public"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[0]));
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[1]));
    EXPECT_EQ(ReadFile(Dest + "private"), "secret body");
    EXPECT_EQ(View.AuthorizationPrompts, 1);
    EXPECT_EQ(secured.Received(0).find("Authorization:"), std::string::npos);
    EXPECT_NE(secured.Received(1).find("\r\nAuthorization: Basic am9lOnMzY3JldA==\r\n"), std::string::npos);
    EXPECT_EQ(other.Received(0).find("Authorization:"), std::string::npos)
        << "credentials stay with their host";
    EXPECT_TRUE(Logged("HTTP Authorization Needed."));
    EXPECT_TRUE(Logged("  User provided Authorization."));
    EXPECT_TRUE(Logged("HTTP Command: Authorization: Basic ********"));
    for (const std::string &line : Log.Lines())
        EXPECT_EQ(line.find("am9lOnMzY3JldA"), std::string::npos) << line;
}

TEST_F(ManagerTest, CancelledAuthorizationFailsTheEntryAndKeepsTheUsersFile)
{
    TScriptedServer server({Answer("401 Unauthorized"), Answer("401 Unauthorized")});
    WriteFile(Dest + "mine", "the user's own file");
    View.FileExistsAnswers = {fxReplace};
    View.Authorizations = {{false, "", ""}, {false, "", ""}};
    SetList({{Url(server, "mine"), ""}, {Url(server, "fresh"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_EQ(Manager->StatusList(), (std::vector<std::string>{"Failed!", "Failed!"}));
    EXPECT_EQ(ReadFile(Dest + "mine"), "the user's own file");
    EXPECT_FALSE(FileExists(Dest + "fresh"));
    EXPECT_EQ(LogLinesStartingWith("  User skipped Authorization.").size(), 2u);
    EXPECT_TRUE(Logged("HTTP Request failed - 401 Unauthorized"));
    EXPECT_EQ(server.ConnectionCount(), 2) << "a cancelled entry is not requested again";
}

TEST_F(ManagerTest, AbortTransferEndsOnlyTheCurrentEntry)
{
    TScriptedServer server({Held("partial", 1000), Ok("second")});
    SetList({{Url(server, "one"), ""}, {Url(server, "two"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([this] { return View.FileLabel() == "Transferring one"; }));
    ASSERT_TRUE(WaitFor([this] { return ReadFile(Dest + "one") == "partial"; }));
    Manager->btnAbortTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_EQ(Manager->StatusList()[0], "Aborted");
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[1]));
    EXPECT_EQ(ReadFile(Dest + "one"), "partial") << "the partial file stays";
    EXPECT_TRUE(Logged("User Aborted Transfer"));
    EXPECT_TRUE(Logged("Get() aborted."));
    EXPECT_TRUE(View.Idle());
}

TEST_F(ManagerTest, AbortAllEndsTheBatchAndLeavesTheRestPending)
{
    TScriptedServer server({Ok("first"), Held("part", 1000)});
    SetList({{Url(server, "one"), ""}, {Url(server, "two"), ""}, {Url(server, "three"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([this] { return View.FileLabel() == "Transferring two"; }));
    Manager->btnAbortAllTransfersClick();
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[0]));
    EXPECT_EQ(Manager->StatusList()[1], "Aborted");
    EXPECT_EQ(Manager->StatusList()[2], "");
    EXPECT_TRUE(Logged("User Aborted All Transfers"));
    EXPECT_EQ(View.ControlSets, (std::vector<TControlSet>{csRunning, csIdle}));
    EXPECT_EQ(server.ConnectionCount(), 2);

    // Nothing runs: the commands only log, and the next Begin Transfer works normally.
    TScriptedServer again({Ok("third")});
    SetList({{Manager->URLList()[0], Manager->StatusList()[0]},
             {Manager->URLList()[1], Manager->StatusList()[1]},
             {Url(again, "three"), ""}});
    Manager->btnAbortAllTransfersClick();
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[2]));
}

TEST_F(ManagerTest, DeletingRowsDuringATransferKeepsItsOutcomeOnItsOwnEntry)
{
    TScriptedServer server({Ok("a"), Ok("b"), Slow("first half ", "second half", 300), Ok("d"), Ok("e")});
    SetList({{Url(server, "a"), ""},
             {Url(server, "b"), ""},
             {Url(server, "c"), ""},
             {Url(server, "d"), ""},
             {Url(server, "e"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([this] { return View.FileLabel() == "Transferring c"; }));
    ASSERT_EQ(Manager->CurrentIndex(), 2);
    View.Selection = {1, 3};
    Manager->DeleteSelectedEntries();
    EXPECT_EQ(Manager->CurrentIndex(), 1);
    ASSERT_TRUE(WaitForBatchEnd());

    ASSERT_EQ(Manager->URLList(),
              (std::vector<std::string>{Url(server, "a"), Url(server, "c"), Url(server, "e")}));
    for (const std::string &status : Manager->StatusList())
        EXPECT_TRUE(IsElapsedTime(status)) << status;
    EXPECT_EQ(ReadFile(Dest + "c"), "first half second half");
    EXPECT_EQ(View.Rows, 3);
    EXPECT_TRUE(View.Faults.empty());
}

// The search for the next entry resumes where the batch stands, yet an entry made pending again
// above that point is still fetched.
TEST_F(ManagerTest, EntriesClearedDuringABatchAreFetchedAgain)
{
    TScriptedServer server({Ok("a"), Slow("b1 ", "b2", 200), Ok("a again"), Ok("c")});
    SetList({{Url(server, "a"), ""}, {Url(server, "b"), ""}, {Url(server, "c"), ""}});
    View.FileExistsAnswers = {fxReplace};
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([this] { return View.FileLabel() == "Transferring b"; }));
    Manager->pmnuClearSuccessClick();
    EXPECT_EQ(Manager->StatusList()[0], "");
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_EQ(server.ConnectionCount(), 4);
    EXPECT_EQ(ReadFile(Dest + "a"), "a again");
    for (const std::string &status : Manager->StatusList())
        EXPECT_TRUE(IsElapsedTime(status)) << status;
}

TEST_F(ManagerTest, DeletingTheRowInTransferAbortsItAndDropsItsOutcome)
{
    TScriptedServer server({Held("partial", 1000), Ok("b")});
    SetList({{Url(server, "a"), ""}, {Url(server, "b"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([this] { return View.FileLabel() == "Transferring a"; }));
    View.Selection = {0};
    Manager->DeleteSelectedEntries();
    ASSERT_TRUE(WaitForBatchEnd());

    ASSERT_EQ(Manager->URLList(), (std::vector<std::string>{Url(server, "b")}));
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[0]))
        << "the next entry is fetched, not marked by the old one";
    EXPECT_EQ(Manager->StatusList().size(), 1u);
    EXPECT_TRUE(Logged("The entry being transferred was deleted; its transfer is aborted."));
    EXPECT_TRUE(View.Faults.empty());
}

TEST_F(ManagerTest, DestinationRemovedDuringABatchStopsItAtTheNextEntry)
{
    TScriptedServer server({Slow("one ", "done", 200), Ok("two")});
    SetList({{Url(server, "one"), ""}, {Url(server, "two"), ""}, {Url(server, "three"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([this] { return View.FileLabel() == "Transferring one"; }));
    ASSERT_EQ(std::rename(Dest.c_str(), (Dir + "moved").c_str()), 0);
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[0]));
    EXPECT_EQ(Manager->StatusList()[1], "");
    EXPECT_EQ(Manager->StatusList()[2], "");
    ASSERT_EQ(View.Messages.size(), 1u);
    EXPECT_EQ(View.Messages[0].Text, "\nThe destination directory \"" + Dest + "\" does not exist.");
    EXPECT_EQ(View.ControlSets, (std::vector<TControlSet>{csRunning, csIdle}));
    EXPECT_EQ(ReadFile(Dir + "moved/one"), "one done");
}

TEST_F(ManagerTest, HttpEntriesGoThroughTheConfiguredProxy)
{
    TScriptedServer proxy({Ok("via proxy")});
    ProxyServer = "127.0.0.1";
    ProxyPort = std::to_string(proxy.Port());
    SetList({{"http://origin.invalid/dir/file", ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[0]));
    EXPECT_EQ(proxy.Received(0).rfind("GET http://origin.invalid/dir/file HTTP/1.0\r\n", 0), 0u);
    EXPECT_EQ(ReadFile(Dest + "file"), "via proxy");
}

TEST_F(ManagerTest, UserAgentComesFromTheRunOrTheSettingAndNoneIsSentWhenEmpty)
{
    const struct
    {
        const char *Setting;
        std::optional<std::string> Run;
        const char *Line; // nullptr: no User-Agent line
    } cases[] = {
        {"", std::nullopt, nullptr},
        {"Setting/1.0", std::nullopt, "User-Agent: Setting/1.0\r\n"},
        {"Setting/1.0", "Run/2.0 (test)", "User-Agent: Run/2.0 (test)\r\n"},
        {"Setting/1.0", "", nullptr},
    };
    TScriptedServer server({Ok("x")});
    int connection = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Setting + std::string(" / ") + c.Run.value_or("unset"));
        UserAgent = c.Setting;
        TRunOptions run;
        run.Existing = fxReplace;
        run.UserAgent = c.Run;
        SetList({{Url(server, "ua"), ""}});
        Manager->BeginBatch(run);
        ASSERT_TRUE(WaitForBatchEnd());
        const std::string request = server.Received(connection++);
        if (c.Line)
            EXPECT_NE(request.find(c.Line), std::string::npos) << request;
        else
            EXPECT_EQ(request.find("User-Agent"), std::string::npos) << request;
    }
}

TEST_F(ManagerTest, ALinkPlantedAtTheDestinationIsNeverFollowed)
{
    TScriptedServer server({Ok("payload")});
    WriteFile(Dir + "outside", "outside the destination");
    ASSERT_EQ(symlink((Dir + "outside").c_str(), (Dest + "target").c_str()), 0);
    View.FileExistsAnswers = {fxReplace};
    SetList({{Url(server, "target"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(Manager->StatusList()[0], "Failed!");
    EXPECT_EQ(ReadFile(Dir + "outside"), "outside the destination");
}

TEST_F(ManagerTest, AnEscapedErrorMarksOnlyTheEntryInTransferAndEndsTheProgram)
{
    SetList({{"http://h/a", "00:00:03"}});
    Manager->HandleAppException(std::make_exception_ptr(Exception("Something broke")));
    EXPECT_EQ(Manager->StatusList()[0], "00:00:03") << "nothing is in transfer, nothing is marked";
    ASSERT_EQ(View.Messages.size(), 1u);
    EXPECT_EQ(View.Messages[0].Caption, "Brisklet");
    EXPECT_EQ(View.Messages[0].Text, "Something broke.");
    EXPECT_TRUE(View.Terminated);

    TScriptedServer server({Held("part", 100)});
    SetList({{Url(server, "a"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([this] { return View.FileLabel() == "Transferring a"; }));
    Manager->HandleAppException(std::make_exception_ptr(Exception("Disk on fire!")));
    EXPECT_EQ(Manager->StatusList()[0], "Failed!");
    EXPECT_EQ(View.Messages.back().Text, "Disk on fire!");
    EXPECT_TRUE(Logged("Get() aborted."));
    EXPECT_TRUE(Logged("  StatusCode   = 200"));
}

TEST_F(ManagerTest, ClosingDuringATransferAsksAndOnYesWaitsForTheAbortedEntry)
{
    EXPECT_TRUE(Manager->FormCloseQuery()) << "idle: no question";
    EXPECT_TRUE(View.Questions.empty());

    TScriptedServer server({Held("part", 1000)});
    SetList({{Url(server, "a"), ""}, {Url(server, "b"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([this] { return View.FileLabel() == "Transferring a"; }));
    View.YesNoAnswers = {false, true};
    EXPECT_FALSE(Manager->FormCloseQuery());
    EXPECT_TRUE(Manager->BatchRunning());
    EXPECT_TRUE(Manager->FormCloseQuery());
    EXPECT_EQ(View.Questions[0],
              "Confirm Exit|Currently transfering " + Dest + "a.\nDo you want to cancel the transfer?");
    EXPECT_EQ(Manager->StatusList(), (std::vector<std::string>{"Aborted", ""}));
    EXPECT_FALSE(Manager->BatchRunning());
    EXPECT_FALSE(Manager->HttpBusy());
    EXPECT_TRUE(Logged("User Aborted All Transfers"));
}

TEST_F(ManagerTest, DeleteAllDuringATransferAsksAndOnYesEndsTheBatchFirst)
{
    TScriptedServer server({Held("part", 1000)});
    SetList({{Url(server, "a"), ""}, {Url(server, "b"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([this] { return View.FileLabel() == "Transferring a"; }));
    View.YesNoAnswers = {false, true};
    Manager->pmnuDeleteAllClick();
    EXPECT_EQ(Manager->URLList().size(), 2u) << "No changes nothing";
    EXPECT_TRUE(Manager->BatchRunning());
    Manager->pmnuDeleteAllClick();
    EXPECT_TRUE(Manager->URLList().empty());
    EXPECT_TRUE(Manager->StatusList().empty());
    EXPECT_FALSE(Manager->BatchRunning());
    EXPECT_EQ(View.Rows, 0);
    EXPECT_TRUE(Logged("User Aborted All Transfers"));
    EXPECT_TRUE(Logged("Get() aborted."));
    ASSERT_EQ(View.Questions.size(), 2u);
    EXPECT_EQ(View.Questions[1],
              "Confirm Exit|Currently transfering " + Dest + "a.\nDo you want to cancel the transfer?");
    EXPECT_TRUE(View.Faults.empty());
}

// The local-file prompt keeps the event loop running, so the user may abort or delete while it is
// open; the entry it asks about then never starts.
TEST_F(ManagerTest, ActionsWhileTheLocalFilePromptIsOpen)
{
    TScriptedServer server({Ok("b")});
    WriteFile(Dest + "a", "old");
    SetList({{Url(server, "a"), ""}, {Url(server, "b"), ""}});
    View.FileExistsAnswers = {fxReplace};
    View.DuringPrompt = [this] { Manager->btnAbortAllTransfersClick(); };
    Manager->btnBeginTransferClick();
    EXPECT_EQ(Manager->StatusList(), (std::vector<std::string>{"Aborted", ""}));
    EXPECT_EQ(ReadFile(Dest + "a"), "old");
    EXPECT_FALSE(Manager->BatchRunning());
    EXPECT_EQ(server.ConnectionCount(), 0);

    Manager->pmnuClearAllClick();
    View.FileExistsAnswers = {fxReplace};
    View.DuringPrompt = [this] {
        View.Selection = {0};
        Manager->DeleteSelectedEntries();
        Manager->btnBeginTransferClick();
    };
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());
    ASSERT_EQ(Manager->URLList(), (std::vector<std::string>{Url(server, "b")}));
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[0]));
    EXPECT_EQ(ReadFile(Dest + "a"), "old");
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_TRUE(View.Faults.empty());
}

// A server that refuses every answer: the prompt comes back a bounded number of times, then the
// entry fails and the batch moves on.
TEST_F(ManagerTest, AuthorizationRefusedAgainAndAgainFailsTheEntryAfterThreePrompts)
{
    TScriptedServer server({Answer("401 Unauthorized"), Answer("401 Unauthorized"),
                            Answer("401 Unauthorized"), Answer("401 Unauthorized"), Ok("next")});
    View.Authorizations = {{true, "joe", "a"}, {true, "joe", "b"}, {true, "joe", "c"}, {true, "joe", "d"}};
    SetList({{Url(server, "private"), ""}, {Url(server, "next"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_EQ(View.AuthorizationPrompts, MaxAuthorizationPrompts);
    EXPECT_EQ(Manager->StatusList()[0], "Failed!");
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[1]));
    EXPECT_TRUE(Logged("  Authorization refused 3 times; giving up."));
    EXPECT_TRUE(Logged("HTTP Request failed - 401 Unauthorized"));
    EXPECT_FALSE(FileExists(Dest + "private"));
    EXPECT_EQ(server.ConnectionCount(), 5);
}

// Only a 2xx answer that carries a document delivers one: the body of an answer that was not
// followed, bytes after a 204, or a part the request did not ask for never reach the disk, a file
// the user chose to replace stays as it was, and the entry fails with the status in the log.
TEST_F(ManagerTest, AnswersThatAreNotADocumentFailAndWriteNothing)
{
    struct Row
    {
        std::string name;
        std::string response;
        std::string status;
        std::string logLine;
        std::string file;        // expected contents; empty: no file
        std::string before = {}; // the user's file, replaced on the prompt; it must stay as it was
    };
    const Row rows[] = {
        {"continued", "HTTP/1.1 100 Continue\r\n\r\n" + Header("200 OK", 4) + "body", "", "", "body"},
        {"notmodified", Header("304 Not Modified", 5) + "stale", "Failed!",
         "HTTP Request failed - 304 Not Modified", ""},
        {"nolocation", Header("302 Found", 5) + "moved", "Failed!", "HTTP Request failed - 302 Found", ""},
        {"nocontent", "HTTP/1.0 204 No Content\r\n\r\n", "Failed!", "HTTP Request failed - 204 No Content",
         ""},
        {"nocontentjunk", "HTTP/1.0 204 No Content\r\n\r\njunk after the head", "Failed!",
         "HTTP Request failed - 204 No Content", "", "the user's file"},
        {"notmodifiedjunk", Header("304 Not Modified", 5) + "stale", "Failed!",
         "HTTP Request failed - 304 Not Modified", "", "the user's file"},
        {"unaskedpart",
         "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 100-103/4096\r\nContent-Length: 4\r\n\r\npart",
         "Failed!",
         "HTTP Request failed - 404 partial content the request did not ask for (Content-Range: bytes "
         "100-103/4096)",
         "", "the user's file"},
    };
    std::vector<TScript> scripts;
    std::vector<std::pair<std::string, std::string>> list;
    for (const Row &row : rows) {
        scripts.push_back(TScript().ReadUntil("\r\n\r\n").Send(row.response).Close());
        if (!row.before.empty()) {
            WriteFile(Dest + row.name, row.before);
            View.FileExistsAnswers.push_back(fxReplace);
        }
    }
    TScriptedServer server(scripts);
    for (const Row &row : rows)
        list.push_back({Url(server, row.name), ""});
    SetList(list);
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &row = rows[i];
        if (row.status.empty()) {
            EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[i]))
                << row.name << ": " << Manager->StatusList()[i];
        } else {
            EXPECT_EQ(Manager->StatusList()[i], row.status) << row.name;
        }
        if (!row.logLine.empty()) {
            EXPECT_TRUE(Logged(row.logLine)) << row.name;
        }
        if (!row.before.empty()) {
            EXPECT_EQ(ReadFile(Dest + row.name), row.before) << row.name;
        } else if (row.file.empty()) {
            EXPECT_FALSE(FileExists(Dest + row.name)) << row.name;
        } else {
            EXPECT_EQ(ReadFile(Dest + row.name), row.file) << row.name;
        }
    }
    EXPECT_TRUE(View.FileExistsAnswers.empty()) << "every existing file was asked about";
}

// Documents that arrived whole are transferred, however their answer looked: one reached through a
// relocation whose answer announced another length, an announced empty one (a file that already
// exists is replaced by the empty one, as by any document), and one whose connection was reset
// after every announced byte came.
TEST_F(ManagerTest, DocumentsThatArriveWholeAreTransferred)
{
    struct Row
    {
        std::string name;
        std::vector<TScript> scripts;
        std::string file;
        std::string before = {}; // the local file before, replaced on the prompt
    };
    const std::string body(500, 'z');
    const Row rows[] = {
        {"relocated",
         {TScript()
              .ReadUntil("\r\n\r\n")
              .Send("HTTP/1.0 302 Found\r\nLocation: /dir/target\r\nContent-Type: text/html\r\n"
                    "Content-Length: 1000\r\n\r\n")
              .ReadToEnd(),
          TScript()
              .ReadUntil("\r\n\r\n")
              .Send("HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\n\r\n" + body)
              .Close()},
         body},
        {"empty", {Ok("")}, ""},
        {"emptied", {Ok("")}, "", "old contents"},
        {"reset",
         {TScript().ReadUntil("\r\n\r\n").Send(Header("200 OK", 4) + "abcd").Pause(50).Reset()},
         "abcd"},
    };
    std::vector<TScript> scripts;
    TScriptedServer server({});
    std::vector<std::pair<std::string, std::string>> list;
    for (const Row &row : rows) {
        scripts.insert(scripts.end(), row.scripts.begin(), row.scripts.end());
        list.push_back({Url(server, row.name), ""});
        if (!row.before.empty()) {
            WriteFile(Dest + row.name, row.before);
            View.FileExistsAnswers.push_back(fxReplace);
        }
    }
    server.SetScripts(scripts);
    SetList(list);
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[i]))
            << rows[i].name << ": " << Manager->StatusList()[i];
        EXPECT_TRUE(FileExists(Dest + rows[i].name)) << rows[i].name;
        EXPECT_EQ(ReadFile(Dest + rows[i].name), rows[i].file) << rows[i].name;
    }
    EXPECT_TRUE(View.FileExistsAnswers.empty());
    EXPECT_TRUE(Logged("HTTP ContentType:  application/zip"));
    EXPECT_FALSE(Logged("HTTP ContentType:  text/html")) << "the relocating answer's type is its own";
    EXPECT_TRUE(LogLinesStartingWith("HTTP Request failed").empty());
}

// Basic credentials go only to a server that offers Basic: one asking only for another scheme
// fails the entry without a prompt, and a challenge offering Basic among others, on any line, is
// answered.
TEST_F(ManagerTest, OnlyABasicChallengeGetsTheCredentials)
{
    TScriptedServer server(
        {TScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"x\", nonce=\"n\"\r\n\r\n")
             .Close(),
         TScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"x\", nonce=\"n\"\r\n"
                   "WWW-Authenticate: Basic realm=\"y\"\r\n\r\n")
             .Close(),
         Ok("secret body")});
    View.Authorizations = {{true, "joe", "pw"}};
    SetList({{Url(server, "digest"), ""}, {Url(server, "basic"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_EQ(Manager->StatusList()[0], "Failed!");
    EXPECT_TRUE(Logged("HTTP Request failed - 401 server asks for an authentication scheme this program "
                       "does not support"));
    EXPECT_TRUE(IsElapsedTime(Manager->StatusList()[1])) << Manager->StatusList()[1];
    EXPECT_EQ(ReadFile(Dest + "basic"), "secret body");
    EXPECT_EQ(View.AuthorizationPrompts, 1);
    EXPECT_EQ(server.ConnectionCount(), 3);
    EXPECT_EQ(server.Received(0).find("Authorization:"), std::string::npos);
    EXPECT_EQ(server.Received(1).find("Authorization:"), std::string::npos);
    EXPECT_NE(server.Received(2).find("\r\nAuthorization: Basic am9lOnB3\r\n"), std::string::npos);
}
