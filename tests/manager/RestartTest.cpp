/*
 * Checks that the destination directory, the list and every status round-trip through the settings
 * file between two managers, and that a settings path which cannot be read as a file is still a
 * directory after the manager closes. Each test first writes or blocks SettingsFileName, then
 * calls FormCreate, runs a batch or an edit, and calls FormDestroy, in that order.
 */
#include "ManagerFixture.h"

#include <sys/stat.h>

#include "settings/Globals.h"
#include "support/EventLoop.h"
#include "support/ScriptedServer.h"

namespace {

TScript Ok(const std::string &body)
{
    // Reads the request through the blank line that ends its head, answers 200 with a length taken
    // from the body, then closes; Ok("aaa") sends Content-Length: 3.
    return TScript()
        .ReadUntil("\r\n\r\n")
        .Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
        .Close();
}

} // namespace

// The list and every status survive a run: loaded at start, changed by a batch, saved at the end,
// and loaded again by the next start.
TEST_F(ManagerTest, StatusesComeBackAfterARestart)
{
    // The server has only two scripts because the test expects only entries 0 and 2, whose stored
    // status is empty, to change; entries 1 and 3 start as Failed! and Aborted.
    TScriptedServer server({Ok("aaa"), Ok("ccc")});
    const std::string base = "http://" + server.Address() + "/";
    WriteFile(SettingsFileName, "[Output]\nDestination Directory=" + Dest + "\n[Files]\n0=" + base +
                                    "a\n1=" + base + "b\n2=" + base + "c\n3=" + base +
                                    "d\n[Status]\n0=\n1=Failed!\n2=\n3=Aborted\n");
    // Set to another value so the check below shows the directory came from the file.
    DestinationDirectory = "elsewhere";
    Manager->FormCreate();
    EXPECT_EQ(DestinationDirectory, Dest);
    EXPECT_EQ(Manager->StatusList(), (std::vector<std::string>{"", "Failed!", "", "Aborted"}));
    EXPECT_EQ(View.Rows, 4);

    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());
    Manager->FormDestroy();
    // Taken after FormDestroy so the second manager can be compared with what the first one left
    // behind.
    const std::vector<std::string> urls = Manager->URLList();
    const std::vector<std::string> statuses = Manager->StatusList();
    EXPECT_NE(statuses[0], "");
    EXPECT_NE(statuses[2], "");

    TScriptedView nextView;
    TStatusLog nextLog;
    TDownloadManager next(nextView, nextLog);
    // The fresh view counts its rows from this list when it is reset.
    nextView.List = &next.URLList();
    next.FormCreate();
    EXPECT_EQ(next.URLList(), urls);
    EXPECT_EQ(next.StatusList(), statuses);
    EXPECT_EQ(nextView.Rows, 4);
}

TEST_F(ManagerTest, ASettingsFileThatCannotBeReadIsNeverOverwritten)
{
    // A directory at the settings path makes reading it fail. The checks below show that
    // FormDestroy, after an edit, does not put a file in its place.
    mkdir(SettingsFileName.c_str(), 0755);
    EXPECT_ANY_THROW(Manager->FormCreate());
    Manager->AddEntry("http://h/a");
    Manager->FormDestroy();
    struct stat info
    {};
    ASSERT_EQ(stat(SettingsFileName.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}
