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
        mainWindow.SetFileTransferredLabel("Transferring archive.tar.gz");
        mainWindow.SetBytesTransferredLabel("1,234,567 of 4,567,890 received (98,765 cps).");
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
