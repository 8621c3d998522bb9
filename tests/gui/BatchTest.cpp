/*
 * Drives the main window through whole batches against a scripted local HTTP server. The tests
 * check the nine transfer controls while running and idle, the Local File Exists and Authorization
 * Needed prompts answered through their buttons, a retry wait after a 503, and a bad stored proxy
 * port reported while a download goes on. Serve builds a script that reads one request, replies
 * and closes. Each test queues scripts, opens the window, adds an entry and clicks Begin Transfer.
 * Begin becoming enabled again marks the end of the batch. WhenModal is registered before the
 * action that raises a dialog.
 */
#include <fstream>
#include <regex>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>

#include "GuiFixture.h"
#include "gui/EntryList.h"
#include "support/EventLoop.h"
#include "support/ScriptedServer.h"
#include "support/StepClock.h"

namespace {

// Reads up to the blank line that ends the request headers, so one script serves exactly one
// request.
TScript Serve(const std::string &response)
{
    return TScript().ReadUntil("\r\n\r\n").Send(response).Close();
}

// Content-Length 5 matches the five body bytes of hello.
const std::string Hello = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// The nine transfer controls, Begin first in each group of three: whether each is enabled.
std::vector<bool> TransferControls(const TfrmMain &m)
{
    // The order is Begin, Abort and Abort All, each as button, menu item and tray item; RunningSet
    // and IdleSet follow it.
    return {m.btnBeginTransfer->isEnabled(),         m.mnuBeginTransfer->isEnabled(),
            m.pmnuTrayBeginTransfer->isEnabled(),    m.btnAbortTransfer->isEnabled(),
            m.mnuAbortTransfer->isEnabled(),         m.pmnuTrayAbortTransfer->isEnabled(),
            m.btnAbortAllTransfers->isEnabled(),     m.mnuAbortAllTransfers->isEnabled(),
            m.pmnuTrayAbortAllTransfers->isEnabled()};
}

// While running, only the six abort controls are enabled; the idle set is the exact reverse.
const std::vector<bool> RunningSet = {false, false, false, true, true, true, true, true, true};
const std::vector<bool> IdleSet = {true, true, true, false, false, false, false, false, false};

bool IsElapsedTime(const std::string &status)
{
    // Matches a status of the form hh:mm:ss with two digits each, which a finished entry shows
    // instead of a word such as Skipped.
    return std::regex_match(status, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"));
}

} // namespace

TEST_F(GuiTest, BeginTransferRunsTheBatchAndSwitchesTheControls)
{
    TScriptedServer server({Serve(Hello)});
    Open();
    Main->Manager.AddEntry("http://" + server.Address() + "/file.txt");

    Main->btnBeginTransfer->click();
    // Checked right after the click, before the transfer can finish.
    EXPECT_EQ(TransferControls(*Main), RunningSet);
    ASSERT_TRUE(WaitFor([this] { return Main->btnBeginTransfer->isEnabled(); }));
    EXPECT_EQ(TransferControls(*Main), IdleSet);
    EXPECT_EQ(ReadFile("file.txt"), "hello");
    EXPECT_TRUE(IsElapsedTime(Main->Manager.StatusList()[0])) << Main->Manager.StatusList()[0];
    EXPECT_EQ(Main->lblFileTransferred->text(), QStringLiteral("file.txt finished."));
    EXPECT_EQ(Main->TrayIcon->toolTip(), QStringLiteral("file.txt finished."));
    // The log gathered the transfer's lines while its window was hidden.
    EXPECT_NE(Status->Memo1->toPlainText().indexOf(QStringLiteral("HTTP Document finished.")), -1);
}

TEST_F(GuiTest, LocalFileExistsIsAnsweredThroughItsButtons)
{
    struct TCase
    {
        const char *Button;
        bool Fetched;
        const char *Label;
    };
    // The server answers a resume's range with the whole document, which then replaces the file.
    for (const TCase &c :
         {TCase{"Skip", false, "file.txt skipped."}, TCase{"Replace", true, "file.txt finished."},
          TCase{"Resume", true, "file.txt finished."}}) {
        SCOPED_TRACE(c.Button);
        TScriptedServer server({Serve(Hello)});
        Open();
        // The target already exists before the batch starts, which is what raises the prompt.
        std::ofstream(Path("file.txt")) << "old";
        Main->Manager.AddEntry("http://" + server.Address() + "/file.txt");
        QString title, text;
        // Registered before the click so that this case's button answers the prompt the batch
        // raises; the title and label are captured for the checks below.
        WhenModal([&](QWidget *w) {
            title = w->windowTitle();
            text = w->findChild<QLabel *>(QStringLiteral("lblFile"))->text();
            ClickButton(w, QString::fromUtf8(c.Button));
        });
        Main->btnBeginTransfer->click();
        ASSERT_TRUE(WaitFor([this] { return Main->btnBeginTransfer->isEnabled(); }));
        EXPECT_EQ(title, QStringLiteral("Local File Exists"));
        EXPECT_EQ(text.toStdString(), Path("file.txt") + " already exists.");
        EXPECT_EQ(ReadFile("file.txt"), c.Fetched ? "hello" : "old");
        EXPECT_EQ(Main->Manager.StatusList()[0] == "Skipped", !c.Fetched);
        EXPECT_EQ(Main->lblFileTransferred->text().toStdString(), c.Label);
        // Destroying both windows and removing Brisklet.ini gives the next case the state of a
        // first start.
        Status.reset();
        Main.reset();
        std::remove(Path("Brisklet.ini").c_str());
    }
}

TEST_F(GuiTest, AuthorizationNeededAsksAndRequestsAgain)
{
    // The first reply demands Basic authentication and the second serves the file, so Received(1)
    // is the repeated request.
    TScriptedServer server(
        {Serve("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"files\"\r\n\r\n"),
         Serve(Hello)});
    Open();
    Main->Manager.AddEntry("http://" + server.Address() + "/secret.txt");
    bool masked = false;
    WhenModal([&](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Authorization Needed"));
        auto *password = w->findChild<QLineEdit *>(QStringLiteral("edtPassword"));
        masked = password->echoMode() == QLineEdit::Password;
        w->findChild<QLineEdit *>(QStringLiteral("edtUsername"))->setText(QStringLiteral("user"));
        password->setText(QStringLiteral("pw"));
        ClickButton(w, QStringLiteral("OK"));
    });
    Main->btnBeginTransfer->click();
    ASSERT_TRUE(WaitFor([this] { return Main->btnBeginTransfer->isEnabled(); }));
    EXPECT_TRUE(masked);
    // The repeated request must carry the Basic header built from the user and password typed into
    // the dialog.
    EXPECT_NE(server.Received(1).find("Authorization: Basic dXNlcjpwdw==\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile("secret.txt"), "hello");
    EXPECT_TRUE(IsElapsedTime(Main->Manager.StatusList()[0]));
    EXPECT_NE(Status->Memo1->toPlainText().indexOf(QStringLiteral("  User provided Authorization.")), -1);
}

TEST_F(GuiTest, FileExistsPromptsMapTheirButtonsToAnswers)
{
    Open();
    struct TCase
    {
        bool Ftp;
        const char *Button; // nullptr: the close box
        TFileExistsAnswer Answer;
    };
    // Every button of both the HTTP and the FTP prompt; closing the box gives fxSkip, as Skip
    // does.
    const TCase cases[] = {{false, "Skip", fxSkip},       {false, "Replace", fxReplace},
                           {false, "Resume", fxResume},   {false, "Keep Both", fxRename},
                           {false, nullptr, fxSkip},      {true, "Skip", fxSkip},
                           {true, "Replace", fxReplace},  {true, "Resume", fxResume},
                           {true, "Keep Both", fxRename}, {true, nullptr, fxSkip}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Ftp ? "ftp " : "http ") + (c.Button ? c.Button : "close box"));
        QSize size;
        WhenModal([&c, &size](QWidget *w) {
            size = w->size();
            if (c.Button)
                ClickButton(w, QString::fromUtf8(c.Button));
            else
                w->close();
        });
        // ShowFileExists returns the answer directly, so no transfer is needed for this test.
        EXPECT_EQ(Main->ShowFileExists("/tmp/x", c.Ftp), c.Answer);
        EXPECT_EQ(size, QSize(299, 114));
    }
    // Both prompts' four buttons side by side.
    const auto resumes = Main->findChildren<QPushButton *>(QStringLiteral("btnResume"));
    // One btnResume per prompt, HTTP and FTP, both found as children of the main window.
    ASSERT_EQ(resumes.size(), 2);
    for (const QPushButton *resume : resumes) {
        EXPECT_EQ(resume->geometry(), QRect(152, 68, 68, 22));
        EXPECT_EQ(resume->text(), QStringLiteral("Res&ume"));
    }
}

// An entry waiting to be tried again says so in its row and in the labels, and stays pending.
TEST_F(GuiTest, WaitingEntryShowsInItsRowAndTheLabels)
{
    // The retry wait is ended below by advancing clock.Now by hand.
    TStepClock clock;
    TScriptedServer server(
        {Serve("HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"), Serve(Hello)});
    Open();
    Main->Manager.AddEntry("http://" + server.Address() + "/file.txt");
    Main->btnBeginTransfer->click();
    const QModelIndex row = Main->Entries->index(0);
    ASSERT_TRUE(WaitFor([&] {
        return row.data(TEntryListModel::StatusRole).toString() == QStringLiteral("Waiting to retry");
    }));
    // The manager's status stays empty while the entry waits, because the entry is still pending.
    EXPECT_EQ(Main->Manager.StatusList()[0], "");
    EXPECT_EQ(Main->lblFileTransferred->text(), QStringLiteral("Retrying file.txt in 1 s (1 of 3)"));
    EXPECT_EQ(Main->lblBytesTransferred->text(), QStringLiteral("503 Service Unavailable"));
    // 1000 ms matches the "1 s" in the label; after the wait, the second script serves the file.
    clock.Now += 1000;
    ASSERT_TRUE(WaitFor([this] { return Main->btnBeginTransfer->isEnabled(); }));
    EXPECT_EQ(ReadFile("file.txt"), "hello");
    EXPECT_TRUE(IsElapsedTime(row.data(TEntryListModel::StatusRole).toString().toStdString()));
}

// A proxy port edited by hand into the settings file is reported when the version check needs it;
// the program and the download in progress go on (nothing is fetched from the version page).
TEST_F(GuiTest, ABadStoredProxyPortIsReportedAndTheBatchGoesOn)
{
    // The 9-byte body arrives as "part" and "-rest" 800 ms apart, which keeps the batch running
    // when the version check is triggered.
    TScriptedServer server({TScript()
                                .ReadUntil("\r\n\r\n")
                                .Send("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\npart")
                                .Pause(800)
                                .Send("-rest")
                                .Close()});
    // Written before Open so that the window starts with the bad port in its settings.
    WriteSettings("[Proxy]\nPort=80abc\n");
    Open();
    Main->Manager.AddEntry("http://" + server.Address() + "/slow.bin");
    Main->btnBeginTransfer->click();
    // Waiting for "Transferring" makes sure the download is under way before the menu item fires.
    ASSERT_TRUE(WaitFor(
        [this] { return Main->lblFileTransferred->text().startsWith(QStringLiteral("Transferring")); }));

    QString box;
    WhenModal([&box](QWidget *w) {
        box = w->windowTitle() + QStringLiteral("|") + w->property("text").toString();
        ClickButton(w, QStringLiteral("OK"));
    });
    Main->mnuCheckForNewVersion->trigger();
    EXPECT_EQ(box.toStdString(),
              "Error|The proxy port \"80abc\" is not a number from 1 to 65535. Leave it empty for port 80.");
    EXPECT_TRUE(Main->isVisible());
    EXPECT_FALSE(Main->btnBeginTransfer->isEnabled()) << "the batch still runs";
    ASSERT_TRUE(WaitFor([this] { return Main->btnBeginTransfer->isEnabled(); }));
    EXPECT_TRUE(IsElapsedTime(Main->Manager.StatusList()[0])) << Main->Manager.StatusList()[0];
    EXPECT_EQ(ReadFile("slow.bin"), "part-rest");
}
