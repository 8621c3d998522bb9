// The desktop program as a Linux user expects it: a window that grows, the whole batch at a
// glance, URLs from everywhere, one program per settings file, the tray.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextDocumentFragment>

#include "GuiFixture.h"
#include "TextChecks.h"
#include "gui/EntryList.h"
#include "gui/Help.h"
#include "gui/SingleInstance.h"
#include "settings/Globals.h"
#include "settings/SettingsLock.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/ScriptedServer.h"
#include "util/Stringroutines.h"

namespace {

TScript Serve(const std::string &response)
{
    return TScript().ReadUntil("\r\n\r\n").Send(response).Close();
}

std::string Plain(const QLabel *label)
{
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText().toStdString();
}

std::string Letters(const std::vector<std::string> &urls)
{
    std::string letters;
    for (const std::string &url : urls)
        letters += url.back();
    return letters;
}

// The letters of the documents a server was asked for, in the order of its connections.
std::string Requested(const TScriptedServer &server)
{
    std::string letters;
    for (int i = 0; i < server.ConnectionCount(); ++i) {
        const std::string request = server.Received(i);
        letters += request.substr(0, request.find(" HTTP/")).back();
    }
    return letters;
}

QProcess *StartProgram(const QString &dir, const QStringList &arguments,
                       const QString &program = QStringLiteral(BRISKLET_EXE))
{
    auto *process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/.config"));
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(dir);
    process->start(program, arguments);
    return process;
}

// Ends a program by its id, at once when it does not end by itself.
void Stop(QProcess &program, int signal)
{
    if (program.state() != QProcess::NotRunning)
        kill(static_cast<pid_t>(program.processId()), signal);
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

} // namespace

// At its default size the window keeps the design's places; made larger, the list grows both ways
// and the URL box across, the buttons stay beside the list, the progress group at the bottom. A
// large bold font makes the window grow for the buttons' captions. Nothing is cut at either font.
TEST_F(GuiTest, TheWindowGrowsAndKeepsEveryTextWholeAtTheDesignAndALargeBoldFont)
{
    for (const TFontDesc &font : {MainWindowDesignFont(), LargeBoldFont()}) {
        SCOPED_TRACE(FontDescription(font));
        Open();
        AppFont = font;
        Main->FormPaint();
        QApplication::processEvents();
        QWidget *client = Main->centralWidget();
        EXPECT_EQ(CutTexts(Main.get()), std::vector<std::string>{});
        EXPECT_EQ(client->size(), client->minimumSize());
        if (font == MainWindowDesignFont())
            EXPECT_EQ(client->minimumSize(), QSize(632, 352));
        else
            EXPECT_GT(client->minimumSize().width(), 632) << "room for the captions";

        const QRect list = Main->lstbxFiles->geometry();
        const QRect edit = Main->edtAddURL->geometry();
        const QRect begin = Main->btnBeginTransfer->geometry();
        Main->resize(Main->size() + QSize(300, 200));
        QApplication::processEvents();
        EXPECT_EQ(Main->lstbxFiles->geometry(), list.adjusted(0, 0, 300, 200));
        EXPECT_EQ(Main->edtAddURL->geometry(), edit.adjusted(0, 0, 300, 0));
        EXPECT_EQ(Main->btnBeginTransfer->geometry(), begin.translated(300, 0));
        for (const QPushButton *button :
             {Main->btnBeginTransfer, Main->btnAbortTransfer, Main->btnAbortAllTransfers})
            EXPECT_EQ(button->x(), Main->gbxFiles->geometry().right() + 22);
        EXPECT_EQ(Main->gbxProgress->geometry().bottom(), client->height() - 3);
        EXPECT_EQ(CutTexts(Main.get()), std::vector<std::string>{});

        // The status window grows as well.
        Status->show();
        Status->resize(800, 600);
        QApplication::processEvents();
        EXPECT_EQ(Status->size(), QSize(800, 600));
        EXPECT_EQ(CutTexts(Status.get()), std::vector<std::string>{});
        Status->hide();
        // Never smaller than what holds everything.
        Main->resize(200, 100);
        QApplication::processEvents();
        EXPECT_GE(client->width(), client->minimumWidth());
        EXPECT_GE(client->height(), client->minimumHeight());
        Main.reset();
        Status.reset();
    }
}

// While a batch runs the third line of the progress group shows the whole batch, the title its
// percentage and the tray's tool tip the same figures; the sizes of the entries after the first
// are learned ahead (HEAD), the one no server names counted at the average of the others. After
// the batch the line says what became of it, the failures in red, and a user away from the window
// is told through the desktop's notifications.
TEST_F(GuiTest, TheWholeBatchAtAGlanceAndItsEndTold)
{
    const std::string half = std::string(3000, 'a');
    TScriptedServer slow({TScript()
                              .ReadUntil("\r\n\r\n")
                              .Send("HTTP/1.0 200 OK\r\nContent-Length: 6000\r\n\r\n" + half)
                              .Pause(1500)
                              .Send(half)
                              .Close()});
    TScriptedServer sized(
        {Serve("HTTP/1.0 200 OK\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'b'))});
    TScriptedServer unsized({Serve("HTTP/1.0 200 OK\r\n\r\nno length")});
    TScriptedServer missing({Serve("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nNot found")});
    LearnSizes = true;
    Open();
    AddEntries({{("http://" + slow.Address() + "/a").c_str(), ""},
                {("http://" + sized.Address() + "/b").c_str(), ""},
                {("http://" + unsized.Address() + "/c").c_str(), ""},
                {("http://" + missing.Address() + "/d").c_str(), ""}});
    std::vector<QString> notices;
    Main->OnNotify = [&notices](const QString &title, const QString &text) {
        notices.push_back(title + QLatin1Char('|') + text);
    };
    // Each new percentage: the line, the title and the tool tip as they stand then.
    std::vector<std::string> lines, titles, tips;
    QObject::connect(Main.get(), &QWidget::windowTitleChanged, Main.get(), [&](const QString &title) {
        lines.push_back(Plain(Main->lblBatchProgress));
        titles.push_back(title.toStdString());
        tips.push_back(Main->TrayIcon->toolTip().toStdString());
    });
    Main->hide();
    Main->btnBeginTransfer->click();
    ASSERT_TRUE(WaitFor([this] { return Main->btnBeginTransfer->isEnabled(); }, 15000));

    EXPECT_TRUE(sized.Received(0).starts_with("HEAD /b ")) << sized.Received(0);
    EXPECT_TRUE(unsized.Received(0).starts_with("HEAD /c ")) << unsized.Received(0);
    // Once the first half was in and every size asked for: 6000 + 2000, "c" and "d" at their
    // average of 4000, about 3 seconds at 2 kB/s.
    const std::regex during("0 of 4 files \u00b7 [3-6]\\.[0-9] of about 16\\.0 kB"
                            "( \u00b7 [0-9.]+ kB/s)? \u00b7 about [0-9]+ s left");
    const auto seen = std::find_if(lines.begin(), lines.end(), [&during](const std::string &line) {
        return std::regex_match(line, during);
    });
    ASSERT_NE(seen, lines.end()) << ::testing::PrintToString(lines);
    const size_t at = static_cast<size_t>(seen - lines.begin());
    EXPECT_TRUE(std::regex_match(titles[at], std::regex("[0-9]+% \u2013 Brisklet"))) << titles[at];
    EXPECT_TRUE(std::regex_search(tips[at], std::regex("\n0 of 4 files \u00b7 .* left$"))) << tips[at];

    EXPECT_EQ(Main->windowTitle(), QStringLiteral("Brisklet"));
    EXPECT_EQ(Plain(Main->lblBatchProgress), "3 transferred, 1 failed, 0 skipped");
    EXPECT_NE(Main->lblBatchProgress->text().indexOf(QStringLiteral("color:#d00000\">1 failed")), -1);
    EXPECT_EQ(Main->TrayIcon->toolTip().indexOf(QLatin1Char('\n')), -1);
    EXPECT_EQ(notices, (std::vector<QString>{
                           QStringLiteral("Brisklet|Batch finished: 3 transferred, 1 failed, 0 skipped")}));

    // The rows: the sizes, and why "d" failed.
    EXPECT_EQ(Main->Entries->index(0).data(TEntryListModel::SizeRole).toLongLong(), 6000);
    EXPECT_EQ(Main->Entries->index(1).data(TEntryListModel::SizeRole).toLongLong(), 2000);
    // An error page's length is no size of the entry.
    EXPECT_EQ(Main->Entries->index(3).data(TEntryListModel::SizeRole).toLongLong(), -1);
    EXPECT_EQ(Main->Entries->index(3).data(TEntryListModel::ReasonRole).toString(),
              QStringLiteral("404 Not Found"));
    const QString tip = Main->Entries->index(3).data(Qt::ToolTipRole).toString();
    EXPECT_NE(tip.indexOf(QStringLiteral("Failed: 404 Not Found")), -1) << tip.toStdString();
}

// With two transfers at once each running row shows its own position; Abort Transfer stops the
// selected one and the other goes on.
TEST_F(GuiTest, TwoRunningRowsShowTheirProgressAndAbortStopsTheSelectedOne)
{
    const std::string half = std::string(3000, 'a');
    const auto slowScript = [&half] {
        return TScript()
            .ReadUntil("\r\n\r\n")
            .Send("HTTP/1.0 200 OK\r\nContent-Length: 6000\r\n\r\n" + half)
            .Pause(800)
            .Send(half)
            .Close();
    };
    TScriptedServer first({slowScript()});
    TScriptedServer second({slowScript()});
    Open();
    const int saved = SimultaneousTransfers;
    SimultaneousTransfers = 2;
    AddEntries({{("http://" + first.Address() + "/a").c_str(), ""},
                {("http://" + second.Address() + "/b").c_str(), ""}});
    Main->btnBeginTransfer->click();
    const auto position = [this](int row) {
        return Main->Entries->index(row).data(TEntryListModel::BytesRole).toLongLong();
    };
    const bool both = WaitFor([&] { return position(0) == 3000 && position(1) == 3000; });
    if (both) {
        Main->lstbxFiles->selectionModel()->select(Main->Entries->index(1),
                                                   QItemSelectionModel::ClearAndSelect);
        Main->btnAbortTransfer->click();
    }
    const bool ended = WaitFor([this] { return Main->btnBeginTransfer->isEnabled(); }, 15000);
    SimultaneousTransfers = saved;
    ASSERT_TRUE(both) << position(0) << " " << position(1);
    ASSERT_TRUE(ended);
    EXPECT_EQ(Main->Manager.StatusList()[0].size(), 8u) << Main->Manager.StatusList()[0];
    EXPECT_EQ(Main->Manager.StatusList()[1], "Aborted");
    EXPECT_EQ(ReadFile("a"), half + half);
    EXPECT_EQ(position(0), -1);
}

// Ctrl+Up and Ctrl+Down, and the list's menu, move the selected rows; the selection goes with them
// and the batch takes the list in its new order.
TEST_F(GuiTest, MovedRowsChangeTheOrderOfTransfers)
{
    TScriptedServer server({Serve("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    Open();
    const std::string base = "http://" + server.Address() + "/";
    AddEntries({{(base + "a").c_str(), ""}, {(base + "b").c_str(), ""}, {(base + "c").c_str(), ""}});
    QItemSelectionModel *selection = Main->lstbxFiles->selectionModel();
    selection->select(Main->Entries->index(2), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(Main->lstbxFiles, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(Main->lstbxFiles, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(Letters(Main->Manager.URLList()), "cab");
    EXPECT_EQ(Main->SelectedRows(), std::vector<int>{0});
    selection->select(Main->Entries->index(1), QItemSelectionModel::ClearAndSelect);
    Main->pmnuMoveDown->trigger();
    EXPECT_EQ(Letters(Main->Manager.URLList()), "cba");
    EXPECT_EQ(Main->SelectedRows(), std::vector<int>{2});
    EXPECT_EQ(Main->Entries->index(0).data(TEntryListModel::URLRole).toString().toStdString(), base + "c");
    // The new order is saved as the list's other changes are.
    EXPECT_TRUE(WaitFor([&] {
        return ReadFile("Brisklet.ini")
                   .find("[Files]\n0=" + base + "c\n1=" + base + "b\n2=" + base + "a\n") != std::string::npos;
    })) << ReadFile("Brisklet.ini");

    Main->btnBeginTransfer->click();
    ASSERT_TRUE(WaitFor([this] { return Main->btnBeginTransfer->isEnabled(); }));
    EXPECT_EQ(Requested(server), "cba");
}

// The list's menu opens a transferred entry's file, or its folder, with the desktop's program for
// it; a pending entry has none to open.
TEST_F(GuiTest, OpenFileAndOpenContainingFolder)
{
    TScriptedServer server({Serve("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello")});
    Open();
    AddEntries({{("http://" + server.Address() + "/done.txt").c_str(), ""}, {"http://h/pending", ""}});
    Main->btnBeginTransfer->click();
    ASSERT_TRUE(WaitFor([this] { return Main->Manager.StatusList()[0].size() == 8; }));

    TUrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "Open");
    for (int row : {1, 0}) {
        Main->lstbxFiles->setCurrentIndex(Main->Entries->index(row));
        const QRect cell = Main->lstbxFiles->visualRect(Main->Entries->index(row));
        QMetaObject::invokeMethod(Main->lstbxFiles, "customContextMenuRequested",
                                  Q_ARG(QPoint, cell.center()));
        EXPECT_EQ(Main->pmnuOpenFile->isEnabled(), row == 0);
        EXPECT_EQ(Main->pmnuOpenFolder->isEnabled(), row == 0);
        Main->pmnuFileList->hide();
    }
    Main->pmnuOpenFile->trigger();
    Main->pmnuOpenFolder->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(recorder.Opened,
              (QStringList{QUrl::fromLocalFile(QString::fromStdString(Path("done.txt"))).toString(),
                           QUrl::fromLocalFile(Dir.path()).toString()}));
}

// A text holding three URLs, dropped on the list, dropped on the URL box as links, or pasted into
// the list, adds all three; a text without one adds nothing.
TEST_F(GuiTest, DroppedAndPastedTextsAddEveryURLTheyHold)
{
    Open();
    MonitorClipboard = false;
    const QString text = QStringLiteral("Get http://h/one, ftp://h/two and\n(http://h/three).");
    auto drop = [](QWidget *target, QMimeData &mime) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    };
    const std::vector<std::string> three = {"http://h/one", "ftp://h/two", "http://h/three"};

    QMimeData onList;
    onList.setText(text);
    EXPECT_TRUE(drop(Main->lstbxFiles->viewport(), onList));
    EXPECT_EQ(Main->Manager.URLList(), three);

    QMimeData links;
    links.setUrls({QUrl(QStringLiteral("http://h/one")), QUrl(QStringLiteral("ftp://h/two")),
                   QUrl(QStringLiteral("http://h/three"))});
    EXPECT_TRUE(drop(Main->edtAddURL, links));
    EXPECT_TRUE(Main->edtAddURL->text().isEmpty()) << "the links are added, not typed into the box";
    EXPECT_EQ(Main->Manager.URLList().size(), 6u);

    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(Main->lstbxFiles, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(std::vector<std::string>(Main->Manager.URLList().begin() + 6, Main->Manager.URLList().end()),
              three);
    EXPECT_EQ(Main->Entries->rowCount(), 9);

    QMimeData none;
    none.setText(QStringLiteral("no address in here"));
    EXPECT_FALSE(drop(Main->lstbxFiles->viewport(), none));
    EXPECT_EQ(Main->Manager.URLList().size(), 9u);
}

// URLs from outside the window are added when valid; the others are named in a box.
TEST_F(GuiTest, URLsFromTheCommandLineAreCheckedLikeTypedOnes)
{
    Open();
    QString box;
    WhenModal([&box](QWidget *w) {
        box = w->property("text").toString();
        ClickButton(w, QStringLiteral("OK"));
    });
    Main->TakeURLs(
        {QStringLiteral("http://h/a"), QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://h/b")},
        false, false);
    EXPECT_EQ(Main->Manager.URLList(), (std::vector<std::string>{"http://h/a", "ftp://h/b"}));
    EXPECT_EQ(box.toStdString(),
              "These are not addresses Brisklet fetches (http://, https:// or ftp://) and were not "
              "added:\nfile:///etc/passwd");
}

// A second start of the program in the same directory hands its URLs to the first, which adds
// them, and ends at once; the first keeps running and saves them all. The terminal command is
// told that the file is in use.
TEST_F(GuiTest, ASecondStartHandsItsURLsToTheRunningProgram)
{
    const QString dir = Dir.path();
    // A settings file in the start directory is the desktop program's as well as the terminal's.
    WriteFile(Path("Brisklet.ini"), "");
    std::unique_ptr<QProcess> first(StartProgram(dir, {QStringLiteral("http://h/first")}));
    ASSERT_TRUE(first->waitForStarted(5000));
    const std::string firstPid = std::to_string(first->processId());
    // The first program listens once its socket is there.
    const QString socket = QDir::tempPath() + QLatin1Char('/') + InstanceName(Path("Brisklet.ini"));
    const bool listening = WaitFor([&] { return QFile::exists(socket); });
    std::unique_ptr<QProcess> second;
    bool secondEnded = false;
    if (listening) {
        second.reset(StartProgram(dir, {QStringLiteral("http://h/second"), QStringLiteral("ftp://h/third")}));
        secondEnded = second->waitForFinished(10000);
    }
    std::unique_ptr<QProcess> batch;
    if (listening) {
        batch.reset(
            StartProgram(dir, {QStringLiteral("http://h/batch")}, QStringLiteral(BRISKLET_BATCH_EXE)));
        batch->waitForFinished(10000);
    }
    // The first has added the URLs from the event loop; the signal then ends it.
    RunEventLoopFor(300);
    Stop(*first, SIGTERM);
    if (second)
        Stop(*second, SIGKILL);
    if (batch)
        Stop(*batch, SIGKILL);
    ASSERT_TRUE(listening) << first->readAllStandardError().toStdString();
    ASSERT_TRUE(secondEnded);
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(batch->exitCode(), 2);
    EXPECT_EQ(batch->readAllStandardError().toStdString(),
              "brisklet-batch: Brisklet.ini is in use by another Brisklet (pid " + firstPid + ")\n");
    const std::string ini = ReadFile("Brisklet.ini");
    EXPECT_NE(ini.find("[Files]\n0=http://h/first\n1=http://h/second\n2=ftp://h/third\n"), std::string::npos)
        << ini;
    EXPECT_FALSE(QFile::exists(socket)) << "the socket goes with the program";
}

// Minimising into the tray takes the status log and the help with the main window, and the tray
// brings back what was shown; the help opens centred on the main window.
TEST_F(GuiTest, MinimiseToTheTrayHidesEveryWindowAndRestoresThem)
{
    std::ofstream(Path("help.html")) << "<html><body><a name=\"1000\"></a>Help</body></html>";
    Open();
    SetApplicationHelpFile(QString::fromStdString(Path("help.html")));
    if (HelpViewer())
        HelpViewer()->close();
    Main->move(40, 60);
    ShowHelpContext(1000);
    THelpWindow *help = HelpViewer();
    ASSERT_NE(help, nullptr);
    // Centred as far as the window frames known before the help is shown allow.
    EXPECT_LE((help->frameGeometry().center() - Main->frameGeometry().center()).manhattanLength(), 8)
        << help->frameGeometry().center().x() << "," << help->frameGeometry().center().y();
    Status->show();

    Main->TrayAvailable = true;
    Main->MinimizeToTray();
    EXPECT_FALSE(Main->isVisible());
    EXPECT_FALSE(Status->isVisible());
    EXPECT_FALSE(help->isVisible());
    EXPECT_TRUE(Main->TrayIcon->isVisible());
    Main->TrayIconClick();
    EXPECT_TRUE(Main->isVisible());
    EXPECT_TRUE(Status->isVisible());
    EXPECT_TRUE(help->isVisible());

    // A window that was not shown stays so.
    Status->hide();
    Main->MinimizeToTray();
    Main->TrayIconClick();
    EXPECT_FALSE(Status->isVisible());
    help->close();
}

// While the terminal command holds the settings file (it never listens for URLs), a desktop start
// there says that the file is in use and does not run beside it.
TEST_F(GuiTest, ADesktopStartBesideATerminalRunIsToldTheFileIsInUse)
{
    TSettingsLock held(Path("Brisklet.ini"));
    ASSERT_TRUE(held.Acquire());
    std::unique_ptr<QProcess> start(
        StartProgram(Dir.path(), {QStringLiteral("--settings"), QStringLiteral("Brisklet.ini"),
                                  QStringLiteral("http://h/a")}));
    ASSERT_TRUE(start->waitForStarted(5000));
    QByteArray err;
    const bool told = WaitFor([&] {
        err += start->readAllStandardError();
        return err.contains("in use");
    });
    // The message also waits in a box, which nobody here answers.
    Stop(*start, SIGKILL);
    ASSERT_TRUE(told) << err.toStdString();
    EXPECT_NE(err.toStdString().find("brisklet: Brisklet.ini is in use by another Brisklet (pid " +
                                     std::to_string(getpid()) + ")."),
              std::string::npos)
        << err.toStdString();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("Brisklet.ini"))));
}
