#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include "manager/Main.h"
#include "manager/ManagerView.h"
#include "gui/MainLayout.h"
#include "manager/ProgressLabels.h"
#include "util/FontDesc.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMimeData;
class QPushButton;
class QSystemTrayIcon;
class TEntryListModel;
class TStatusLog;
class TWebFileInfo;
class TfrmFileExistsFTP;
class TfrmFileExistsHTTP;
class TfrmGetAuthorization;

// The main window: the controls, menus, tray icon and clipboard watch of the program, each
// forwarding to the download manager, which holds every rule. The window is the manager's view.
class TfrmMain : public QMainWindow, public TManagerView
{
    Q_OBJECT
public:
    // Runs FormCreate: the manager loads the settings and the list (which may raise).
    explicit TfrmMain(TStatusLog &log);
    ~TfrmMain() override;

    TDownloadManager Manager;

    QGroupBox *gbxAddURL;
    QLineEdit *edtAddURL;
    QGroupBox *gbxFiles;
    QListView *lstbxFiles;
    QGroupBox *gbxProgress;
    QLabel *lblFileTransferred;
    QLabel *lblBytesTransferred;
    // The whole batch: files, bytes, rate and time left, and the failures in red; after a batch,
    // what became of it.
    QLabel *lblBatchProgress;
    QPushButton *btnBeginTransfer;
    QPushButton *btnAbortTransfer;
    QPushButton *btnAbortAllTransfers;
    TEntryListModel *Entries;

    QMenu *mnuFile;
    QAction *mnuBeginTransfer;
    QAction *mnuAbortTransfer;
    QAction *mnuAbortAllTransfers;
    QAction *mnuExit;
    QMenu *mnuOptions;
    QAction *mnuMonitorClipboard;
    QAction *mnuLearnSizes;
    QAction *mnuShowStatus;
    QAction *mnuConfigure;
    QMenu *Help1;
    QAction *mnuHelpContents;
    QAction *mnuAbout;
    QAction *mnuHomePage;
    QAction *mnuEMailAuthor;
    QAction *mnuCheckForNewVersion;

    QMenu *pmnuFileList;
    QAction *pmnuOpenFile;
    QAction *pmnuOpenFolder;
    QAction *pmnuMoveUp;
    QAction *pmnuMoveDown;
    QMenu *pmnuTrayIcon;
    QAction *pmnuTrayRestore;
    QAction *pmnuTrayBeginTransfer;
    QAction *pmnuTrayAbortTransfer;
    QAction *pmnuTrayAbortAllTransfers;
    QAction *pmnuTrayClose;
    QSystemTrayIcon *TrayIcon;
    std::unique_ptr<TWebFileInfo> WebFileInfo;

    // Starts in the tray instead of showing the window (the --minimized start).
    void StartMinimized();
    // URLs from outside the window (the command line, another start of the program): the valid
    // ones are added, the others named in a box; beginTransfer then begins the pending entries.
    // toFront: the window comes to the front (from the tray too).
    void TakeURLs(const QStringList &urls, bool beginTransfer, bool toFront = true);
    // Begins the transfer of the pending entries, as Begin Transfer does; with none pending it
    // says nothing (the --begin-transfer start, for a launch at log-in).
    void BeginTransferAtStart();
    // The desktop session ends (log-out, shutdown, a termination signal): the running entry is
    // aborted without a question, the settings and the list are saved, and the program ends.
    void EndSession();
    // Window commands.
    void mnuExitClick();
    void mnuOptionsClick();
    void mnuShowStatusClick(bool checked);
    void mnuConfigureClick();
    void mnuHelpContentsClick();
    void mnuAboutClick();
    void mnuHomePageClick();
    void mnuEMailAuthorClick();
    void mnuCheckForNewVersionClick();
    // Hides the main window and every other window of the program that is shown (the status log,
    // the help) into the tray; the tray's click shows them again as they were.
    void MinimizeToTray();
    void TrayIconClick();
    // The list's commands beyond its first ones: the selected rows one place up or down,
    // the file of the entry under the mouse or the current one (or its folder) opened with the
    // desktop's program for it, and the URLs of a text added.
    void MoveSelectedEntries(int step);
    void OpenEntryFile(bool folder);
    void AddURLsOfText(const QString &text);
    // Whether a drag brings links or a text holding URLs.
    static bool BringsURLs(const QMimeData *mime);
    // Adds the URLs a drop brings; false when it brings none the list takes.
    bool AddDroppedURLs(const QMimeData *mime);
    // The clipboard's content changed.
    void gbClipboardMonitorDrawClipboard();
    // Looks at the clipboard again when the window is activated: on Wayland a window without the
    // focus is not told of changes, so a URL copied meanwhile is caught here, once.
    void RecheckClipboard();
    void FormPaint();

