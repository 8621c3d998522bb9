/*
 * Finds the HTML help file and shows it in one shared viewer, opened at the anchor of a help
 * context. The file path, the viewer (created on first use) and a guarded pointer to the owner
 * window are kept as module state. HelpContextFor chooses the context to show: first the
 * highlighted menu item, then the focus chain, then the active window.
 */
#include "gui/Help.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/FormUtil.h"

namespace {
QString HelpFile;
THelpWindow *Viewer = nullptr;
// QPointer becomes null when the owner is destroyed, so a destroyed owner is never used for
// centring.
QPointer<QWidget> Owner;
} // namespace

QString HelpFileForExecutable(const QString &executablePath)
{
    const QFileInfo exe(executablePath);
    const QString beside =
        exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".html");
    // Example: "/usr/bin/brisklet" is tried first as "/usr/bin/brisklet.html"; completeBaseName
    // drops only the last extension.
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = exe.absolutePath() + QStringLiteral("/../share/doc/brisklet/") +
                              exe.completeBaseName() + QStringLiteral(".html");
    // The installed path is canonicalised, so ".." is resolved, for example to
    // "/usr/share/doc/brisklet/brisklet.html".
    if (QFileInfo::exists(installed))
        return QFileInfo(installed).canonicalFilePath();
    // When neither file exists, the path beside the executable is returned, so a missing file is
    // reported under that name.
    return beside;
}

void SetApplicationHelpFile(const QString &fileName)
{
    HelpFile = fileName;
}

QString ApplicationHelpFile()
{
    return HelpFile;
}

THelpWindow::THelpWindow()
{
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("Brisklet Help"));
    // Closing the help window never ends the application, even if it is the last window left open.
    setAttribute(Qt::WA_QuitOnClose, false);
    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("Browser"));
    Browser->setOpenExternalLinks(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Browser);
    resize(560, 480);
}

void THelpWindow::ShowContext(int context)
{
    const QString file = ApplicationHelpFile();
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        ShowMessageBox(QApplication::activeWindow(), QMessageBox::Warning, QStringLiteral("Brisklet Help"),
                       QStringLiteral("The help file %1 cannot be found.").arg(file), QMessageBox::Ok);
        return;
    }
    // Recorded only once the file has been found.
    Context = context;
    QUrl url = QUrl::fromLocalFile(file);
    // Example: context 3000 opens the page at "#3000", while 0 opens it without a fragment, at the
    // top.
    if (context != 0)
        url.setFragment(QString::number(context));
    Browser->setSource(url);
    if (context != 0)
        Browser->scrollToAnchor(QString::number(context));
    // Centred on the owner only when the help window first appears and the owner is shown; an open
    // help window stays where it is.
    if (const QWidget *owner = Owner.data(); !isVisible() && owner != nullptr && owner->isVisible()) {
        QRect frame = frameGeometry();
        frame.moveCenter(owner->frameGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
}

void ShowHelpContext(int context)
{
    // Created on first use, without a parent, and then reused.
    if (!Viewer)
        Viewer = new THelpWindow;
    Viewer->ShowContext(context);
}

void SetHelpOwner(QWidget *owner)
{
    Owner = owner;
}

THelpWindow *HelpViewer()
{
    return Viewer;
}

int HelpContextFor(QObject *receiver)
{
    // An open menu: the highlighted item's own context counts, then the menu's.
    if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
        // An item whose context is 0 falls through to the focus chain.
        if (QAction *action = menu->activeAction(); action && HelpContextOf(action) != 0)
            return HelpContextOf(action);
    }
    // Walks up from the receiver, or from the focused widget when there is none; the first nonzero
    // context wins.
    for (QObject *o = receiver ? receiver : QApplication::focusWidget(); o; o = o->parent()) {
        if (const int context = HelpContextOf(o))
            return context;
    }
    // The active window's own context, which may itself be 0.
    if (QWidget *window = QApplication::activeWindow())
        return HelpContextOf(window);
    return 0;
}
