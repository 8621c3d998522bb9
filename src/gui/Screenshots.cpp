#include "gui/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QListView>
#include <QPixmap>
#include <QPlainTextEdit>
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
        Save(&mainWindow, dir, QStringLiteral("main"));

        if (frmStatus) {
            frmStatus->Memo1->appendPlainText(QStringLiteral("Retrieving HTTP Document..."));
            frmStatus->Memo1->appendPlainText(QStringLiteral("HTTP State Change - httpDnsLookup"));
            frmStatus->Memo1->appendPlainText(QStringLiteral("HTTP State Change - httpWaitingHeader"));
            frmStatus->Memo1->appendPlainText(QStringLiteral("HTTP Document finished."));
            frmStatus->show();
            QApplication::processEvents();
            Save(frmStatus, dir, QStringLiteral("status"));
        }

        SaveDialogs(mainWindow, dir, QString());
        // The same dialogs as someone who needs large print sets the program up.
        const TFontDesc saved = AppFont;
        AppFont.Name = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
        AppFont.SetSize(15);
        AppFont.Style = TFontDesc::fsBold;
        SaveDialogs(mainWindow, dir, QStringLiteral("-large"));
        AppFont = saved;
        QCoreApplication::exit(0);
    });
}