    // ---- TManagerView ----
    void ShowMessage(TMsgDlgType kind, const std::string &caption, const std::string &text) override;
    bool AskYesNo(const std::string &caption, const std::string &text) override;
    TFileExistsAnswer ShowFileExists(const std::string &path, bool ftp) override;
    bool AskAuthorization(int index, const std::string &url, std::string &userName,
                          std::string &password) override;
    void BatchStarted(const TBatchStartedEvent &event) override;
    void EntryStep(const TEntryStepEvent &event) override;
    void EntryStarted(const TEntryStartedEvent &event) override;
    void EntryProgress(const TEntryProgressEvent &event) override;
    void EntryWaiting(const TEntryWaitingEvent &event) override;
    void EntryEnded(const TEntryEndedEvent &event) override;
    void BatchEnded(const TBatchEndedEvent &event) override;
    void BatchProgress(const TBatchProgressEvent &event) override;
    void ApplyControlSet(TControlSet set) override;
    std::vector<int> SelectedRows() override;
    bool ExecuteSaveList(const std::string &initialDir, std::string &fileName) override;
    std::vector<std::string> ExecuteOpenList(const std::string &initialDir) override;
    void Beep() override;
    void EntriesAdded(int first, int count) override;
    void EntryChanged(int index) override;
    void EntriesRemoved(int first, int count) override;
    void EntriesReset() override;
    void TerminateApplication() override;

    // The tray icon's tool tip: the file label's text, cut to the 62 characters a notification
    // area shows, and the whole batch's figures on a second line while a batch runs.
    void SetTrayToolTip(const std::string &text);

    // Tells the desktop (its notification service, through the tray) that a batch has finished;
    // replaced by tests.
    std::function<void(const QString &title, const QString &text)> OnNotify;

    // Whether the clipboard is looked at again on activation (set on Wayland).
    bool RecheckClipboardOnActivate = false;
    // Whether the desktop shows tray icons. Without one, hiding the window would leave the user
    // no way back to it, so minimising then stays an ordinary minimise.
    bool TrayAvailable = false;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    TfrmFileExistsHTTP *frmFileExistsHTTP = nullptr;
    TfrmFileExistsFTP *frmFileExistsFTP = nullptr;
    TfrmGetAuthorization *frmGetAuthorization = nullptr;
    // The texts of the two progress labels and the tool tip, from the manager's events.
    TProgressLabels Labels;
    // The tray tool tip's two lines.
    std::string TrayFileText;
    std::string TrayBatchText;
    // What the batch line shows, kept so that it is fitted again when the window's width changes.
    std::optional<TBatchProgressEvent> Figures;
    std::optional<TBatchEndedEvent> Finished;
    // When the row of the entry in transfer was redrawn last for its progress.
    uint32_t RowTick = 0;
    // The windows hidden into the tray with the main window, shown again with it.
    QList<QPointer<QWidget>> HiddenWithMain;
    TFontDesc PaintedFont;
    bool FontPainted = false;
    bool Placed = false;
    // The close is not asked about: an escaped error or the session's end is ending the program.
    bool Terminating = false;
    // The settings and the list have been saved (or the user chose to leave without) at the end.
    bool ExitSaved = false;
    // The clipboard text last seen, so that a recheck on activation takes a change only once.
    QString LastClipboardText;
    bool LastClipboardHadText = false;

    // The program is ending by a way other than the window's own close (the platform ending the
    // event loop, or an escaped error): unless an error is the cause, the running entry is
    // aborted; then the save.
    void FinishSession();
    // Saves the settings and the list once, while the window is still there: a failure is shown
    // and may be tried again, or the program is left without saving.
    void SaveAtExit();
    void BuildControls();
    void BuildMenus();
    void BuildListMenu();
    void BuildTray();
    // Puts the controls where the layout wants them for the client area's size and the fonts.
    void Relayout();
    TMainNeeds Needs() const;
    void ShowBatchLine();
    void UpdateTrayToolTip();
    void edtAddURLKeyPress();
    // Adds the valid URLs and names the others in a box.
    void AddURLs(const std::vector<std::string> &urls);
    // Hands a change of the clipboard to the manager. onlyWhenChanged: the content is compared
    // with the one last seen, so that the same content is taken once.
    void TakeClipboard(bool onlyWhenChanged);
    void ShowListMenu(const QPoint &at);
    // The row the list's menu was opened on, else the current row; -1 when none.
    int MenuRow = -1;
};

extern TfrmMain *frmMain;
