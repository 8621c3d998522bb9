/*
 * Builds and runs the main window: the URL box, entry list and progress labels in their groups,
 * the button column, the menu bar, the list's popup menu and the tray icon. Buttons, menu items
 * and tray commands all go to the download manager, most of them wrapped by Guarded so an
 * exception reaches the application's handler. Relayout fits the controls to the fonts through
 * MainLayout. The manager calls back through the TManagerView methods for messages, dialogs,
 * enabled commands and list-model changes. Construction loads the settings and list through the
 * manager, and destruction saves them.
 */
#include "gui/MainWindow.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include "gui/EntryList.h"
#include "gui/FileExists.h"
#include "gui/FontConvert.h"
#include "gui/FormUtil.h"
#include "gui/GetAuthorization.h"
#include "gui/Help.h"
#include "gui/MainLayout.h"
#include "gui/Notification.h"
#include "gui/TextFit.h"
#include "gui/WebFileInfo.h"
#include "settings/Globals.h"
#include "util/AppException.h"

// Points at the one main window from its construction until its destruction; the destructor clears
// it only if it still points here.
TfrmMain *frmMain = nullptr;

namespace {

// Every handler the window runs for the manager: an exception goes to the application's handler
// instead of unwinding through Qt.
template <class F>
auto Guarded(F f)
{
    // The callable is copied into the returned lambda, which may run any number of times, each
    // call going through CallGuarded.
    return [f] { CallGuarded(f); };
}

// Creates a group box with the design geometry; Relayout later replaces the geometry for the
// present fonts and size.
QGroupBox *Group(QWidget *parent, const char *name, const char *caption, QRect geometry)
{
    auto *box = new QGroupBox(QString::fromUtf8(caption), parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setGeometry(geometry);
    return box;
}

QPushButton *Button(QWidget *parent, const char *name, const char *caption, QRect geometry, bool enabled)
{
    auto *button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(geometry);
    button->setEnabled(enabled);
    button->setAutoDefault(false);
    return button;
}

QLabel *ProgressLabel(QWidget *parent, const char *name, int y)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromUtf8(name));
    // The design width of 456 is the group's 460 less 2 pixels on each side, as LayOutMain gives
    // the lines.
    label->setGeometry(2, y, 456, 18);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(OwnFont(QStringLiteral("Comic Sans MS"), 13));
    return label;
}

QAction *Item(QMenu *menu, const char *name, const char *caption, bool enabled = true)
{
    QAction *action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromUtf8(name));
    action->setEnabled(enabled);
    return action;
}

} // namespace

TfrmMain::TfrmMain(TStatusLog &log)
    : Manager(*this, log)
{
    // Set before the manager's FormCreate below, so anything reached during loading already finds
    // the window through frmMain.
    frmMain = this;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Brisklet"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    SetHelpContext(this, 1000);
    BuildControls();
    BuildMenus();
    BuildListMenu();
    BuildTray();
    // Desktop notifications go out through the tray icon; BatchEnded calls this when a batch ends
    // while the window is hidden or inactive.
    OnNotify = [this](const QString &title, const QString &text) { NotifyDesktop(TrayIcon, title, text); };
    SetHelpOwner(this);

    // FormCreate: the help file, then the manager loads the settings and the list (gathered into
    // one reset of the list view, so that a long list loads at once).
    SetApplicationHelpFile(HelpFileForExecutable(QCoreApplication::applicationFilePath()));
    // BeginBulk and EndBulk are paired on every path: if loading throws, the model leaves its bulk
    // state before the exception goes on.
    Entries->BeginBulk();
    try {
        Manager.FormCreate();
    } catch (...) {
        Entries->EndBulk();
        throw;
    }
    Entries->EndBulk();
    FormPaint();
    // The design's size, or what a larger font needs.
    resize(centralWidget()->minimumSize() + QSize(0, menuBar()->sizeHint().height()));

    QClipboard *clipboard = QGuiApplication::clipboard();
    // LastClipboardText and LastClipboardHadText record what the clipboard held at start, before
    // the dataChanged connection below exists.
    LastClipboardText = clipboard->text();
    LastClipboardHadText = !LastClipboardText.isEmpty();
    RecheckClipboardOnActivate = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    // Whether a notification area exists is read once, at start.
    TrayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    // Connected only now: the text on the clipboard at start is not a new URL.
    connect(clipboard, &QClipboard::dataChanged, this,
            Guarded([this] { gbClipboardMonitorDrawClipboard(); }));
    // The session manager's log-out ends the program as a termination signal does; whatever else
    // ends the event loop still leaves through the save.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this] { EndSession(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { FinishSession(); });
    edtAddURL->setFocus();
}

