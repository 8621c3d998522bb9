// The main window's own commands: closing, the Options and Help menus, the tray icon, the
// clipboard watch, the URL box and the list's keys.
#include "gui/MainWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include "gui/AboutBox.h"
#include "gui/Application.h"
#include "gui/BuildSettings.h"
#include "gui/Configuration.h"
#include "gui/FontConvert.h"
#include "gui/FormUtil.h"
#include "gui/Help.h"
#include "gui/StatusWindow.h"
#include "gui/WebFileInfo.h"
#include "manager/StandardError.h"
#include "settings/Globals.h"
#include "settings/ProxyPort.h"
#include "settings/SettingsFile.h"
#include "statuslog/EmailLog.h"
#include "util/AppException.h"

void TfrmMain::StartMinimized()
{
    if (TrayAvailable)
        TrayIcon->show();
    else
        showMinimized();
}

void TfrmMain::BeginTransferAtStart()
{
    CallGuarded([this] {
        if (Manager.HasPendingEntry())
            Manager.btnBeginTransferClick();
    });
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    if (Terminating) {
        event->accept();
        return;
    }
    bool mayClose = false;
    CallGuarded([&] { mayClose = Manager.FormCloseQuery(); });
    // Terminating: an escaped error or the session's end took over the shutdown meanwhile.
    if (!mayClose && !Terminating) {
        event->ignore();
        return;
    }
    SaveAtExit();
    event->accept();
    QCoreApplication::quit();
}

void TfrmMain::EndSession()
{
    FinishSession();
    Terminating = true;
    // Leaves every running event loop, an open dialog's too.
    QCoreApplication::exit(0);
}

void TfrmMain::FinishSession()
{
    if (ExitSaved)
        return;
    // After an escaped error the entry has been marked already; an abort would mark it again.
    if (!Terminating)
        CallGuarded([this] { Manager.AbortAllAndWait(); });
    SaveAtExit();
}

void TfrmMain::SaveAtExit()
{
    if (ExitSaved)
        return;
    ExitSaved = true;
    for (;;) {
        std::string error;
        try {
            Manager.FormDestroy();
            return;
        } catch (...) {
            error = ExceptionText(std::current_exception());
        }
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Brisklet"),
                        QString::fromStdString(StandardErrorText(error)) +
                            QStringLiteral("\nThe download list and the settings have not been saved."),
                        QMessageBox::NoButton, this);
        box.setTextFormat(Qt::PlainText);
        QPushButton *retry = box.addButton(QStringLiteral("&Try Again"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("&Exit Without Saving"), QMessageBox::DestructiveRole);
        box.setDefaultButton(retry);
        // Esc or the close box must not throw the list away.
        box.setEscapeButton(retry);
        box.exec();
        if (box.clickedButton() != retry)
            return;
    }
}

void TfrmMain::mnuExitClick()
{
    close();
}

void TfrmMain::mnuOptionsClick()
{
    mnuMonitorClipboard->setChecked(MonitorClipboard);
    mnuLearnSizes->setChecked(LearnSizesAhead);
    mnuShowStatus->setChecked(frmStatus && frmStatus->isVisible());
}

void TfrmMain::mnuShowStatusClick(bool checked)
{
    if (!frmStatus)
        return;
    if (checked) {
        frmStatus->show();
        frmStatus->raise();
    } else {
        frmStatus->hide();
    }
}

void TfrmMain::mnuConfigureClick()
{
    TfrmConfiguration dialog(this, [this] {
        try {
            Manager.SaveSettingsNow();
        } catch (const std::exception &e) {
            // The list is still in memory and is saved again at exit: tell the user, keep running.
            ShowMessage(mtError, "Error", e.what());
        }
    });
    dialog.exec();
    // A font confirmed in the dialog applies even after Cancel.
    FormPaint();
    update();
}

void TfrmMain::mnuHelpContentsClick()
{
    ShowHelpContext(0);
}

void TfrmMain::mnuAboutClick()
{
    TfrmAboutBox box(this, AppFont);
    box.exec();
}

void TfrmMain::mnuHomePageClick()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + QString::fromUtf8(HomePageURL)));
}

void TfrmMain::mnuEMailAuthorClick()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + QString::fromUtf8(AuthorEMailAddress) +
                                   QStringLiteral("?subject=Brisklet")));
}

