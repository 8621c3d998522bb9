/*
 * Drives the program through the ways a session can end and checks what the settings file records
 * afterwards: a signal sent to a separate process, the session ending while a modal question is
 * open, an error escaping mid-batch, and a save that fails at exit. The first test runs the built
 * executable under QProcess against a scripted server whose document stalls. The others run the
 * window in-process through the GUI fixture. They answer modal boxes with WhenModal handlers that
 * are registered before the action that opens them. Each test reads back the saved settings text
 * and matches exact [Files] and [Status] lines.
 */
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include "GuiFixture.h"
#include "settings/Globals.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/ScriptedServer.h"
#include "util/AppException.h"
#include "util/Exception.h"

namespace {

// A document that stalls after its first bytes, so that the end of the session finds it running.
TScript StallingDocument()
{
    // Reads the request headers, then sends a header that announces 50000000 bytes but only 65536
    // of them, then pauses before closing, so the transfer is still running for a while after its
    // file appears.
    return TScript()
        .ReadUntil("\r\n\r\n")
        .Send("HTTP/1.0 200 OK\r\nContent-Length: 50000000\r\n\r\n" + std::string(65536, 'z'))
        .Pause(4000)
        .Close();
}

std::string TwoEntries(const std::string &base, const std::string &destination)
{
    // Both status lines are empty, so both entries count as not yet done; the destination is
    // pasted in as given, so callers pass it with its trailing slash.
    return "[Output]\nDestination Directory=" + destination + "\n[Files]\n0=" + base + "/big.iso\n1=" + base +
           "/next.iso\n[Status]\n0=\n1=\n"
           "[Batch]\nLearn Sizes Ahead=0\n";
}

} // namespace

TEST_F(GuiTest, TheSessionEndingBySignalAbortsTheRunningEntrySavesAndExits)
{
    // Both signals go through the same checks, and SCOPED_TRACE labels any failure with the signal
    // number.
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TScriptedServer server({StallingDocument()});
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string root = dir.path().toStdString() + "/";
        QDir().mkpath(dir.filePath(QStringLiteral("out")));
        // The test later reads back this same file, so the program is expected to use the one in
        // its working directory.
        WriteFile(root + "Brisklet.ini", TwoEntries("http://" + server.Address(), root + "out/"));

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no display, and HOME and XDG_CONFIG_HOME point into the
        // temporary directory, so the run does not touch the user's own configuration.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral(".config")));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        // No click is scripted, so the --begin-transfer argument is what must start the batch on
        // launch.
        program.start(QStringLiteral(BRISKLET_EXE), {QStringLiteral("--begin-transfer")});
        ASSERT_TRUE(program.waitForStarted(5000));
        // The document has begun once its file exists.
        const bool running =
            WaitFor([&] { return QFile::exists(dir.filePath(QStringLiteral("out/big.iso"))); });
        // The signal is sent only once the first entry is running; if it never started, the
        // process is still waited for and killed below.
        if (running)
            kill(static_cast<pid_t>(program.processId()), signal);
        // The assertions come after this clean-up because ASSERT_TRUE returns from the test and
        // would otherwise leave the child process running.
        const bool ended = program.waitForFinished(10000);
        if (!ended) {
            program.kill();
            program.waitForFinished(5000);
        }
        // On failure, the program's standard error is printed to show why the download never
        // began.
        ASSERT_TRUE(running) << program.readAllStandardError().toStdString();
        ASSERT_TRUE(ended);
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const std::string ini = ::ReadFile(root + "Brisklet.ini");
        EXPECT_NE(ini.find("[Files]\n0=http://" + server.Address() + "/big.iso\n1=http://"),
                  std::string::npos)
            << ini;
        // Only the entry that the signal interrupted is marked Aborted; the second keeps its empty
        // status.
        EXPECT_NE(ini.find("[Status]\n0=Aborted\n1=\n"), std::string::npos) << ini;
        // One connection means the second entry was never requested after the signal.
        EXPECT_EQ(server.ConnectionCount(), 1) << "no entry starts after the signal";
    }
}

