#include "ManagerFixture.h"

#include <functional>
#include <tuple>

#include "manager/EntryURL.h"
#include "manager/ListFile.h"
#include "settings/Globals.h"

TEST_F(ManagerTest, IsValidURLAcceptsOnlyTheFetchedSchemesAndBeepsWhenAsked)
{
    const struct
    {
        std::string Text;
        bool Accepted;
    } cases[] = {
        {"http://", true},        {"ftp://x", true},        {"ftp://", false},
        {"HTTP://host/", false},  {" http://host/", false}, {"https://host/", true},
        {"HTTPS://host/", false}, {"https:/h/x", false},    {"", false},
        {"http:/x/y", false},
    };
    for (const auto &c : cases) {
        const int beeps = View.Beeps;
        EXPECT_EQ(Manager->IsValidURL(c.Text, true), c.Accepted) << c.Text;
        EXPECT_EQ(View.Beeps - beeps, c.Accepted ? 0 : 1) << c.Text;
        EXPECT_EQ(Manager->IsValidURL(c.Text, false), c.Accepted) << c.Text;
        EXPECT_EQ(View.Beeps - beeps, c.Accepted ? 0 : 1) << "no beep without asking: " << c.Text;
    }
}

TEST_F(ManagerTest, AddEntryAppendsPendingEntriesAndKeepsDuplicates)
{
    Manager->AddEntry("http://h/a");
    Manager->AddEntry("http://h/a");
    EXPECT_EQ(Manager->URLList(), (std::vector<std::string>{"http://h/a", "http://h/a"}));
    EXPECT_EQ(Manager->StatusList(), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(View.Rows, 2);
    EXPECT_TRUE(View.Faults.empty());
}

TEST_F(ManagerTest, LoadedListPadsMissingStatusesAsPending)
{
    Manager->LoadEntries({"http://h/a", "http://h/b", "http://h/c"}, {"Failed!"});
    EXPECT_EQ(Manager->StatusList(), (std::vector<std::string>{"Failed!", "", ""}));
    EXPECT_EQ(View.Rows, 3);
}

TEST_F(ManagerTest, ClipboardChangesAddValidTextsUnlessIgnoredOrMonitoringIsOff)
{
    Manager->gbClipboardMonitorDrawClipboard(true, "http://h/one\nsecond line");
    Manager->gbClipboardMonitorDrawClipboard(true, "host.example/file");
    Manager->gbClipboardMonitorDrawClipboard(false, "");
    Manager->IgnoreNextClipboardChange();
    Manager->gbClipboardMonitorDrawClipboard(true, "http://h/cut-from-edit-box");
    EXPECT_FALSE(Manager->IgnoreClipboardChange());
    Manager->mnuMonitorClipboardClick();
    EXPECT_FALSE(MonitorClipboard);
    Manager->IgnoreNextClipboardChange();
    Manager->gbClipboardMonitorDrawClipboard(true, "http://h/while-off");
    EXPECT_FALSE(Manager->IgnoreClipboardChange())
        << "the change clears the flag even when monitoring is off";
    Manager->gbClipboardMonitorDrawClipboard(true, "http://h/while-off");
    Manager->mnuMonitorClipboardClick();
    Manager->gbClipboardMonitorDrawClipboard(true, "ftp://h/two");

    EXPECT_EQ(Manager->URLList(), (std::vector<std::string>{"http://h/one\nsecond line", "ftp://h/two"}));
    EXPECT_EQ(View.Beeps, 0);
}

namespace {

const std::vector<std::pair<std::string, std::string>> EveryStatusClass = {
    {"http://h/0", ""},        {"http://h/1", "00:01:07"}, {"http://h/2", "Skipped"},
    {"http://h/3", "Aborted"}, {"http://h/4", "Failed!"},  {"http://h/5", "odd text"},
    {"http://h/6", ""},        {"http://h/7", "Failed!"},
};

} // namespace

// Each command over a list holding every class of status, with rows 1, 3 and 6 selected; the
// result is the list left behind as "index:status" of the original entries.
TEST_F(ManagerTest, ClearAndDeleteCommandsSelectByStatusClass)
{
    const struct
    {
        const char *Name;
        void (TDownloadManager::*Command)();
        std::string Expected;
    } cases[] = {
        {"clear all", &TDownloadManager::pmnuClearAllClick, "0: 1: 2: 3: 4: 5: 6: 7:"},
        {"clear selected", &TDownloadManager::pmnuClearSelectedClick,
         "0: 1: 2:Skipped 3: 4:Failed! 5:odd text 6: 7:Failed!"},
        {"clear success", &TDownloadManager::pmnuClearSuccessClick,
         "0: 1: 2: 3:Aborted 4:Failed! 5: 6: 7:Failed!"},
        {"clear failed", &TDownloadManager::pmnuClearFailedClick,
         "0: 1:00:01:07 2:Skipped 3:Aborted 4: 5:odd text 6: 7:"},
        {"clear aborted", &TDownloadManager::pmnuClearAbortedClick,
         "0: 1:00:01:07 2:Skipped 3: 4:Failed! 5:odd text 6: 7:Failed!"},
        {"delete all", &TDownloadManager::pmnuDeleteAllClick, ""},
        {"delete selected", &TDownloadManager::pmnuDeleteSelectedClick,
         "0: 2:Skipped 4:Failed! 5:odd text 7:Failed!"},
        {"delete success", &TDownloadManager::pmnuDeleteSuccessClick, "0: 3:Aborted 4:Failed! 6: 7:Failed!"},
        {"delete failed", &TDownloadManager::pmnuDeleteFailedClick,
         "0: 1:00:01:07 2:Skipped 3:Aborted 5:odd text 6:"},
        {"delete aborted", &TDownloadManager::pmnuDeleteAbortedClick,
         "0: 1:00:01:07 2:Skipped 4:Failed! 5:odd text 6: 7:Failed!"},
    };
    for (const auto &c : cases) {
        SetList(EveryStatusClass);
        View.Selection = {6, 1, 3};
        (Manager.get()->*c.Command)();
        std::string result;
        for (size_t i = 0; i < Manager->URLList().size(); ++i)
            result += (result.empty() ? "" : " ") + Manager->URLList()[i].substr(9) + ":" +
                      Manager->StatusList()[i];
        EXPECT_EQ(result, c.Expected) << c.Name;
        EXPECT_EQ(View.Rows, static_cast<int>(Manager->URLList().size())) << c.Name;
        EXPECT_TRUE(View.Questions.empty()) << c.Name << ": nothing runs, nothing is asked";
    }
    EXPECT_TRUE(View.Faults.empty());
}

TEST_F(ManagerTest, SaveCommandsWriteTheSelectedURLsWithCRLF)
{
    const struct
    {
        const char *Name;
        void (TDownloadManager::*Command)();
        std::string Expected;
    } cases[] = {
        {"all", &TDownloadManager::pmnuSaveAllClick,
         "http://h/0\r\nhttp://h/1\r\nhttp://h/2\r\nhttp://h/3\r\nhttp://h/4\r\nhttp://h/5\r\nhttp://h/6\r\n"
         "http://h/7\r\n"},
        {"selected", &TDownloadManager::pmnuSaveSelectedClick, "http://h/1\r\nhttp://h/3\r\nhttp://h/6\r\n"},
        {"transferred", &TDownloadManager::pmnuSaveTransferredClick,
         "http://h/1\r\nhttp://h/2\r\nhttp://h/5\r\n"},
        {"failed", &TDownloadManager::pmnuSaveFailedClick, "http://h/4\r\nhttp://h/7\r\n"},
        {"aborted", &TDownloadManager::pmnuSaveAbortedClick, "http://h/3\r\n"},
    };
    SetList(EveryStatusClass);
    View.Selection = {6, 1, 3};
    for (const auto &c : cases) {
        const std::string file = Dir + "saved-" + c.Name + ".txt";
        View.SaveListAnswers.push_back(file);
        (Manager.get()->*c.Command)();
        EXPECT_EQ(ReadFile(file), c.Expected) << c.Name;
    }
    EXPECT_EQ(View.DialogDirectories.back(), Dest);

    // Nothing qualifies: the file is still created, empty; Cancel writes nothing.
    SetList({{"http://h/0", ""}});
    const std::string empty = Dir + "empty.txt";
    WriteFile(empty, "old contents");
    View.SaveListAnswers = {empty, ""};
    Manager->pmnuSaveFailedClick();
    EXPECT_EQ(ReadFile(empty), "");
    Manager->pmnuSaveAllClick();
    EXPECT_TRUE(View.Unscripted.empty());
}

TEST_F(ManagerTest, SavingWhereNoFileCanBeCreatedShowsAnErrorAndKeepsRunning)
{
    SetList({{"http://h/0", ""}});
    View.SaveListAnswers.push_back(Dir + "no-such-dir/list.txt");
    Manager->pmnuSaveAllClick();
    ASSERT_EQ(View.Messages.size(), 1u);
    EXPECT_EQ(View.Messages[0].Kind, mtError);
    EXPECT_NE(View.Messages[0].Text.find("no-such-dir/list.txt"), std::string::npos);
    EXPECT_FALSE(View.Terminated);
    EXPECT_EQ(Manager->URLList().size(), 1u);
}

TEST(ListFileTest, LinesEndAtCRLFLoneCROrLoneLFAndANulEndsTheText)
{
    const struct
    {
        std::string Text;
        std::vector<std::string> Lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"no final break", {"no final break"}},
        {std::string("a\nb\0c\nd", 7), {"a", "b"}},
        {"  spaced  \t\n", {"  spaced  \t"}},
        {"", {}},
        {"\n", {""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitListText(c.Text), c.Lines) << testing::PrintToString(c.Text);
}

TEST(ListFileTest, EntriesAreTheTrimmedLinesWithoutBlankLinesCommentsOrAByteOrderMark)
{
    const struct
    {
        std::string Text;
        std::vector<std::string> Entries;
    } cases[] = {
        {"http://h/a\n\nhttp://h/b\n", {"http://h/a", "http://h/b"}},
        {"  \t \nhttp://h/a\n   \n", {"http://h/a"}},
        {"# nightly mirror\nhttp://h/a\n  # http://h/off\n", {"http://h/a"}},
        {"http://h/a#frag\n", {"http://h/a#frag"}},
        {"  http://h/with space \t\n", {"http://h/with space"}},
        {"\xEF\xBB\xBFhttp://h/a\r\nhttp://h/b\r\n", {"http://h/a", "http://h/b"}},
        {"\xEF\xBB\xBF# only a comment\r\n", {}},
        {"http://h/a\r\n\r\nhttp://h/b", {"http://h/a", "http://h/b"}},
        // Only the first byte order mark is one; another is part of the line.
        {"http://h/a\n\xEF\xBB\xBFhttp://h/b", {"http://h/a", "\xEF\xBB\xBFhttp://h/b"}},
        {"not a url\n", {"not a url"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ListEntries(c.Text), c.Entries) << testing::PrintToString(c.Text);
}

TEST_F(ManagerTest, AddEntriesReadsEverySelectedFileInOrder)
{
    SetList({{"http://h/old", "Failed!"}});
    WriteFile(Dir + "one.txt", "\xEF\xBB\xBF# saved by hand\r\nhttp://h/a \r\n\r\nnot a url\r\n");
    WriteFile(Dir + "two.txt", "ftp://h/b");
    View.OpenListAnswers.push_back({Dir + "one.txt", Dir + "missing.txt", Dir + "two.txt"});
    Manager->mnuAddEntriesClick();
    EXPECT_EQ(Manager->URLList(),
              (std::vector<std::string>{"http://h/old", "http://h/a", "not a url", "ftp://h/b"}));
    EXPECT_EQ(Manager->StatusList(), (std::vector<std::string>{"Failed!", "", "", ""}));
    EXPECT_EQ(View.Rows, 4);
    ASSERT_EQ(View.Messages.size(), 1u) << "the unreadable file is reported, the others are read";
    EXPECT_NE(View.Messages[0].Text.find("missing.txt"), std::string::npos);
    EXPECT_EQ(View.DialogDirectories, (std::vector<std::string>{Dest}));
    EXPECT_TRUE(View.Faults.empty());
}

TEST(EntryURLTest, LocalNamesStayInsideTheDestination)
{
    const struct
    {
        std::string URL;
        std::string Name;
    } cases[] = {
        {"http://h/dir/file.zip", "file.zip"},
        {"ftp://h/pub/a.zip", "a.zip"},
        {"http://h/cgi/q.cgi?a=1&b=/x", "x"},
        {"http://h/dir/", "download"},
        {"http://h/.", "download"},
        {"http://h/..", "download"},
        {"http://h/a%2F..%2Fb", "a%2F..%2Fb"},
        {"http://h/a\tb\x7f", "a_b_"},
        {"http://h/x\\..\\y", "x\\..\\y"},
        {"http://h/" + std::string(300, 'n'), std::string(255, 'n')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocalNameOfURL(c.URL), c.Name) << c.URL;
}

TEST(EntryURLTest, EntriesThatCannotStartAreToldApart)
{
    EXPECT_EQ(CheckEntryURL("http://h/x"), "");
    EXPECT_EQ(CheckEntryURL("ftp://u:p@h:21/x"), "");
    EXPECT_NE(CheckEntryURL("not a url"), "");
    EXPECT_NE(CheckEntryURL(""), "");
    EXPECT_EQ(CheckEntryURL("https://h/x"), "");
    EXPECT_NE(CheckEntryURL("HTTPS://h/x"), "");
    EXPECT_NE(CheckEntryURL("https://h"), "");
    EXPECT_NE(CheckEntryURL("https:///x"), "");
    EXPECT_NE(CheckEntryURL("http://host"), "");
    EXPECT_NE(CheckEntryURL("ftp:///file"), "");
}

TEST(EntryURLTest, FtpHostPartsCarryLoginAndPortAndPasswordsAreMasked)
{
    const TFtpHostPart full = SplitFtpHostPart("user:pa:ss@host:2121");
    EXPECT_TRUE(full.HasCredentials);
    EXPECT_EQ(full.UserName, "user");
    EXPECT_EQ(full.PassWord, "pa:ss");
    EXPECT_EQ(full.Host, "host");
    EXPECT_EQ(full.Port, "2121");
    const TFtpHostPart plain = SplitFtpHostPart("host");
    EXPECT_FALSE(plain.HasCredentials);
    EXPECT_EQ(plain.Host, "host");
    EXPECT_EQ(plain.Port, "");
    for (const auto &[text, host, port] :
         {std::tuple{"[::1]", "[::1]", ""}, {"u@[::1]:2121", "[::1]", "2121"}}) {
        const TFtpHostPart v6 = SplitFtpHostPart(text);
        EXPECT_EQ(v6.Host, host) << text;
        EXPECT_EQ(v6.Port, port) << text;
    }

    EXPECT_EQ(MaskURLPassword("ftp://user:secret@host:2121/dir/f"), "ftp://user:****@host:2121/dir/f");
    EXPECT_EQ(MaskURLPassword("ftp://user@host/f"), "ftp://user@host/f");
    EXPECT_EQ(MaskURLPassword("http://host/a:b@c"), "http://host/a:b@c");
    // Credentials given for a server over TLS are never sent to it in the clear, nor the reverse.
    EXPECT_EQ(HttpAuthorizationHost("http://u:p@host/x"), "http://host:80");
    EXPECT_EQ(HttpAuthorizationHost("http://host:8080/x"), "http://host:8080");
    EXPECT_EQ(HttpAuthorizationHost("https://host/x"), "https://host:443");
    EXPECT_EQ(HttpAuthorizationHost("https://host:443/y"), "https://host:443");
    EXPECT_NE(HttpAuthorizationHost("http://host:443/x"), HttpAuthorizationHost("https://host/x"));
    EXPECT_EQ(HttpAuthorizationHost("http://[::1]/x"), "http://[::1]:80");
}

// A rerun hands the same URLs again: nothing is added twice, what failed or was aborted is made
// pending, what was transferred is left alone.
TEST_F(ManagerTest, QueuedURLsAreAddedOnceAndFailedOnesRunAgain)
{
    SetList({{"http://h/pending", ""},
             {"http://h/failed", "Failed!"},
             {"http://h/aborted", "Aborted"},
             {"http://h/done", "00:00:01"},
             {"http://h/skipped", "Skipped"},
             {"http://h/twice", "Failed!"},
             {"http://h/twice", "00:00:02"}});
    const std::string longURL = "http://h/" + std::string(300, 'x');
    const auto results =
        Manager->QueueURLs({"http://h/pending", "http://h/failed", "http://h/aborted", "http://h/done",
                            "http://h/skipped", "http://h/twice", "http://h/new", "http://h/new", longURL});
    EXPECT_EQ(results,
              (std::vector<TQueueResult>{qrPending, qrRequeued, qrRequeued, qrAlreadyTransferred,
                                         qrAlreadyTransferred, qrRequeued, qrAdded, qrPending, qrAdded}));
    EXPECT_EQ(Manager->StatusList(),
              (std::vector<std::string>{"", "", "", "00:00:01", "Skipped", "", "00:00:02", "", ""}));
    EXPECT_EQ(Manager->URLList()[7], "http://h/new");

    // The settings file keeps 255 characters of a URL: the long one is found again after a restart.
    std::vector<std::string> urls = Manager->URLList();
    urls.back().resize(255);
    Manager->LoadEntries(urls, std::vector<std::string>(urls.size(), "00:00:03"));
    EXPECT_EQ(Manager->QueueURLs({longURL}), std::vector<TQueueResult>{qrAlreadyTransferred});
    EXPECT_EQ(Manager->URLList().size(), urls.size());
}