TfrmMain::~TfrmMain()
{
    // The settings and the list are saved whichever way the program ends; the ways out of the event
    // loop have done so already.
    SaveAtExit();
    // The manager's handler goes with it.
    SetAppExceptionHandler({});
    // The three dialogs are made only when first needed, so each pointer may still be null here,
    // which delete accepts.
    delete frmFileExistsHTTP;
    delete frmFileExistsFTP;
    delete frmGetAuthorization;
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::BuildControls()
{
    // The client widget's minimum starts at the design size, 632 x 352, and Relayout raises it for
    // larger fonts; its events pass through this window's event filter.
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setMinimumSize(MainMinimumSize(TMainNeeds()));
    client->installEventFilter(this);
    setCentralWidget(client);

    gbxAddURL = Group(client, "gbxAddURL", "&Add URL", {8, 6, 460, 53});
    edtAddURL = new QLineEdit(gbxAddURL);
    edtAddURL->setObjectName(QStringLiteral("edtAddURL"));
    // The design's 440 is the group's 460 less 10 pixels on each side.
    edtAddURL->setGeometry(10, 20, 440, 21);
    edtAddURL->setFont(OwnFont(QStringLiteral("Comic Sans MS"), 11));
    SetHelpContext(edtAddURL, 2000);
    edtAddURL->installEventFilter(this);

    gbxFiles = Group(client, "gbxFiles", "Files To Download", {8, 62, 460, 193});
    lstbxFiles = new QListView(gbxFiles);
    lstbxFiles->setObjectName(QStringLiteral("lstbxFiles"));
    // The list sits at the group's inner width, 19 pixels below the group's top, under its title.
    lstbxFiles->setGeometry(2, 19, 456, 172);
    lstbxFiles->setFrameShape(QFrame::NoFrame);
    lstbxFiles->setFont(OwnFont(QStringLiteral("Comic Sans MS"), 11));
    lstbxFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // All rows are taken to be one height, so a long list is laid out without measuring each row.
    lstbxFiles->setUniformItemSizes(true);
    lstbxFiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstbxFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Right clicks reach ShowListMenu with the point in the viewport's coordinates, which it maps
    // to global ones for the popup.
    lstbxFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    // Links and texts holding URLs may be dropped on the list and on the URL box.
    lstbxFiles->setAcceptDrops(true);
    // The viewport's events also pass through the window's filter, since drops onto a list view
    // land on its viewport.
    lstbxFiles->viewport()->installEventFilter(this);
    edtAddURL->setAcceptDrops(true);
    // The model reads the manager's entries; the manager's list changes reach it through
    // EntriesAdded, EntryChanged, EntriesRemoved and EntriesReset below.
    Entries = new TEntryListModel(Manager, this);
    lstbxFiles->setModel(Entries);
    lstbxFiles->setItemDelegate(new TEntryDelegate(lstbxFiles));
    lstbxFiles->installEventFilter(this);
    connect(lstbxFiles, &QWidget::customContextMenuRequested, this, &TfrmMain::ShowListMenu);

    gbxProgress = Group(client, "gbxProgress", "Transfer Progress", {8, 260, 460, 90});
    lblFileTransferred = ProgressLabel(gbxProgress, "lblFileTransferred", 20);
    lblBytesTransferred = ProgressLabel(gbxProgress, "lblBytesTransferred", 40);
    lblBatchProgress = ProgressLabel(gbxProgress, "lblBatchProgress", 60);
    // Only the failure count is marked up; every other part is figures of the program's own.
    lblBatchProgress->setTextFormat(Qt::RichText);
    // The progress labels' texts come from Labels; the tray's tool tip goes through
    // SetTrayToolTip, which keeps the file line for UpdateTrayToolTip.
    Labels.OnFileLabel = [this](const std::string &text) {
        lblFileTransferred->setText(QString::fromStdString(text));
    };
    Labels.OnBytesLabel = [this](const std::string &text) {
        lblBytesTransferred->setText(QString::fromStdString(text));
    };
    Labels.OnTrayToolTip = [this](const std::string &text) { SetTrayToolTip(text); };
    // The list grows with the window; the URLs and their figures are drawn for its width.
    lstbxFiles->setResizeMode(QListView::Adjust);

    // Design places: y values 88, 146 and 204 are LayOutMain's first button at 62 + 26 plus steps
    // of 58; only Begin starts enabled.
    btnBeginTransfer = Button(client, "btnBeginTransfer", "&Begin Transfer", {489, 88, 130, 22}, true);
    btnAbortTransfer = Button(client, "btnAbortTransfer", "Abort &Transfer", {489, 146, 130, 22}, false);
    btnAbortAllTransfers =
        Button(client, "btnAbortAllTransfers", "Abort A&ll Transfers", {489, 204, 130, 22}, false);
    // The buttons, the File menu and the tray menu call the same three manager handlers, and
    // ApplyControlSet enables all of them together.
    connect(btnBeginTransfer, &QPushButton::clicked, this,
            Guarded([this] { Manager.btnBeginTransferClick(); }));
    connect(btnAbortTransfer, &QPushButton::clicked, this,
            Guarded([this] { Manager.btnAbortTransferClick(); }));
    connect(btnAbortAllTransfers, &QPushButton::clicked, this,
            Guarded([this] { Manager.btnAbortAllTransfersClick(); }));
}

void TfrmMain::BuildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("mnuMain"));
    // Menus keep the desktop's font; the user's font is for the window's controls.
    bar->setFont(OwnFont(QApplication::font()));

    mnuFile = bar->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuBeginTransfer = Item(mnuFile, "mnuBeginTransfer", "&Begin Transfer");
    mnuAbortTransfer = Item(mnuFile, "mnuAbortTransfer", "&Abort Transfer", false);
    mnuAbortAllTransfers = Item(mnuFile, "mnuAbortAllTransfers", "Abort A&ll Transfers", false);
    mnuFile->addSeparator();
    mnuExit = Item(mnuFile, "mnuExit", "E&xit");

    mnuOptions = bar->addMenu(QStringLiteral("&Options"));
    mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
    mnuMonitorClipboard = Item(mnuOptions, "mnuMonitorClipboard", "&MonitorClipboard");
    mnuMonitorClipboard->setCheckable(true);
    SetHelpContext(mnuMonitorClipboard, 3000);
    mnuLearnSizes = Item(mnuOptions, "mnuLearnSizes", "&Learn File Sizes Ahead");
    mnuLearnSizes->setCheckable(true);
    SetHelpContext(mnuLearnSizes, 1000);
    mnuOptions->addSeparator();
    mnuShowStatus = Item(mnuOptions, "mnuShowStatus", "&Show Status");
    mnuShowStatus->setCheckable(true);
    mnuOptions->addSeparator();
    mnuConfigure = Item(mnuOptions, "mnuConfigure", "&Configure");

    Help1 = bar->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    mnuHelpContents = Item(Help1, "mnuHelpContents", "Help Contents");
    Help1->addSeparator();
    mnuAbout = Item(Help1, "mnuAbout", "&About");
    mnuHomePage = Item(Help1, "mnuHomePage", "&Home Page");
    mnuEMailAuthor = Item(Help1, "mnuEMailAuthor", "&E-Mail Author");
    Help1->addSeparator();
    mnuCheckForNewVersion = Item(Help1, "mnuCheckForNewVersion", "&Check For New Version");

    connect(mnuBeginTransfer, &QAction::triggered, this,
            Guarded([this] { Manager.btnBeginTransferClick(); }));
    connect(mnuAbortTransfer, &QAction::triggered, this,
            Guarded([this] { Manager.btnAbortTransferClick(); }));
    connect(mnuAbortAllTransfers, &QAction::triggered, this,
            Guarded([this] { Manager.btnAbortAllTransfersClick(); }));
    connect(mnuExit, &QAction::triggered, this, [this] { mnuExitClick(); });
    // mnuOptionsClick runs each time the Options menu is about to open, before the user sees its
    // items.
    connect(mnuOptions, &QMenu::aboutToShow, this, [this] { mnuOptionsClick(); });
    connect(mnuMonitorClipboard, &QAction::triggered, this,
            Guarded([this] { Manager.mnuMonitorClipboardClick(); }));
    connect(mnuLearnSizes, &QAction::triggered, this, Guarded([this] { Manager.mnuLearnSizesClick(); }));
    // Show Status passes its new checked state on to the handler.
    connect(mnuShowStatus, &QAction::triggered, this, [this](bool checked) { mnuShowStatusClick(checked); });
    connect(mnuConfigure, &QAction::triggered, this, Guarded([this] { mnuConfigureClick(); }));
    connect(mnuHelpContents, &QAction::triggered, this, [this] { mnuHelpContentsClick(); });
    connect(mnuAbout, &QAction::triggered, this, [this] { mnuAboutClick(); });
    connect(mnuHomePage, &QAction::triggered, this, [this] { mnuHomePageClick(); });
    connect(mnuEMailAuthor, &QAction::triggered, this, [this] { mnuEMailAuthorClick(); });
    connect(mnuCheckForNewVersion, &QAction::triggered, this,
            Guarded([this] { mnuCheckForNewVersionClick(); }));
}