TEST_F(GuiTest, TheSessionEndingWhileAQuestionIsOpenSavesTheEntryPendingAndStartsNothing)
{
    TScriptedServer server({StallingDocument()});
    WriteSettings(TwoEntries("http://" + server.Address(), Path("")));
    WriteFile(Path("big.iso"), "the user's own");
    Open();
    QString asked;
    // Queued on a zero timer so that the click happens inside QApplication::exec, whose return
    // value the test then checks.
    QTimer::singleShot(0, Main.get(), [&] {
        // Registered before the click, so it meets the box raised by the existing local big.iso;
        // it ends the session instead of answering.
        WhenModal([&](QWidget *question) {
            asked = question->windowTitle();
            Main->EndSession();
        });
        Main->btnBeginTransfer->click();
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(asked, QStringLiteral("Local File Exists"));
    // Never answered, so asked again next time.
    EXPECT_NE(ReadFile("Brisklet.ini").find("[Status]\n0=\n1=\n"), std::string::npos);
    // The user's file is untouched and the server was never contacted, so nothing was overwritten
    // or downloaded.
    EXPECT_EQ(ReadFile("big.iso"), "the user's own");
    EXPECT_EQ(server.ConnectionCount(), 0);
}

TEST_F(GuiTest, AnEscapedErrorMidBatchSavesTheEntryFailedWhileTheWindowIsThere)
{
    TScriptedServer server({StallingDocument()});
    WriteSettings(TwoEntries("http://" + server.Address(), Path("")));
    Open();
    QTimer::singleShot(0, Main.get(), [this] {
        Main->btnBeginTransfer->click();
        ASSERT_TRUE(WaitFor(
            [this] { return Main->lblFileTransferred->text().startsWith(QStringLiteral("Transferring")); }));
        // Answers the box expected for the exception that escapes through CallGuarded.
        WhenModal([](QWidget *box) { ClickButton(box, QStringLiteral("OK")); });
        CallGuarded([] { throw Exception("unexpected"); });
    });
    EXPECT_EQ(QApplication::exec(), 0);
    // The window is still visible after exec returns, so the Failed! status was saved while the
    // window was there.
    EXPECT_TRUE(Main->isVisible());
    EXPECT_NE(ReadFile("Brisklet.ini").find("[Status]\n0=Failed!\n1=\n"), std::string::npos)
        << ReadFile("Brisklet.ini");
}

TEST_F(GuiTest, AFailedSaveAtExitIsShownWithTheWindowAndTriedAgain)
{
    // The settings file's folder does not exist yet, so the save fails until it is made.
    SettingsFileName = Path("later/Brisklet.ini");
    Open();
    // Adds an entry so that the saved file can be checked for it once the save finally succeeds.
    Main->Manager.AddEntry("http://example.org/kept.zip");
    std::vector<std::string> boxes;
    // Records each box's title, text and whether the window is still shown; only the second call
    // makes the folder, so the first Try Again fails once more and the second succeeds.
    auto answer = [&](QWidget *w, bool makeFolder) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_NE(box, nullptr);
        boxes.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString() + "|" +
                        (Main->isVisible() ? "window shown" : "window gone"));
        if (makeFolder)
            QDir().mkpath(QString::fromStdString(Path("later")));
        ClickButton(w, QStringLiteral("Try Again"));
    };
    // The outer handler registers the inner one before clicking, because its Try Again opens the
    // second box.
    WhenModal([&](QWidget *w) {
        WhenModal([&](QWidget *again) { answer(again, true); });
        answer(w, false);
    });
    Main->mnuExit->trigger();
    const std::string expected = "Brisklet|Unable to write to " + Path("later/Brisklet.ini") +
                                 ".\nThe download list and the settings have not been saved.|window shown";
    // Two identical boxes, both shown while the window is still visible.
    EXPECT_EQ(boxes, (std::vector<std::string>{expected, expected}));
    EXPECT_FALSE(Main->isVisible());
    EXPECT_NE(ReadFile("later/Brisklet.ini").find("0=http://example.org/kept.zip\n"), std::string::npos);
}

TEST_F(GuiTest, AFailedSaveAtExitMayBeLeftWithoutSaving)
{
    SettingsFileName = Path("missing/Brisklet.ini");
    Open();
    int boxes = 0;
    WhenModal([&boxes](QWidget *w) {
        ++boxes;
        ClickButton(w, QStringLiteral("Exit Without Saving"));
    });
    Main->mnuExit->trigger();
    EXPECT_FALSE(Main->isVisible());
    // Nothing more is asked when the window goes.
    Main.reset();
    EXPECT_EQ(boxes, 1);
    // The folder was never made, so no settings file exists.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("missing/Brisklet.ini"))));
}
