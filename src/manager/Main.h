#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "manager/ManagerView.h"
#include "util/Clock.h"
#include "util/Posting.h"

class THttpCli;
class TFtpClient;
class TFileStream;
class TStatusLog;

// What starting an entry led to. srSkipped also covers an entry that could not start at all
// (it is marked "Failed!"): in both cases the entry is marked and the batch passes over it.
enum TStartResult
{
    srStarted, // a request runs and will end in exactly one completion
    srSkipped, // the entry was marked without a request; go on with the next one
    srRefused, // the destination directory check failed; its error box has been shown
    srNone,    // no pending entry is left, or Abort All was asked
};

// Status texts of an entry. Pending is the empty text; a transferred entry holds its elapsed time
// as "hh:mm:ss". Comparisons are exact.
inline const std::string StatusSkipped = "Skipped";
inline const std::string StatusAborted = "Aborted";
inline const std::string StatusFailed = "Failed!";

// The password of anonymous FTP logins (an address-shaped text), a setting of the build.
extern const char *const AnonymousFtpPassword;

// Times the user is asked for credentials for one entry; a 401 after the last answer fails it.
constexpr int MaxAuthorizationPrompts = 3;

// The main window's logic: the download list, the batch, the HTTP and FTP downloads, the list
// commands, clipboard URLs, start-up and shutdown. It shows itself only through TManagerView, so
// it runs the same under the desktop window, the terminal command and the tests.
//
// URLList and StatusList are parallel: entry i is URLList[i] with StatusList[i]. Whoever changes
// them from outside (the settings loader) calls RefreshEntry for each index it touched, which pads
// StatusList and tells the view.
class TDownloadManager
{
public:
    // The view shows the manager; every line the manager logs goes to log.
    TDownloadManager(TManagerView &view, TStatusLog &log);
    ~TDownloadManager();
    TDownloadManager(const TDownloadManager &) = delete;
    TDownloadManager &operator=(const TDownloadManager &) = delete;

    // ---- state of the main window ----
    std::vector<std::string> URLList;
    std::vector<std::string> StatusList;
    int CurrentIndex = 0;
    bool IgnoreClipboardChange = false;
    bool UserAborted = false;
    bool AbortAll = false;
    uint32_t LastProgressTick = 0;
    std::string DestinationFile;
    TDateTime StartTime = 0;
    std::string AuthorizationHost;

    std::unique_ptr<THttpCli> icsHTTP;
    std::unique_ptr<TFtpClient> icsFtpClient;

    // ---- start-up and shutdown ----
    // Loads the settings and the list into the globals and the lists, installs HandleAppException
    // as the handler of escaped errors. Raises when the settings file exists but cannot be read;
    // FormDestroy then saves nothing, so that the file is not replaced by an empty list.
    void FormCreate();
    // Whether the main window may close now; asks while a batch runs and, on Yes, aborts and
    // waits until both clients are ready.
    bool FormCloseQuery();
    // The shutdown save of the settings and the list.
    void FormDestroy();
    // Abort All without a question, then the event loop runs until the aborted request has marked
    // its entry, so that a save that follows holds it. Does nothing while no entry is under way.
    // For the confirmed close and for the end of the session (log-out, a termination signal).
    void AbortAllAndWait();
    // The application-wide handler of errors that escape an event handler: marks the entry at
    // CurrentIndex, shows the error and ends the application.
    void HandleAppException(std::exception_ptr error);

    // ---- the list ----
    bool IsValidURL(const std::string &text, bool beep);
    void AddEntry(const std::string &url);
    void DeleteSelectedEntries();
    void RefreshEntry(int index);
    // The URL as it may be shown or logged: a password written into it is masked.
    static std::string DisplayURL(const std::string &url);

    // ---- list commands ----
    void pmnuClearAllClick();
    void pmnuClearSelectedClick();
    void pmnuClearSuccessClick();
    void pmnuClearFailedClick();
    void pmnuClearAbortedClick();
    void pmnuDeleteAllClick();
    void pmnuDeleteSelectedClick();
    void pmnuDeleteSuccessClick();
    void pmnuDeleteFailedClick();
    void pmnuDeleteAbortedClick();
    void pmnuSaveAllClick();
    void pmnuSaveSelectedClick();
    void pmnuSaveTransferredClick();
    void pmnuSaveFailedClick();
    void pmnuSaveAbortedClick();
    void mnuAddEntriesClick();

