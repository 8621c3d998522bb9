/*
 * Checks how the application object handles exceptions and captions, and how the main window
 * starts, closes and goes to the tray. A close request while a transfer runs asks for
 * confirmation, answered through WhenModal. A scripted server keeps one transfer open long enough
 * for that question. The last case runs the real event loop and checks that closing several
 * dialogs and the status window while the main window is in the tray does not end it. Only the
 * explicit exit does.
 */
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include "GuiFixture.h"
#include "gui/Application.h"
#include "settings/Globals.h"
#include "support/EventLoop.h"
#include "support/ScriptedServer.h"
#include "util/AppException.h"
#include "util/Exception.h"

namespace {

class TThrowingObject : public QObject
{
public:
    // Every event throws, so any delivery to this object goes through the application's exception
    // path.
    bool event(QEvent *) override { throw Exception("boom"); }
};

} // namespace

TEST(Application, AnExceptionFromAnEventHandlerGoesToTheInstalledHandler)
{
    std::string caught;
    SetAppExceptionHandler([&caught](std::exception_ptr error) { caught = ExceptionText(error); });
    TThrowingObject object;
    QEvent event(QEvent::User);
    // The test expects sendEvent to return false: the handler got the exception and the event
    // counts as not handled.
    EXPECT_FALSE(QCoreApplication::sendEvent(&object, &event));
    EXPECT_EQ(caught, "boom");
    // An empty handler is put back, so the lambda, whose captured string dies with this test, is
    // never called later.
    SetAppExceptionHandler({});
}

TEST(Application, CaptionsGetNothingAppended)
{
    // The window system appends the application's display name to every caption once one is set
    // ("Configure E-Mail Settings — Brisklet"); unset, the display name follows the name.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("probe"));
    const QString shown = QGuiApplication::applicationDisplayName();
    // The name is restored before the check, so the probe name never leaks into later tests.
    QCoreApplication::setApplicationName(name);
    EXPECT_EQ(shown, QStringLiteral("probe"));
}

TEST_F(GuiTest, MinimizedStartShowsOnlyTheTrayIcon)
{
    // The windows are built directly instead of through Open, which would show the main window.
    Main = std::make_unique<TfrmMain>(Log);
    Status = std::make_unique<TfrmStatus>(Log);
    // Set by hand, so the test does not depend on the desktop having a tray.
    Main->TrayAvailable = true;
    Main->StartMinimized();
    EXPECT_FALSE(Main->isVisible());
    EXPECT_FALSE(Status->isVisible());
    EXPECT_TRUE(Main->TrayIcon->isVisible());
    EXPECT_EQ(Main->TrayIcon->toolTip(), QStringLiteral("Brisklet"));
}

TEST_F(GuiTest, ClosingWhileIdleAsksNothingAndSaves)
{
    Open();
    Main->Manager.AddEntry("http://example.org/saved-at-exit");
    Main->mnuExit->trigger();
    EXPECT_FALSE(Main->isVisible());
    Main.reset();
    EXPECT_NE(ReadFile("Brisklet.ini").find("0=http://example.org/saved-at-exit"), std::string::npos);
}

TEST_F(GuiTest, ClosingDuringATransferAsksFirst)
{
    // The server sends the headers and 4 of the 100 bytes, then waits 1.5 s. The transfer is
    // therefore still running when the window is closed.
    TScriptedServer server({TScript()
                                .ReadUntil("\r\n\r\n")
                                .Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart")
                                .Pause(1500)
                                .Close()});
    Open();
    Main->Manager.AddEntry("http://" + server.Address() + "/slow.bin");
    Main->btnBeginTransfer->click();
    ASSERT_TRUE(WaitFor(
        [this] { return Main->lblFileTransferred->text().startsWith(QStringLiteral("Transferring")); }));

    QString question;
    WhenModal([&question](QWidget *w) {
        // Title and text are joined with "|", so a single comparison checks both.
        question = w->windowTitle() + QStringLiteral("|") + w->property("text").toString();
        ClickButton(w, QStringLiteral("No"));
    });
    Main->close();
    EXPECT_EQ(question.toStdString(), "Confirm Exit|Currently transfering " + Path("slow.bin") +
                                          ".\nDo you want to cancel the transfer?");
    EXPECT_TRUE(Main->isVisible());
    // No keeps the window open and the transfer running, so Begin Transfer stays disabled.
    EXPECT_FALSE(Main->btnBeginTransfer->isEnabled());

    // Yes ends the transfer: the entry's status becomes Aborted, and the log records the abort of
    // all transfers.
    WhenModal([](QWidget *w) { ClickButton(w, QStringLiteral("Yes")); });
    Main->close();
    EXPECT_FALSE(Main->isVisible());
    EXPECT_EQ(Main->Manager.StatusList()[0], "Aborted");
    EXPECT_NE(std::find(Log.Lines().begin(), Log.Lines().end(), "User Aborted All Transfers"),
              Log.Lines().end());
}

TEST_F(GuiTest, ClosingDialogsWhileTheWindowIsInTheTrayDoesNotEndTheProgram)
{
    Open();
    Main->TrayAvailable = true;
    Main->MinimizeToTray();
    Status->show();
    // With no e-mail name, the test expects Email Log to ask a question first. Yes then opens the
    // settings, which are cancelled.
    EMailName.clear();
    bool stillRunning = false;
    // Run from inside exec, so the windows close under a running event loop, where quitting on the
    // last closed window would show.
    QTimer::singleShot(0, Main.get(), [&] {
        // The e-mail settings, opened from the status window and cancelled.
        WhenModal([](QWidget *confirm) {
            // The inner answer is armed before Yes is clicked, because Yes opens the settings
            // dialog in its own loop.
            WhenModal([](QWidget *settings) {
                EXPECT_EQ(settings->windowTitle(), QStringLiteral("Configure E-Mail Settings"));
                ClickButton(settings, QStringLiteral("Cancel"));
            });
            ClickButton(confirm, QStringLiteral("Yes"));
        });
        Status->mnuEmailLog->trigger();
        WhenModal([](QWidget *about) { ClickButton(about, QStringLiteral("OK")); });
        Main->mnuAbout->trigger();
        // A box with no window under it, as the program shows one when it cannot start.
        WhenModal([](QWidget *box) { ClickButton(box, QStringLiteral("OK")); });
        ShowStandardErrorBox("parentless");
        Status->close();
        // The loop must still be running 200 ms later. Exit code 7 tells this exit apart from any
        // other.
        QTimer::singleShot(200, Main.get(), [&] {
            stillRunning = true;
            QCoreApplication::exit(7);
        });
    });
    EXPECT_EQ(QApplication::exec(), 7);
    EXPECT_TRUE(stillRunning);
}
