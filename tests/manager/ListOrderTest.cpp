// The order of the list (moving entries, which the batch follows) and URLs from outside: a text
// dropped or pasted, the command line.
#include "ManagerFixture.h"

#include "manager/TextURLs.h"
#include "support/EventLoop.h"
#include "support/ScriptedServer.h"

namespace {

std::string Letters(const std::vector<std::string> &urls)
{
    std::string letters;
    for (const std::string &url : urls)
        letters += url.back();
    return letters;
}

} // namespace

// Each case moves the rows of "abcdef" and gives the list's order after, and the rows' new places.
TEST_F(ManagerTest, MovingRowsUpAndDownKeepsBlocksAtTheEndsTogether)
{
    struct TCase
    {
        std::vector<int> Rows;
        int Step;
        const char *Order;
        std::vector<int> Moved;
    };
    const TCase cases[] = {
        {{2}, -1, "acbdef", {1}},
        {{1, 2}, -1, "bcadef", {0, 1}},
        {{0, 1, 3}, -1, "abdcef", {0, 1, 2}}, // the top block stays, row 3 still moves
        {{0}, -1, "abcdef", {0}},
        {{5}, 1, "abcdef", {5}},
        {{3, 4}, 1, "abcfde", {4, 5}},
        {{2, 4, 5}, 1, "abdcef", {3, 4, 5}},
        {{4, 4, 9, -1}, -1, "abcedf", {3}}, // repeated and absent rows count once or not at all
    };
    for (const TCase &c : cases) {
        SetList({{"http://h/a", ""},
                 {"http://h/b", ""},
                 {"http://h/c", "Skipped"},
                 {"http://h/d", ""},
                 {"http://h/e", ""},
                 {"http://h/f", "Failed!"}});
        const std::vector<int> moved = Manager->MoveEntries(c.Rows, c.Step);
        EXPECT_EQ(Letters(Manager->URLList()), c.Order);
        EXPECT_EQ(moved, c.Moved);
        // Statuses travel with their URLs.
        for (size_t i = 0; i < Manager->URLList().size(); ++i) {
            const char letter = Manager->URLList()[i].back();
            EXPECT_EQ(Manager->StatusList()[i], letter == 'c' ? "Skipped" : letter == 'f' ? "Failed!" : "");
        }
    }
    EXPECT_TRUE(View.Faults.empty());
}

// The batch takes the list in its order as it stands when it looks for the next entry: an entry
// moved up during a transfer comes next, and the entry in transfer keeps its outcome wherever it
// moved.
TEST_F(ManagerTest, TheBatchFollowsEntriesMovedWhileItRuns)
{
    TScriptedServer server(
        {TScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nab")
             .Pause(400)
             .Send("cd")
             .Close(),
         TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok").Close()});
    const std::string base = "http://" + server.Address() + "/";
    SetList({{base + "a", ""}, {base + "b", ""}, {base + "c", ""}, {base + "d", ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([this] { return !View.Starts.empty(); }));
    // "a" is in transfer: it goes down below "b", and "d" goes up to the top.
    Manager->MoveEntries({0}, 1);
    EXPECT_EQ(Manager->CurrentIndex(), 1);
    Manager->MoveEntries({3}, -1);
    Manager->MoveEntries({2}, -1);
    Manager->MoveEntries({1}, -1);
    EXPECT_EQ(Letters(Manager->URLList()), "dbac");
    ASSERT_TRUE(WaitForBatchEnd());

    std::string requested;
    for (int i = 0; i < server.ConnectionCount(); ++i)
        requested += server.Received(i).substr(server.Received(i).find(' ') + 2, 1);
    EXPECT_EQ(requested, "adbc");
    EXPECT_EQ(Letters(Manager->URLList()), "dbac");
    for (const std::string &status : Manager->StatusList())
        EXPECT_EQ(status.size(), 8u) << status; // each an elapsed time, "a" at its new place too
    EXPECT_EQ(Manager->EntryFacts()[2].Size, 4);
}

TEST(TextURLs, EveryURLOfATextWithoutThePunctuationAroundIt)
{
    const std::string text = "Files: http://h/a.zip, ftp://h/b.tar.gz.\r\n"
                             "(see http://h/c_(1).txt) <http://h/d> \"https://h/e\" HTTP://h/f\n"
                             "http://h/g?x=1&y=2;\tftp://";
    EXPECT_EQ(URLsInText(text),
              (std::vector<std::string>{"http://h/a.zip", "ftp://h/b.tar.gz", "http://h/c_(1).txt",
                                        "http://h/d", "https://h/e", "http://h/g?x=1&y=2", "ftp://"}));
    EXPECT_TRUE(URLsInText("no address here").empty());
}

TEST_F(ManagerTest, URLsFromOutsideAreAddedWhenValidAndTheOthersReturned)
{
    const std::vector<std::string> rejected =
        Manager->AddValidURLs({"http://h/a", "ftp://", "file:///etc/passwd", "ftp://h/b", "http://h/a"});
    EXPECT_EQ(Manager->URLList(), (std::vector<std::string>{"http://h/a", "ftp://h/b", "http://h/a"}));
    EXPECT_EQ(rejected, (std::vector<std::string>{"ftp://", "file:///etc/passwd"}));
    EXPECT_EQ(View.Beeps, 0);
    EXPECT_EQ(View.Rows, 3);
}
