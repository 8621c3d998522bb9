#include "ManagerFixture.h"

#include <unistd.h>

#include <set>

#include "manager/NumberedName.h"
#include "settings/Globals.h"
#include "support/ScriptedServer.h"

namespace {

TScript Ok(const std::string &body)
{
    return TScript()
        .ReadUntil("\r\n\r\n")
        .Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
        .Close();
}

std::string Url(const TScriptedServer &server, const std::string &path)
{
    return "http://" + server.Address() + path;
}

} // namespace

TEST(NumberedName, TheNumberGoesBeforeTheExtension)
{
    const std::string longStem(260, 's');
    const struct
    {
        std::string Name;
        int Number;
        std::string Expected;
    } cases[] = {
        {"file.txt", 1, "file.1.txt"},
        {"file.txt", 12, "file.12.txt"},
        {"README", 1, "README.1"},
        {".bashrc", 1, ".bashrc.1"},
        {".config.json", 2, ".config.2.json"},
        {"a.tar.gz", 1, "a.1.tar.gz"},
        {"Backup.TAR.XZ", 3, "Backup.3.TAR.XZ"},
        {"tar.gz", 1, "tar.1.gz"},
        {"ends.", 1, "ends..1"},
        // Still a valid file name: the stem gives way.
        {longStem.substr(0, 251) + ".txt", 7, longStem.substr(0, 249) + ".7.txt"},
        {"x." + longStem.substr(0, 253), 1, ("x." + longStem).substr(0, 253) + ".1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NumberedName(c.Name, c.Number), c.Expected) << c.Name;
}

TEST(NumberedName, FirstFreeNameTakesTheLowestFreeNumberUpToTheBound)
{
    std::set<std::string> taken = {"file.1.txt", "file.3.txt"};
    auto isTaken = [&taken](const std::string &name) { return taken.count(name) > 0; };
    EXPECT_EQ(FirstFreeName("file.txt", isTaken), "file.2.txt");
    for (int n = 1; n < MaxNameNumber; ++n)
        taken.insert(NumberedName("file.txt", n));
    EXPECT_EQ(FirstFreeName("file.txt", isTaken), "file.1000.txt");
    taken.insert("file.1000.txt");
    EXPECT_EQ(FirstFreeName("file.txt", isTaken), std::nullopt);
}

// Keep Both, answered at the prompt or given for the run: the download goes beside the user's file
// under the first name nothing holds (a dangling link holds one too).
TEST_F(ManagerTest, KeepBothSavesTheDownloadUnderTheFirstFreeNumberedName)
{
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "asked" : "run option");
        Log.Clear();
        TScriptedServer server({Ok("new")});
        WriteFile(Dest + "f.txt", "mine");
        WriteFile(Dest + "f.1.txt", "mine too");
        ASSERT_EQ(symlink("nowhere", (Dest + "f.2.txt").c_str()), 0);
        TRunOptions run;
        if (asked)
            View.FileExistsAnswers = {fxRename};
        else
            run.Existing = fxRename;
        SetList({{Url(server, "/f.txt"), ""}});
        Manager->BeginBatch(run);
        ASSERT_TRUE(WaitForBatchEnd());

        EXPECT_EQ(ReadFile(Dest + "f.txt"), "mine");
        EXPECT_EQ(ReadFile(Dest + "f.1.txt"), "mine too");
        EXPECT_EQ(ReadFile(Dest + "f.3.txt"), "new");
        EXPECT_TRUE(Logged(Dest + "f.txt already exists; keeping both, this one is saved as f.3.txt."));
        ASSERT_FALSE(View.Ends.empty());
        EXPECT_EQ(View.Ends.back().Outcome, eoTransferred);
        EXPECT_EQ(View.Ends.back().LocalName, "f.3.txt");
        EXPECT_EQ(View.FileExistsPrompts.size(), 1u) << "asked the first time only";
        for (const char *name : {"f.txt", "f.1.txt", "f.2.txt", "f.3.txt"})
            unlink((Dest + name).c_str());
    }
}

TEST_F(ManagerTest, KeepBothFailsClearlyWhenEveryNumberedNameIsTaken)
{
    TScriptedServer server({Ok("new")});
    WriteFile(Dest + "f.txt", "mine");
    for (int n = 1; n <= MaxNameNumber; ++n)
        WriteFile(Dest + NumberedName("f.txt", n), "");
    TRunOptions run;
    run.Existing = fxRename;
    SetList({{Url(server, "/f.txt"), ""}});
    Manager->BeginBatch(run);
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_EQ(Manager->StatusList()[0], "Failed!");
    ASSERT_EQ(View.Ends.size(), 1u);
    EXPECT_EQ(View.Ends[0].Reason, Dest + "f.txt already exists and so do f.1.txt to f.1000.txt");
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_EQ(ReadFile(Dest + "f.txt"), "mine");
}

// Two URLs of one batch may end in the same name: the second is never lost without a word.
TEST_F(ManagerTest, TwoEntriesOfABatchWithOneLocalNameSayWhichWroteIt)
{
    for (const TFileExistsAnswer answer : {fxSkip, fxRename}) {
        SCOPED_TRACE(answer == fxSkip ? "skip" : "keep both");
        Log.Clear();
        TScriptedServer server({Ok("first"), Ok("second")});
        DebugLevel = 1;
        View.FileExistsAnswers = {answer};
        SetList({{Url(server, "/a/index.html"), ""}, {Url(server, "/b/index.html"), ""}});
        Manager->btnBeginTransferClick();
        ASSERT_TRUE(WaitForBatchEnd());

        EXPECT_EQ(ReadFile(Dest + "index.html"), "first");
        ASSERT_FALSE(View.BatchEnds.empty());
        if (answer == fxSkip) {
            EXPECT_EQ(Manager->StatusList()[1], "Skipped");
            EXPECT_EQ(View.BatchEnds.back().Skipped, 1);
            EXPECT_TRUE(Logged(Dest + "index.html already exists, written by " +
                               Url(server, "/a/index.html") + " earlier in this batch; skipped."));
        } else {
            EXPECT_EQ(ReadFile(Dest + "index.1.html"), "second");
            EXPECT_EQ(View.BatchEnds.back().Transferred, 2);
        }
        unlink((Dest + "index.html").c_str());
        unlink((Dest + "index.1.html").c_str());
    }
}

// A file that was there before the batch is skipped with a plain note.
TEST_F(ManagerTest, SkippingAnExistingFileIsLogged)
{
    TScriptedServer server({Ok("new")});
    DebugLevel = 1;
    WriteFile(Dest + "f.txt", "mine");
    View.FileExistsAnswers = {fxSkip};
    SetList({{Url(server, "/f.txt"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(Manager->StatusList()[0], "Skipped");
    EXPECT_TRUE(Logged(Dest + "f.txt already exists; skipped."));
}
