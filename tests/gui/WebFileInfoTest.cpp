/*
 * Tests the version check of TWebFileInfo against scripted local servers. The page carries its
 * version and download link in META tags. CheckForUpdate fetches the page, compares the version
 * and raises message boxes, and Download stores an accepted update. Check and CheckAndAccept
 * register a modal handler, call CheckForUpdate and return the box titles in order, which is what
 * each test compares. When a further box is expected, handlers register again from inside the
 * current box.
 */
#include <fstream>
#include <sstream>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include "GuiFixture.h"
#include "gui/WebFileInfo.h"
#include "support/Files.h"
#include "support/ScriptedServer.h"
#include "support/SilentPorts.h"
#include "support/StepClock.h"

namespace {

std::string Page(const std::string &version, const std::string &url = "http://h/new.tar.gz")
{
    const std::string html = "<html><head>\r\n<META HTTP-EQUIV=\"zox-version\" CONTENT=\"" + version +
                             "\">\r\n<META HTTP-EQUIV=\"zox-url\" CONTENT=\"" + url +
                             "\">\r\n</head></html>\r\n";
    // Content-Length is taken from the body built above, so the reply holds exactly the page.
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(html.size()) + "\r\n\r\n" + html;
}

// Runs one check and answers its boxes: returns the titles in the order they came.
std::vector<std::string> Check(TWebFileInfo &info)
{
    auto titles = std::make_shared<std::vector<std::string>>();
    std::function<void(QWidget *)> answer = [titles, &answer](QWidget *w) {
        titles->push_back(w->windowTitle().toStdString());
        // Answers No wherever the box offers it, so an offered update is declined; otherwise it
        // clicks OK, and any dialog that is not a message box is closed.
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->button(box->standardButtons() & QMessageBox::No ? QMessageBox::No : QMessageBox::Ok)
                ->click();
        else
            w->close();
    };
    WhenModal(answer);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    info.CheckForUpdate(nullptr);
    return *titles;
}

} // namespace

TEST(VersionCheck, ComparesThePageVersionAsText)
{
    struct TCase
    {
        const char *Page;
        const char *Current;
        const char *Box;
    };
    const TCase cases[] = {
        {"1.10.0.0", "1.4.0.0", "No Update Found"}, // "1" < "4": text, not numbers
        {"1.4.1.117", "1.4.1.117", "No Update Found"},
        {"1.5.0.0", "1.4.1.117", "Update Available"},
        {"2.0", "1.9.9.9", "Update Available"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Page);
        TScriptedServer server({TScript().ReadUntil("\r\n\r\n").Send(Page(c.Page)).Close()});
        TWebFileInfo info("http://" + server.Address() + "/version.html");
        info.CurrentVersion = c.Current;
        // Each case expects exactly one box.
        EXPECT_EQ(Check(info), (std::vector<std::string>{c.Box}));
    }
}

TEST(VersionCheck, ThePageIsFetchedOncePerRun)
{
    TScriptedServer server({TScript().ReadUntil("\r\n\r\n").Send(Page("1.0.0.1")).Close()});
    TWebFileInfo info("http://" + server.Address() + "/version.html");
    info.CurrentVersion = "1.0.0.1";
    // The second check asks nothing of the server: the single connection shows that the page is
    // kept from the first fetch.
    EXPECT_EQ(Check(info), (std::vector<std::string>{"No Update Found"}));
    EXPECT_EQ(Check(info), (std::vector<std::string>{"No Update Found"}));
    EXPECT_EQ(server.ConnectionCount(), 1);
    // The request is a plain HTTP/1.0 GET for the page's path.
    EXPECT_NE(server.Received(0).find("GET /version.html HTTP/1.0\r\n"), std::string::npos);
}

TEST(VersionCheck, UnreachablePageOrErrorStatusIsAConnectionError)
{
    TScriptedServer server({TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 404 Not Found\r\n\r\n").Close()});
    TWebFileInfo info("http://" + server.Address() + "/version.html");
    info.CurrentVersion = "1.0.0.1";
    EXPECT_EQ(Check(info), (std::vector<std::string>{"Connection Error"}));
    // After an error status, Fetched stays false.
    EXPECT_FALSE(info.Fetched());
}

// A server that accepts and never answers ends the check after the time-out it is given.
TEST(VersionCheck, SilentServerIsAConnectionErrorAfterTheTimeout)
{
    TStepClock clock;
    TSilentListener silent;
    TWebFileInfo info("http://127.0.0.1:" + std::to_string(silent.Port()) + "/version.html");
    info.CurrentVersion = "1.0.0.1";
    // The time-out is 4, and each 2 ms tick of the timer below moves the step clock on by 500, so
    // the time-out passes without waiting in real time.
    info.Check.Timeout = 4;
    // The fetch waits in its own event loop: the clock moves on from there.
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&clock] { clock.Now += 500; });
    ticks.start(2);
    EXPECT_EQ(Check(info), (std::vector<std::string>{"Connection Error"}));
    EXPECT_GE(clock.Now - 0xFFFF0000u, 4000u) << "not before the time-out";
}

