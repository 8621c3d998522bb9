#include "ManagerFixture.h"

#include <algorithm>

#include "settings/Globals.h"
#include "support/EventLoop.h"
#include "support/FtpScriptedServer.h"
#include "support/VsftpdServer.h"

// FTP Mode: the setting and a run's own choice pick the data connection; in active mode an entry
// whose server refuses the active data connection, or never opens it, runs once more in passive
// mode.

namespace {

const char *const PassiveRetryLine = "The server refused the active data connection; trying passive mode";

std::string FtpUrl(int port, const std::string &path)
{
    return "ftp://127.0.0.1:" + std::to_string(port) + path;
}

int CountOf(const std::vector<std::string> &verbs, const std::string &verb)
{
    return static_cast<int>(std::count(verbs.begin(), verbs.end(), verb));
}

} // namespace

TEST_F(ManagerTest, TheSettingOrTheRunPicksTheDataConnection)
{
    struct TCase
    {
        TFtpMode Setting;
        std::optional<TFtpMode> Run;
        const char *Sent;
    };
    for (const TCase &c : {TCase{fmActive, std::nullopt, "PORT"}, TCase{fmPassive, std::nullopt, "EPSV"},
                           TCase{fmPassive, fmActive, "PORT"}, TCase{fmActive, fmPassive, "EPSV"}}) {
        SCOPED_TRACE(std::string(FtpModeName(c.Setting)) + " / " + (c.Run ? FtpModeName(*c.Run) : "-"));
        TFtpScriptedServer server;
        server.SetFriendly("mode data");
        FtpMode = c.Setting;
        TRunOptions run;
        run.FtpMode = c.Run;
        SetList({{FtpUrl(server.Port(), "/m.bin"), ""}});
        std::remove((Dest + "m.bin").c_str());
        Manager->BeginBatch(run);
        ASSERT_TRUE(WaitForBatchEnd());
        EXPECT_EQ(ReadFile(Dest + "m.bin"), "mode data");
        const std::vector<std::string> verbs = server.Verbs();
        EXPECT_EQ(CountOf(verbs, c.Sent), 1);
        EXPECT_EQ(CountOf(verbs, "PORT") + CountOf(verbs, "EPSV") + CountOf(verbs, "PASV"), 1);
        EXPECT_FALSE(Logged(PassiveRetryLine));
    }
    EXPECT_EQ(FtpMode, fmActive) << "a run's mode leaves the setting as it was";
}

// The retry happens once, only for the failures passive mode can mend, keeps the answer given
// about the local file, and is logged at the Basic level.
TEST_F(ManagerTest, ARefusedActiveConnectionIsTriedOnceMoreInPassiveMode)
{
    using TAnswer = TFtpScriptedServer::Answer;
    TAnswer noDataConnection("425 Can't open data connection.\r\n");
    noDataConnection.ConnectData = false;
    struct TCase
    {
        const char *Name;
        std::map<std::string, TAnswer> Answers;
        std::map<std::string, std::vector<TAnswer>> InTurn;
        bool Retried;
        bool Transferred;
        std::vector<std::string> DataVerbs; // PORT, EPSV and PASV as sent
    };
    const TCase cases[] = {
        {"PORT refused", {{"PORT", "550 Permission denied.\r\n"}}, {}, true, true, {"PORT", "EPSV"}},
        {"no data connection", {}, {{"RETR", {noDataConnection}}}, true, true, {"PORT", "EPSV"}},
        {"passive refused too",
         {{"PORT", "550 Permission denied.\r\n"},
          {"EPSV", "500 Not understood.\r\n"},
          {"PASV", "500 Not understood.\r\n"}},
         {},
         true,
         false,
         {"PORT", "EPSV", "PASV"}},
        {"another failure", {{"RETR", "550 No such file.\r\n"}}, {}, false, false, {"PORT"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TFtpScriptedServer server;
        server.SetFriendly("reached in passive mode");
        for (const auto &[verb, answer] : c.Answers)
            server.Answers[verb] = answer;
        server.AnswersInTurn = c.InTurn;
        Log.Clear();
        View.FileExistsPrompts.clear();
        WriteFile(Dest + "p.bin", "the user's old file");
        View.FileExistsAnswers = {fxReplace};
        TRunOptions run;
        run.DebugLevel = 1;
        SetList({{FtpUrl(server.Port(), "/p.bin"), ""}});
        Manager->BeginBatch(run);
        ASSERT_TRUE(WaitForBatchEnd(30000));

        std::vector<std::string> dataVerbs;
        for (const std::string &verb : server.Verbs()) {
            if (verb == "PORT" || verb == "EPSV" || verb == "PASV")
                dataVerbs.push_back(verb);
        }
        EXPECT_EQ(dataVerbs, c.DataVerbs);
        EXPECT_EQ(LogLinesStartingWith(PassiveRetryLine).size(), c.Retried ? 1u : 0u);
        EXPECT_EQ(View.FileExistsPrompts.size(), 1u) << "the retry does not ask again";
        ASSERT_EQ(View.Ends.size(), 1u);
        EXPECT_EQ(View.Ends.back().Outcome, c.Transferred ? eoTransferred : eoFailed);
        if (c.Transferred) {
            EXPECT_EQ(ReadFile(Dest + "p.bin"), "reached in passive mode");
        }
        View.Ends.clear();
    }
}

// A passive-only server, as many behind firewalls are: the default active mode gets through by
// itself.
TEST_F(ManagerTest, APassiveOnlyServerIsReachedFromActiveMode)
{
    TVsftpdServer server(TVsftpdMode::PassiveOnly);
    ASSERT_TRUE(server.Start()) << server.Error();
    const std::string data(300000, 'v');
    server.AddFile("pub/v.bin", data);
    // Sessions are not confined to the server's root: the URL names it by its whole path.
    SetList({{FtpUrl(server.Port(), server.Root() + "/pub/v.bin"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd(30000));
    EXPECT_TRUE(ReadFile(Dest + "v.bin") == data) << "the file differs";
    EXPECT_TRUE(Logged(PassiveRetryLine));
    EXPECT_EQ(server.CommandCount("PORT"), 1);
    EXPECT_EQ(server.CommandCount("EPSV"), 1);
}
