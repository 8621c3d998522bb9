#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>

#include "GuiFixture.h"
#include "support/EventLoop.h"
#include "support/ScriptedServer.h"
#include "util/AppException.h"
#include "util/Exception.h"

namespace {

class TThrowingObject : public QObject
{
public:
    bool event(QEvent *) override { throw Exception("boom"); }
};

} // namespace

TEST(Application, AnExceptionFromAnEventHandlerGoesToTheInstalledHandler)
{
    std::string caught;
    SetAppExceptionHandler([&caught](std::exception_ptr error) { caught = ExceptionText(error); });
    TThrowingObject object;
    QEvent event(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&object, &event));
    EXPECT_EQ(caught, "boom");
    SetAppExceptionHandler({});
}

TEST_F(GuiTest, MinimizedStartShowsOnlyTheTrayIcon)
{
    Main = std::make_unique<TfrmMain>(Log);
    Status = std::make_unique<TfrmStatus>(Log);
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
        question = w->windowTitle() + QStringLiteral("|") + w->property("text").toString();
        ClickButton(w, QStringLiteral("No"));
    });
    Main->close();
    EXPECT_EQ(question.toStdString(), "Confirm Exit|Currently transfering " + Path("slow.bin") +
                                          ".\nDo you want to cancel the transfer?");
    EXPECT_TRUE(Main->isVisible());
    EXPECT_FALSE(Main->btnBeginTransfer->isEnabled());

    WhenModal([](QWidget *w) { ClickButton(w, QStringLiteral("Yes")); });
    Main->close();
    EXPECT_FALSE(Main->isVisible());
    EXPECT_EQ(Main->Manager.StatusList()[0], "Aborted");
    EXPECT_NE(std::find(Log.Lines().begin(), Log.Lines().end(), "User Aborted All Transfers"),
              Log.Lines().end());
}