void TfrmMain::BuildListMenu()
{
    pmnuFileList = new QMenu(this);
    pmnuFileList->setObjectName(QStringLiteral("pmnuFileList"));
    struct TCommand
    {
        const char *Name;
        const char *Caption;
        void (TDownloadManager::*Handler)();
    };
    struct TSubmenu
    {
        const char *Name;
        const char *Caption;
        TCommand Items[5];
    };
    // Three submenus of five commands each; every command pairs its object name and caption with a
    // member function of the manager, which is called on Manager when the command is triggered.
    static const TSubmenu submenus[] = {
        {"pmnuListClear",
         "Clear Status",
         {{"pmnuClearAll", "All", &TDownloadManager::pmnuClearAllClick},
          {"pmnuClearSelected", "Selected", &TDownloadManager::pmnuClearSelectedClick},
          {"pmnuClearSuccess", "Successfully Transferred", &TDownloadManager::pmnuClearSuccessClick},
          {"pmnuClearFailed", "Failed Transfers", &TDownloadManager::pmnuClearFailedClick},
          {"pmnuClearAborted", "Aborted Transfers", &TDownloadManager::pmnuClearAbortedClick}}},
        {"pmnuListDelete",
         "Delete Entries",
         {{"pmnuDeleteAll", "All", &TDownloadManager::pmnuDeleteAllClick},
          {"pmnuDeleteSelected", "Selected", &TDownloadManager::pmnuDeleteSelectedClick},
          {"pmnuDeleteSuccess", "Successfully Transferred", &TDownloadManager::pmnuDeleteSuccessClick},
          {"pmnuDeleteFailed", "Failed Transfers", &TDownloadManager::pmnuDeleteFailedClick},
          {"pmnuDeleteAborted", "Aborted Transfers", &TDownloadManager::pmnuDeleteAbortedClick}}},
        {"pmnuSaveEntries",
         "Save Entries",
         {{"pmnuSaveAll", "All", &TDownloadManager::pmnuSaveAllClick},
          {"pmnuSaveSelected", "Selected", &TDownloadManager::pmnuSaveSelectedClick},
          {"pmnuSaveTransferred", "Successfully Transferred", &TDownloadManager::pmnuSaveTransferredClick},
          {"pmnuSaveFailed", "Failed Transfers", &TDownloadManager::pmnuSaveFailedClick},
          {"pmnuSaveAborted", "Aborted Transfers", &TDownloadManager::pmnuSaveAbortedClick}}},
    };
    for (const TSubmenu &sub : submenus) {
        QMenu *menu = pmnuFileList->addMenu(QString::fromUtf8(sub.Caption));
        menu->setObjectName(QString::fromUtf8(sub.Name));
        // The submenu's action carries the same object name as the menu itself.
        menu->menuAction()->setObjectName(QString::fromUtf8(sub.Name));
        for (const TCommand &command : sub.Items) {
            QAction *action = Item(menu, command.Name, command.Caption);
            // The member pointer is copied so each lambda keeps its own command after the loop
            // moves on.
            const auto handler = command.Handler;
            connect(action, &QAction::triggered, this, Guarded([this, handler] { (Manager.*handler)(); }));
        }
    }
    QAction *add = Item(pmnuFileList, "mnuAddEntries", "Add Entries");
    pmnuFileList->addSeparator();
    pmnuMoveUp = Item(pmnuFileList, "pmnuMoveUp", "Move &Up");
    pmnuMoveUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    pmnuMoveDown = Item(pmnuFileList, "pmnuMoveDown", "Move &Down");
    pmnuMoveDown->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    pmnuFileList->addSeparator();
    pmnuOpenFile = Item(pmnuFileList, "pmnuOpenFile", "&Open File");
    pmnuOpenFolder = Item(pmnuFileList, "pmnuOpenFolder", "Open Containing &Folder");
    // The keys work in the list whether its menu is open or not.
    for (QAction *action : {pmnuMoveUp, pmnuMoveDown}) {
        // WidgetShortcut makes Ctrl+Up and Ctrl+Down fire only while the list has the focus, so
        // they do not reach the URL box.
        action->setShortcutContext(Qt::WidgetShortcut);
        lstbxFiles->addAction(action);
    }
    connect(pmnuMoveUp, &QAction::triggered, this, Guarded([this] { MoveSelectedEntries(-1); }));
    connect(pmnuMoveDown, &QAction::triggered, this, Guarded([this] { MoveSelectedEntries(1); }));
    connect(pmnuOpenFile, &QAction::triggered, this, Guarded([this] { OpenEntryFile(false); }));
    connect(pmnuOpenFolder, &QAction::triggered, this, Guarded([this] { OpenEntryFile(true); }));
    // Adding entries from a file is bracketed by BeginBulk and EndBulk as the constructor's
    // loading is, with EndBulk also run before an exception goes on.
    connect(add, &QAction::triggered, this, Guarded([this] {
                Entries->BeginBulk();
                try {
                    Manager.mnuAddEntriesClick();
                } catch (...) {
                    Entries->EndBulk();
                    throw;
                }
                Entries->EndBulk();
            }));
}