void TfrmMain::mnuCheckForNewVersionClick()
{
    // A port edited by hand into the settings file is the user's to correct; it is no reason to
    // end the program or the batch.
    const std::optional<uint16_t> port = ProxyPortNumber(ProxyPort);
    if (!port) {
        ShowMessage(mtError, "Error", ProxyPortError(ProxyPort));
        return;
    }
    if (!WebFileInfo)
        WebFileInfo = std::make_unique<TWebFileInfo>(VersionInfoURL);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!ProxyServer.empty())
        WebFileInfo->Check.Proxy = ProxyServer;
    WebFileInfo->Check.ProxyPort = *port;
    WebFileInfo->Check.Timeout = Timeout;
    WebFileInfo->Check.CAFile = TrustedCAFile;
    WebFileInfo->CurrentVersion = FileVersion;
    // Restores the cursor once the page is fetched.
    WebFileInfo->CheckForUpdate(this);
}

void TfrmMain::MinimizeToTray()
{
    if (!TrayAvailable)
        return;
    TrayIcon->show();
    // The program's other windows go with it (a modal dialog stays: hiding it would answer it).
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible() && window->windowType() == Qt::Window &&
            !window->isModal()) {
            HiddenWithMain.append(window);
            window->hide();
        }
    }
    hide();
}

void TfrmMain::TrayIconClick()
{
    if (!isVisible()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
    }
    for (const QPointer<QWidget> &window : std::as_const(HiddenWithMain)) {
        if (window)
            window->show();
    }
    HiddenWithMain.clear();
    raise();
    activateWindow();
    TrayIcon->hide();
}

void TfrmMain::gbClipboardMonitorDrawClipboard()
{
    // Where the change is also looked for on activation, the same content is one change only.
    TakeClipboard(RecheckClipboardOnActivate);
}

void TfrmMain::RecheckClipboard()
{
    TakeClipboard(true);
}

void TfrmMain::TakeClipboard(bool onlyWhenChanged)
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    const bool hasText = mime && mime->hasText();
    const QString text = hasText ? mime->text() : QString();
    if (onlyWhenChanged && hasText == LastClipboardHadText && text == LastClipboardText)
        return;
    LastClipboardText = text;
    LastClipboardHadText = hasText;
    Manager.gbClipboardMonitorDrawClipboard(hasText, text.toStdString());
}

void TfrmMain::FormPaint()
{
    if (FontPainted && PaintedFont == AppFont)
        return;
    FontPainted = true;
    PaintedFont = AppFont;
    ApplyFontDesc(this, AppFont);
    // A larger font needs more room for the captions and titles.
    Relayout();
}

void TfrmMain::edtAddURLKeyPress()
{
    const std::string text = edtAddURL->text().toStdString();
    if (!Manager.IsValidURL(text, true))
        return;
    Manager.AddEntry(text);
    edtAddURL->clear();
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (watched == edtAddURL) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                CallGuarded([this] { edtAddURLKeyPress(); });
                return true;
            }
            // The edit box's keyboard cut and copy: the clipboard change they cause is not a new URL.
            if ((key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ShiftModifier)) ||
                (key->key() == Qt::Key_Insert && (key->modifiers() & Qt::ControlModifier)))
                Manager.IgnoreNextClipboardChange();
        } else if (watched == lstbxFiles && key->key() == Qt::Key_Delete) {
            CallGuarded([this] { Manager.DeleteSelectedEntries(); });
            return true;
        } else if (watched == lstbxFiles && key->modifiers() == Qt::ControlModifier &&
                   (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            const int step = key->key() == Qt::Key_Up ? -1 : 1;
            CallGuarded([this, step] { MoveSelectedEntries(step); });
            return true;
        } else if (watched == lstbxFiles && key->matches(QKeySequence::Paste)) {
            CallGuarded([this] { AddURLsOfText(QGuiApplication::clipboard()->text()); });
            return true;
        }
    } else if (event->type() == QEvent::Paint && watched == centralWidget()) {
        if (!FontPainted || !(PaintedFont == AppFont))
            QTimer::singleShot(0, this, [this] { FormPaint(); });
    } else if (event->type() == QEvent::Resize && watched == centralWidget()) {
        Relayout();
    } else if ((event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) &&
               (watched == edtAddURL || watched == lstbxFiles->viewport())) {
        // QDragEnterEvent is a QDragMoveEvent.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (!BringsURLs(drag->mimeData()))
            return watched == lstbxFiles->viewport();
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    } else if (event->type() == QEvent::Drop && (watched == edtAddURL || watched == lstbxFiles->viewport())) {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!BringsURLs(drop->mimeData()))
            return watched == lstbxFiles->viewport();
        bool added = false;
        CallGuarded([&] { added = AddDroppedURLs(drop->mimeData()); });
        drop->setDropAction(Qt::CopyAction);
        drop->setAccepted(added);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // Hidden once the platform has finished minimising.
        QTimer::singleShot(0, this, [this] { MinimizeToTray(); });
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow() && RecheckClipboardOnActivate) {
        CallGuarded([this] { RecheckClipboard(); });
    }
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!Placed) {
        Placed = true;
        CentreOnScreen(this);
        edtAddURL->setFocus();
    }
}