TEST(VersionCheck, AFailedDownloadLeavesNoFile)
{
    QTemporaryDir dir;
    TScriptedServer server({TScript().ReadUntil("\r\n\r\n").Send("HTTP/1.0 500 Broken\r\n\r\n").Close()});
    // The constructor's URL goes unused here, because Download is given the file's URL directly.
    TWebFileInfo info("http://unused/");
    const std::string target = dir.path().toStdString() + "/new.tar.gz";
    std::vector<std::string> texts;
    // The first box registers the handler again before clicking, so the second box is answered
    // too; the expected pair is the reply's reason text, then its status code.
    std::function<void(QWidget *)> answer = [&texts, &answer](QWidget *w) {
        texts.push_back(w->windowTitle().toStdString() + ": " +
                        qobject_cast<QMessageBox *>(w)->text().toStdString());
        if (texts.size() < 2)
            WhenModal(answer);
        qobject_cast<QMessageBox *>(w)->button(QMessageBox::Ok)->click();
    };
    WhenModal(answer);
    EXPECT_FALSE(info.Download(nullptr, "http://" + server.Address() + "/new.tar.gz", target));
    EXPECT_EQ(texts, (std::vector<std::string>{"Error: Broken", "Error: 500"}));
    // No file is left at the target after the failed download.
    EXPECT_FALSE(std::ifstream(target).good());
}

namespace {

// Answers the boxes of a check that offers an update, in turn: Yes to the offer, the folder in
// the browser, No to "File Exists". Titles keeps them in the order they came.
struct TUpdateAnswers
{
    std::string Folder;
    std::vector<std::string> Titles;

    void Answer(QWidget *w)
    {
        Titles.push_back(w->windowTitle().toStdString());
        auto *box = qobject_cast<QMessageBox *>(w);
        // The folder dialog registers again before choosing because File Exists may follow, and
        // Update Available registers again before Yes because the folder dialog follows it.
        if (qobject_cast<QFileDialog *>(w)) {
            WhenModal([this](QWidget *next) { Answer(next); });
            ChooseFile(w, Folder);
        } else if (box && Titles.back() == "Update Available") {
            WhenModal([this](QWidget *next) { Answer(next); });
            box->button(QMessageBox::Yes)->click();
        } else if (box && Titles.back() == "File Exists") {
            // No to File Exists leaves the existing file alone.
            box->button(QMessageBox::No)->click();
        } else {
            w->close();
        }
    }
};

std::vector<std::string> CheckAndAccept(TWebFileInfo &info, const std::string &folder)
{
    TUpdateAnswers answers{folder, {}};
    WhenModal([&answers](QWidget *w) { answers.Answer(w); });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    info.CheckForUpdate(nullptr);
    return answers.Titles;
}

} // namespace

TEST(VersionCheck, AnAcceptedUpdateIsDownloadedIntoTheChosenFolder)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string update(300000, 'u');
    const std::string download =
        "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(update.size()) + "\r\n\r\n" + update;
    // The server is made first with no scripts so that its address can go into the page's download
    // link; it is then given both scripts, the page first and the file second.
    TScriptedServer server({});
    server.SetScripts({TScript()
                           .ReadUntil("\r\n\r\n")
                           .Send(Page("9.0.0.0", "http://" + server.Address() + "/pub/new.tar.gz"))
                           .Close(),
                       TScript().ReadUntil("\r\n\r\n").Send(download).Close()});
    TWebFileInfo info("http://" + server.Address() + "/version.html");
    info.CurrentVersion = "1.0.0.1";

    EXPECT_EQ(CheckAndAccept(info, folder),
              (std::vector<std::string>{"Update Available", "Select the directory to store the update."}));
    EXPECT_EQ(ReadFile(folder + "/new.tar.gz"), update);
    // The second connection asked for the path from the page's link, not the constructor's.
    EXPECT_NE(server.Received(1).find("GET /pub/new.tar.gz HTTP/1.0\r\n"), std::string::npos);

    // Asked again with the file there: No to overwriting keeps it and fetches nothing.
    std::ofstream(folder + "/new.tar.gz") << "kept";
    EXPECT_EQ(CheckAndAccept(info, folder),
              (std::vector<std::string>{"Update Available", "Select the directory to store the update.",
                                        "File Exists"}));
    EXPECT_EQ(ReadFile(folder + "/new.tar.gz"), "kept");
    // Still two connections: the page was not fetched again, and declining the overwrite sent no
    // download request.
    EXPECT_EQ(server.ConnectionCount(), 2);
}