void TfrmMain::BuildTray()
{
    pmnuTrayIcon = new QMenu(this);
    pmnuTrayIcon->setObjectName(QStringLiteral("pmnuTrayIcon"));
    pmnuTrayRestore = Item(pmnuTrayIcon, "pmnuTrayRestore", "Restore");
    pmnuTrayIcon->addSeparator()->setObjectName(QStringLiteral("N1"));
    pmnuTrayBeginTransfer = Item(pmnuTrayIcon, "pmnuTrayBeginTransfer", "Begin Transfer");
    // Abort Transfer starts disabled and Abort All enabled; ApplyControlSet later sets both from
    // the control set.
    pmnuTrayAbortTransfer = Item(pmnuTrayIcon, "pmnuTrayAbortTransfer", "Abort Transfer", false);
    pmnuTrayAbortAllTransfers = Item(pmnuTrayIcon, "pmnuTrayAbortAllTransfers", "Abort All Transfers");
    pmnuTrayIcon->addSeparator()->setObjectName(QStringLiteral("N2"));
    pmnuTrayClose = Item(pmnuTrayIcon, "pmnuTrayClose", "Close");
    connect(pmnuTrayRestore, &QAction::triggered, this, [this] { TrayIconClick(); });
    connect(pmnuTrayBeginTransfer, &QAction::triggered, this,
            Guarded([this] { Manager.btnBeginTransferClick(); }));
    connect(pmnuTrayAbortTransfer, &QAction::triggered, this,
            Guarded([this] { Manager.btnAbortTransferClick(); }));
    connect(pmnuTrayAbortAllTransfers, &QAction::triggered, this,
            Guarded([this] { Manager.btnAbortAllTransfersClick(); }));
    connect(pmnuTrayClose, &QAction::triggered, this, [this] { mnuExitClick(); });

    TrayIcon = new QSystemTrayIcon(this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setIcon(QApplication::windowIcon());
    TrayIcon->setToolTip(QStringLiteral("Brisklet"));
    TrayIcon->setContextMenu(pmnuTrayIcon);
    // Only a plain click (Trigger) restores the window; other activations, such as a context click
    // or a double click, do nothing here.
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            TrayIconClick();
    });
}

