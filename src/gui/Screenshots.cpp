#include "gui/Screenshots.h"

#include <functional>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "gui/AboutBox.h"
#include "gui/Configuration.h"
#include "gui/EntryList.h"
#include "gui/FileExists.h"
#include "gui/GetAuthorization.h"
#include "gui/MainWindow.h"
#include "gui/StatusWindow.h"
#include "settings/Globals.h"
#include "statuslog/Status.h"

namespace {

void Save(QWidget *widget, const QString &dir, const QString &name)
{
    widget->grab().save(
        QDir(dir).filePath(name.endsWith(QLatin1String(".png")) ? name : name + QStringLiteral(".png")),
        "PNG");
}

void Show(QWidget *dialog, const QString &dir, const QString &name)
{
    dialog->show();
    QApplication::processEvents();
    Save(dialog, dir, name);
    delete dialog;
}

// The dialogs the program opens, in AppFont; suffix tells the files of one font from another's.
void SaveDialogs(TfrmMain &mainWindow, const QString &dir, const QString &suffix)
{
    Show(new TfrmConfiguration(&mainWindow, {}), dir, QStringLiteral("configuration") + suffix);
    auto *question = new TfrmFileExistsFTP(&mainWindow, AppFont);
    question->SetPath(DestinationDirectory +
                      "netboot/debian-installer/amd64/netboot-with-a-long-name.tar.gz");
    Show(question, dir, QStringLiteral("file-exists") + suffix);
    Show(new TfrmGetAuthorization(&mainWindow, AppFont), dir, QStringLiteral("authorization") + suffix);
    Show(new TfrmConfigureEMail(&mainWindow), dir, QStringLiteral("email-settings") + suffix);
    Show(new TfrmAboutBox(&mainWindow, AppFont), dir, QStringLiteral("about") + suffix);
}

// Runs the event loop until ready() holds, at most timeoutMs.
void WaitUntil(const std::function<bool()> &ready, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready() && clock.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

void SaveMainWindow(TfrmMain &mainWindow, const QString &dir)
{
    // A batch started for the pictures is shown once its whole line has a time left.
    if (mainWindow.Manager.BatchRunning()) {
        WaitUntil(
            [&mainWindow] { return mainWindow.lblBatchProgress->text().contains(QLatin1String("left")); },
            10000);
    } else {
        // No batch: a transfer as the manager reports one, 12 seconds in.
        TEntryStartedEvent started;
        started.Index = 1;
        started.RemoteName = "archive.tar.gz";
        started.Size = 4567890;
        mainWindow.EntryStarted(started);
        mainWindow.EntryProgress({1, 1234567, 4567890, 102880.0, 12.0 / 86400});
    }
    mainWindow.lstbxFiles->setCurrentIndex(mainWindow.Entries->index(0));
    QApplication::processEvents();
    Save(&mainWindow, dir, QStringLiteral("main"));
}

} // namespace

void TakeScreenshots(TfrmMain &mainWindow, const QString &dir)
{
    QDir().mkpath(dir);
    QTimer::singleShot(500, &mainWindow, [&mainWindow, dir] {
        SaveMainWindow(mainWindow, dir);

        if (frmStatus) {
            // Without a batch the log has lines of its own.
            if (frmStatus->Memo1->document()->isEmpty()) {
                frmStatus->Memo1->appendPlainText(QStringLiteral("Retrieving HTTP Document..."));
                frmStatus->Memo1->appendPlainText(QStringLiteral("HTTP State Change - DNS Lookup"));
                frmStatus->Memo1->appendPlainText(QStringLiteral("HTTP State Change - Waiting For Header"));
                frmStatus->Memo1->appendPlainText(QStringLiteral("HTTP Document finished."));
            }
            frmStatus->show();
            QApplication::processEvents();
            Save(frmStatus, dir, QStringLiteral("status"));
            frmStatus->hide();
        }

        SaveDialogs(mainWindow, dir, QString());
        // The same windows as someone who needs large print sets the program up.
        const TFontDesc saved = AppFont;
        AppFont.Name = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
        AppFont.SetSize(15);
        AppFont.Style = TFontDesc::fsBold;
        mainWindow.FormPaint();
        QApplication::processEvents();
        Save(&mainWindow, dir, QStringLiteral("main-large"));
        SaveDialogs(mainWindow, dir, QStringLiteral("-large"));
        AppFont = saved;
        mainWindow.FormPaint();

        // A larger window: the list and the URL box take the room.
        mainWindow.resize(mainWindow.size() + QSize(260, 120));
        QApplication::processEvents();
        Save(&mainWindow, dir, QStringLiteral("main-wide"));
        // The batch's end: what became of it, the failures in red.
        if (mainWindow.Manager.BatchRunning()) {
            WaitUntil([&mainWindow] { return mainWindow.btnBeginTransfer->isEnabled(); }, 30000);
            QApplication::processEvents();
            Save(&mainWindow, dir, QStringLiteral("main-finished"));
        }
        QCoreApplication::exit(0);
    });
}
