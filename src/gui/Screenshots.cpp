#include "gui/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTimer>

#include "gui/Configuration.h"
#include "gui/EntryList.h"
#include "gui/MainWindow.h"
#include "gui/StatusWindow.h"
#include "statuslog/Status.h"

namespace {

void Save(QWidget *widget, const QString &dir, const char *name)
{
    widget->grab().save(QDir(dir).filePath(QString::fromUtf8(name)), "PNG");
}

} // namespace

void TakeScreenshots(TfrmMain &mainWindow, const QString &dir)
{
    QDir().mkpath(dir);
    QTimer::singleShot(500, &mainWindow, [&mainWindow, dir] {
        mainWindow.lstbxFiles->setCurrentIndex(mainWindow.Entries->index(1));
        // A transfer as the manager reports one, 12 seconds in.
        TEntryStartedEvent started;
        started.Index = 1;
        started.RemoteName = "archive.tar.gz";
        started.Size = 4567890;
        mainWindow.EntryStarted(started);
        mainWindow.EntryProgress({1, 1234567, 4567890, 102880.0, 12.0 / 86400});
        QApplication::processEvents();
        Save(&mainWindow, dir, "main.png");

        if (frmStatus) {
            frmStatus->Memo1->appendPlainText(QStringLiteral("Retrieving HTTP Document..."));
            frmStatus->Memo1->appendPlainText(QStringLiteral("HTTP State Change - httpDnsLookup"));
            frmStatus->Memo1->appendPlainText(QStringLiteral("HTTP State Change - httpWaitingHeader"));
            frmStatus->Memo1->appendPlainText(QStringLiteral("HTTP Document finished."));
            frmStatus->show();
            QApplication::processEvents();
            Save(frmStatus, dir, "status.png");
        }

        auto *dialog = new TfrmConfiguration(&mainWindow, {});
        dialog->show();
        QApplication::processEvents();
        Save(dialog, dir, "configuration.png");
        delete dialog;
        QCoreApplication::exit(0);
    });
}