TMainNeeds TfrmMain::Needs() const
{
    // Starts from the design's needs, and the buttons only grow from there: expandedTo keeps each
    // dimension at the larger of 130 x 22 and any button's need.
    TMainNeeds needs;
    needs.AddTitle = BelowTitle(gbxAddURL);
    needs.FilesTitle = BelowTitle(gbxFiles);
    needs.ProgressTitle = BelowTitle(gbxProgress);
    needs.EditHeight = edtAddURL->minimumSizeHint().height();
    for (const QPushButton *button : {btnBeginTransfer, btnAbortTransfer, btnAbortAllTransfers})
        needs.Button = needs.Button.expandedTo(ButtonNeed(button));
    return needs;
}

void TfrmMain::Relayout()
{
    QWidget *client = centralWidget();
    const TMainNeeds needs = Needs();
    const QSize least = MainMinimumSize(needs);
    // The minimum is reset only when the needs changed it, and the window grows only if the client
    // area is now below it; a client of 700 x 400 against a new least of 650 x 380 keeps its size.
    if (client->minimumSize() != least) {
        client->setMinimumSize(least);
        // A larger font makes the window grow to hold it; a smaller one leaves its size alone.
        if (client->width() < least.width() || client->height() < least.height())
            resize(size().expandedTo(least + QSize(0, menuBar()->sizeHint().height())));
    }
    // LayOutMain treats a client below the minimum as the minimum, so the controls keep their
    // least places even before the resize above takes effect.
    const TMainLayout layout = LayOutMain(needs, client->size());
    gbxAddURL->setGeometry(layout.AddGroup);
    edtAddURL->setGeometry(layout.Edit);
    gbxFiles->setGeometry(layout.FilesGroup);
    lstbxFiles->setGeometry(layout.List);
    gbxProgress->setGeometry(layout.ProgressGroup);
    lblFileTransferred->setGeometry(layout.Lines[0]);
    lblBytesTransferred->setGeometry(layout.Lines[1]);
    lblBatchProgress->setGeometry(layout.Lines[2]);
    btnBeginTransfer->setGeometry(layout.Buttons[0]);
    btnAbortTransfer->setGeometry(layout.Buttons[1]);
    btnAbortAllTransfers->setGeometry(layout.Buttons[2]);
    // The batch line's form depends on the label's width, so it is chosen again after the label
    // moves or resizes.
    ShowBatchLine();
}