    // ---- clipboard ----
    // A change of the clipboard's content; hasText tells whether it holds plain text.
    void gbClipboardMonitorDrawClipboard(bool hasText, const std::string &text);
    void mnuMonitorClipboardClick();

    // ---- the batch ----
    // A batch runs exactly while the running control set is applied.
    bool BatchRunning() const { return Running; }
    void btnBeginTransferClick();
    TStartResult StartEntry(int index);
    int FindNextPending();
    TStartResult StartNextPending();
    void ContinueBatch();
    void btnAbortTransferClick();
    void btnAbortAllTransfersClick();
    bool HttpBusy() const;
    bool FtpBusy() const;

    // ---- HTTP downloads ----
    TStartResult StartHTTPEntry(const std::string &url);
    void icsHTTPStateChange();
    void icsHTTPDocBegin();
    void icsHTTPDocData(const char *buffer, int len);
    void icsHTTPDocEnd();
    void icsHTTPRequestDone(uint16_t error);
    void icsHTTPCommand(const std::string &text);
    void icsHTTPLocationChange();
    void icsHTTPSendBegin();
    void icsHTTPSendData();
    void icsHTTPSendEnd();
    void icsHTTPTrace();

    // ---- FTP downloads ----
    TStartResult StartFTPEntry(const std::string &url);
    void icsFtpClientDisplay(const std::string &msg);
    void icsFtpClientCommand(const std::string &cmd);
    void icsFtpClientResponse();
    void icsFtpClientProgress(int64_t count);
    void icsFtpClientSessionConnected(uint16_t error);
    void icsFtpClientSessionClosed(uint16_t error);
    void icsFtpClientStateChange();
    void icsFtpClientReadyToTransmit();
    void icsFtpClientRequestDone(uint16_t error);

    // ---- progress ----
    // Rebuilds the bytes label from count of total at most once a second of the tick clock.
    void UpdateProgress(int64_t count, int64_t total);

private:
    TManagerView &View;
    TStatusLog &Log;
    bool Running = false;
    // The settings file was read; only then may the shutdown save write over it.
    bool SettingsLoaded = false;
    // HandleAppException is the application's handler of escaped errors.
    bool HandlerInstalled = false;
    // An entry has been started (CurrentIndex is valid) and is not yet marked: from StartEntry to
    // the end of its request, including the local-file prompt before the request.
    bool EntryActive = false;
    // A request was started and its completion has not yet run.
    bool RequestActive = false;
    // The entry being transferred was deleted: its outcome is dropped.
    bool CurrentEntryDeleted = false;
    // Rows the view has been told about, as many as the list box has items.
    int ViewRows = 0;
    // Every index below it holds a non-empty status, so the search for the next pending entry
    // resumes here instead of walking the whole list for each entry of a batch.
    int PendingHint = 0;
    // The text of the file label, which the tray tool tip mirrors.
    std::string FileLabel;
    // The running HTTP request: its local file, whether this request created the file, whether
    // creating it failed, whether its entry has been marked already.
    std::unique_ptr<TFileStream> HttpFile;
    bool HttpFileCreated = false;
    bool HttpFileFailed = false;
    bool HttpEntryMarked = false;
    // Credentials asked for the current entry: a server that refuses every answer would otherwise
    // keep the batch in the prompt for ever.
    int AuthorizationPromptCount = 0;
    unsigned HttpRequestSerial = 0;
    TPostQueue Deferred;

    void LogLine(const std::string &line);
    void LogDetail(const std::string &line);
    void SetStatus(int index, const std::string &status);
    void PadStatuses();
    void ApplyIdleSet();
    void ApplyRunningSet();
    void SetFileLabel(const std::string &text);
    void MirrorFileLabelToTray();
    bool HasCurrentEntry() const;
    std::string CurrentFileName() const;
    TStartResult FailToStart(const std::string &reason);
    void MarkCurrent(const std::string &status, const std::string &labelSuffix);
    void MarkElapsed();
    void EndEntry();
    void AbortBusyClients();
    void WaitForRequestEnd();
    void BindHttpHandlers();
    void BindFtpHandlers();
    void ReleaseHttpFile();
    void AbortUnwritableDocument();

    // List commands by the class of status they select.
    enum TSelection
    {
        selAll,
        selSelected,
        selSuccess,
        selFailed,
        selAborted
    };
    std::vector<int> SelectEntries(TSelection selection);
    void ClearStatus(TSelection selection);
    void DeleteEntries(TSelection selection);
    void RemoveEntries(const std::vector<int> &ascending);
    void SaveEntries(TSelection selection);
};