// ---- TManagerView ----

void TfrmMain::ShowMessage(TMsgDlgType kind, const std::string &caption, const std::string &text)
{
    // mtError shows a critical box; any other kind shows an information box, with Ok as its only
    // button.
    ShowMessageBox(this, kind == mtError ? QMessageBox::Critical : QMessageBox::Information,
                   QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
}

bool TfrmMain::AskYesNo(const std::string &caption, const std::string &text)
{
    // Any answer other than Yes returns false.
    return ShowMessageBox(this, QMessageBox::Question, QString::fromStdString(caption),
                          QString::fromStdString(text),
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

TFileExistsAnswer TfrmMain::ShowFileExists(const std::string &path, bool ftp)
{
    // result starts at mrCancel, which maps to fxSkip, as does any result other than the three
    // handled below.
    int result = mrCancel;
    if (ftp) {
        // Each dialog is created on first use with the application font and reused for later
        // questions; the destructor deletes it.
        if (!frmFileExistsFTP)
            frmFileExistsFTP = new TfrmFileExistsFTP(this, AppFont);
        result = frmFileExistsFTP->ShowFileExists(path);
    } else {
        if (!frmFileExistsHTTP)
            frmFileExistsHTTP = new TfrmFileExistsHTTP(this, AppFont);
        result = frmFileExistsHTTP->ShowFileExists(path);
    }
    switch (result) {
    // Ignore means replace the file, Retry means resume it, and Keep Both means write under
    // another name.
    case mrIgnore:
        return fxReplace;
    case mrRetry:
        return fxResume;
    case mrKeepBoth:
        return fxRename;
    }
    return fxSkip;
}

// The first two arguments are not used; a cancelled dialog returns false and leaves userName and
// password as they were.
bool TfrmMain::AskAuthorization(int, const std::string &, std::string &userName, std::string &password)
{
    if (!frmGetAuthorization)
        frmGetAuthorization = new TfrmGetAuthorization(this, AppFont);
    if (!frmGetAuthorization->AskAuthorization())
        return false;
    userName = frmGetAuthorization->Username();
    password = frmGetAuthorization->Password();
    return true;
}

void TfrmMain::ApplyControlSet(TControlSet set)
{
    // Every set other than csIdle counts as transferring: Begin is disabled and both aborts
    // enabled, in the buttons, the File menu and the tray menu alike.
    const bool idle = set == csIdle;
    btnBeginTransfer->setEnabled(idle);
    btnAbortTransfer->setEnabled(!idle);
    btnAbortAllTransfers->setEnabled(!idle);
    mnuBeginTransfer->setEnabled(idle);
    mnuAbortTransfer->setEnabled(!idle);
    mnuAbortAllTransfers->setEnabled(!idle);
    pmnuTrayBeginTransfer->setEnabled(idle);
    pmnuTrayAbortTransfer->setEnabled(!idle);
    pmnuTrayAbortAllTransfers->setEnabled(!idle);
}

std::vector<int> TfrmMain::SelectedRows()
{
    std::vector<int> rows;
    const QModelIndexList selected = lstbxFiles->selectionModel()->selectedRows();
    rows.reserve(static_cast<size_t>(selected.size()));
    for (const QModelIndex &index : selected)
        rows.push_back(index.row());
    // The manager receives the rows in ascending order, whatever order the selection model gives
    // them in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

namespace {

void SetUpListDialog(QFileDialog &dialog, const char *name, const std::string &initialDir)
{
    dialog.setObjectName(QString::fromUtf8(name));
    dialog.setDirectory(QString::fromStdString(initialDir));
    dialog.setNameFilters({QStringLiteral("Text Files (*.TXT *.txt)"), QStringLiteral("All Files (*)")});
    // The TXT suffix is added to a typed name that has none.
    dialog.setDefaultSuffix(QStringLiteral("TXT"));
    // DontUseNativeDialog makes Qt draw the dialog itself instead of the platform's.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
}

} // namespace

bool TfrmMain::ExecuteSaveList(const std::string &initialDir, std::string &fileName)
{
    QFileDialog dialog(this, QStringLiteral("Save List As"));
    SetUpListDialog(dialog, "dlgSaveList", initialDir);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A cancel or an empty selection returns false and leaves fileName unchanged; otherwise the
    // first selected file is taken.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().constFirst().toStdString();
    return true;
}

std::vector<std::string> TfrmMain::ExecuteOpenList(const std::string &initialDir)
{
    QFileDialog dialog(this, QStringLiteral("Select List To Add"));
    SetUpListDialog(dialog, "dlgOpenList", initialDir);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    std::vector<std::string> files;
    // A cancelled dialog returns an empty list; an accepted one lists every chosen file.
    if (dialog.exec() != QDialog::Accepted)
        return files;
    for (const QString &file : dialog.selectedFiles())
        files.push_back(file.toStdString());
    return files;
}

void TfrmMain::Beep()
{
    QApplication::beep();
}

// This and the three methods below forward the manager's list changes to the model.
void TfrmMain::EntriesAdded(int first, int count)
{
    Entries->EntriesAdded(first, count);
}

void TfrmMain::EntryChanged(int index)
{
    Entries->EntryChanged(index);
}

void TfrmMain::EntriesRemoved(int first, int count)
{
    Entries->EntriesRemoved(first, count);
}

void TfrmMain::EntriesReset()
{
    Entries->EntriesReset();
}

void TfrmMain::TerminateApplication()
{
    // Terminating is set first, so code that runs while the loops unwind can tell the program is
    // ending.
    Terminating = true;
    // Leaves every running event loop (a modal dialog's too); main then destroys the window,
    // which saves the settings and the list.
    QCoreApplication::exit(0);
}
