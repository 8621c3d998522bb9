#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "manager/BatchMeter.h"
#include "manager/EntryFacts.h"
#include "manager/ManagerView.h"
#include "manager/Progress.h"
#include "manager/RetryPolicy.h"
#include "settings/SettingsFile.h"
#include "manager/ProxyChoice.h"
#include "settings/Globals.h"
#include "util/Clock.h"
#include "util/Posting.h"

class THttpCli;
class TFtpClient;
class TDocumentFile;
class TStatusLog;
class TSizeProbe;
struct TProbeResult;
class TAutoSave;
class TIdleTimer;

// What starting an entry led to. srSkipped also covers an entry that could not start at all
// (it is marked "Failed!"): in both cases the entry is marked and the batch passes over it.
enum TStartResult
{
    srStarted, // a request runs and will end in exactly one completion
    srSkipped, // the entry was marked without a request; go on with the next one
    srRefused, // the destination directory check failed; its error box has been shown
    srNone,    // no pending entry is left, or Abort All was asked
};

// The password of anonymous FTP logins (an address-shaped text), a setting of the build.
extern const char *const AnonymousFtpPassword;

// Times the user is asked for credentials for one entry; a 401 after the last answer fails it.
constexpr int MaxAuthorizationPrompts = 3;

// What one batch uses in place of the settings; the settings themselves stay as they are, so that
// the shutdown save writes what the user configured.
struct TRunOptions
{
    // Fetch into this directory instead of DestinationDirectory.
    std::optional<std::string> Destination;
    // The answer to every local file that exists, instead of asking the view.
    std::optional<TFileExistsAnswer> Existing;
    // Log at this level instead of DebugLevel.
    std::optional<int32_t> DebugLevel;
    // Send this User-Agent instead of the UserAgent setting's.
    std::optional<std::string> UserAgent;
    // The proxy variables of the environment this batch honours when the settings name no proxy
    // (see ProxyChoice.h); empty: none.
    TEnvironment Environment;
    // Trust the certificates of this file for https instead of those of TrustedCAFile (the
    // system's are trusted either way).
    std::optional<std::string> CAFile;
    // Check no https certificate: each connection is logged with a warning at every level.
    bool Insecure = false;
    // Open FTP data connections this way instead of the FtpMode setting's.
    std::optional<TFtpMode> FtpMode;
    // Instead of the Timeout and Retries settings.
    std::optional<int32_t> Timeout;
    std::optional<int32_t> Retries;
    // Learn the sizes of pending entries ahead (or not) instead of as LearnSizesAhead says.
    std::optional<bool> LearnSizes;
};

// What QueueURLs did with a URL.
enum TQueueResult
{
    qrAdded,              // it was not in the list: a new pending entry
    qrPending,            // an entry with it is pending already
    qrRequeued,           // its failed or aborted entries are pending again
    qrAlreadyTransferred, // every entry with it is transferred (or skipped): nothing to do
};

// The main window's logic: the download list, the batch, the HTTP and FTP downloads, the list
// commands, clipboard URLs, start-up and shutdown. It shows itself only through TManagerView, so
// it runs the same under the desktop window, the terminal command and the tests; its lists and
// state are its own, read through the accessors below and changed only through its operations.
//
// URLList and StatusList are parallel: entry i is URLList()[i] with StatusList()[i].
class TDownloadManager
{
public:
    // The view shows the manager; every line the manager logs goes to log.
    TDownloadManager(TManagerView &view, TStatusLog &log);
    ~TDownloadManager();
    TDownloadManager(const TDownloadManager &) = delete;
    TDownloadManager &operator=(const TDownloadManager &) = delete;

    const std::vector<std::string> &URLList() const { return FURLList; }
    const std::vector<std::string> &StatusList() const { return FStatusList; }
    // What is known of each entry beyond its status (size, progress, reason, local file); parallel
    // to URLList.
    const std::vector<TEntryFacts> &EntryFacts() const { return FEntryFacts; }
    // The entry being transferred, or transferred last; -1 once that entry was deleted.
    int CurrentIndex() const { return FCurrentIndex; }
    // A batch runs exactly while the running control set is applied.
    bool BatchRunning() const { return Running; }
    // The entry whose request runs now (its data may not flow yet), or -1.
    int TransferringIndex() const;
    // A client is busy while its request has not yet reported its end.
    bool HttpBusy() const;
    bool FtpBusy() const;
    bool IgnoreClipboardChange() const { return FIgnoreClipboardChange; }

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
    // Saves the settings and the list at once (Save Settings); raises on failure.
    void SaveSettingsNow();
    // Whether the list is saved by itself after each change (on by default): once the settings are
    // loaded, every change of the list or of a status is saved soon after, at most once a second,
    // and the end of a batch is saved at once; a save that fails is logged once and tried again at
    // the next change. Off, only FormDestroy writes the file (or nothing, when its caller skips it).
    void SetAutoSave(bool on);
    // Saves made by themselves so far (failed ones included).
    int ListSaves() const;
    // Abort All without a question, then the event loop runs until the aborted request has marked
    // its entry, so that a save that follows holds it. Does nothing while no entry is under way.
    // For the confirmed close and for the end of the session (log-out, a termination signal).
    void AbortAllAndWait();
    // The application-wide handler of errors that escape an event handler: marks the entry in
    // transfer, shows the error and ends the application.
    void HandleAppException(std::exception_ptr error);

    // ---- the list ----
    bool IsValidURL(const std::string &text, bool beep);
    void AddEntry(const std::string &url);
    // A rerun's URLs: each one not in the list is added; one that is makes its failed or aborted
    // entries pending again, or is already transferred. The same URLs given twice add nothing.
    std::vector<TQueueResult> QueueURLs(const std::vector<std::string> &urls);
    // Replaces the whole list, as the settings loader fills it; statuses missing at the end are
    // pending. An entry in transfer loses its outcome, as with Delete All.
    void LoadEntries(std::vector<std::string> urls, std::vector<std::string> statuses);
    // Appends the entries of each list file (ListEntries in ListFile.h), in the order given; a
    // file that cannot be read is reported in an error box and the others are still read.
    void AddListFiles(const std::vector<std::string> &files);
    // Appends the entries of a list read elsewhere (standard input), by the same rules.
    void AddListText(const std::string &text);
    void DeleteSelectedEntries();
    void RefreshEntry(int index);
    // Adds the URLs that IsValidURL accepts (without a beep), in their order, and returns the
    // others: URLs from outside (the command line, another start of the program, a drop, a paste).
    std::vector<std::string> AddValidURLs(const std::vector<std::string> &urls);
    // Moves the given rows one place up (step -1) or down (step 1), so that the batch takes them
    // earlier or later; a row at the end it moves towards stays, with the rows right behind it.
    // Returns the rows' new indexes, ascending. Rows outside the list are left out.
    std::vector<int> MoveEntries(std::vector<int> rows, int step);
    // Where the entry's file is: the file it was saved to or skipped for in this run, else the
    // destination directory with the name its URL gives.
    std::string LocalFileOf(int index) const;
    // The URL as it may be shown or logged: a password written into it is masked and control
    // bytes are escaped.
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
    // The URL box's keyboard cut or copy: the clipboard change it causes is not a new URL.
    void IgnoreNextClipboardChange() { FIgnoreClipboardChange = true; }
    // A change of the clipboard's content; hasText tells whether it holds plain text.
    void gbClipboardMonitorDrawClipboard(bool hasText, const std::string &text);
    void mnuMonitorClipboardClick();
    // Learning sizes ahead on or off, from the next batch on.
    void mnuLearnSizesClick();

    // ---- the batch ----
    // Begin Transfer with the settings as they are.
    void btnBeginTransferClick();
    // Whether some entry of the list waits to be transferred.
    bool HasPendingEntry() { return FindNextPending() != -1; }
    // Begin Transfer with this batch's own options in place of some settings.
    void BeginBatch(const TRunOptions &options);
    void btnAbortTransferClick();
    void btnAbortAllTransfersClick();
    // The entry that waits to be tried again after a failure that may pass, or -1.
    int RetryWaitIndex() const { return RetryWaiting && HasCurrentEntry() ? FCurrentIndex : -1; }

private:
    TManagerView &View;
    TStatusLog &Log;
    std::unique_ptr<THttpCli> icsHTTP;
    std::unique_ptr<TFtpClient> icsFtpClient;

    std::vector<std::string> FURLList;
    std::vector<std::string> FStatusList;
    std::vector<TEntryFacts> FEntryFacts;
    uint64_t LastEntryId = 0;
    int FCurrentIndex = 0;
    bool FIgnoreClipboardChange = false;
    bool UserAborted = false;
    bool AbortAll = false;
    std::string DestinationFile;
    TDateTime StartTime = 0;
    std::string AuthorizationHost;
    // The options of the batch that runs or ran last.
    TRunOptions Run;
    // Local files written by this batch, with the URL (as shown) of the entry that wrote each.
    std::map<std::string, std::string> BatchFiles;

    bool Running = false;
    // Between BatchStarted and BatchEnded, with the outcomes counted for BatchEnded.
    bool BatchActive = false;
    TBatchEndedEvent Tally;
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
    // The figures of the entry in transfer, as its events report them.
    int64_t EntrySize = -1;
    int64_t EntryBytes = 0;
    // Where the transfer began in the file; -1 until the entry's data starts.
    int64_t EntryOffset = -1;
    TRateMeter EntryRate;
    // The figures of the whole batch, sent to the views at most once a second.
    TBatchMeter Meter;
    uint32_t LastFiguresTick = 0;
    // Learns the sizes of pending entries ahead, one at a time, while a batch runs. ProbeHint:
    // every pending entry below it has been asked about; ProbeEntry: the entry being asked about.
    std::unique_ptr<TSizeProbe> SizeProbe;
    bool Probing = false;
    int ProbeHint = 0;
    uint64_t ProbeEntry = 0;
    int ProbeIndex = -1;
    // Servers that refused a probe in this batch (ProbeServer), not asked again.
    std::set<std::string> ProbeRefused;
    // The running HTTP request: its local file, whether this request created the file, whether
    // creating it failed (and why), whether its entry has been marked already.
    std::unique_ptr<TDocumentFile> HttpFile;
    bool HttpFileCreated = false;
    bool HttpFileFailed = false;
    std::string HttpFileError;
    bool HttpEntryMarked = false;
    // The byte the request asked its document from (a resume), and where the document's bytes go
    // in the local file.
    std::optional<int64_t> HttpRangeAsked;
    int64_t HttpOffset = 0;
    // The document ended short of its length: the failure the request's end judges.
    std::string HttpIncomplete;
    // The answer cannot continue the local file (its size changed): the request is abandoned and
    // the document fetched whole.
    bool HttpRestartWhole = false;
    // What is known of the documents behind unfinished entries' partial files, by URL. The
    // running request's document is added only when its entry ends unfinished or the list is
    // saved meanwhile (HttpDocOpen, HttpDocTotal): most documents arrive whole and need none.
    TResumeRecords ResumeRecords;
    bool HttpDocOpen = false;
    int64_t HttpDocTotal = -1;

    // The entry's turn across its attempts: the retries made, the user's Resume, whether an
    // attempt has written to the local file (so that the next one continues it), the wait.
    int RetryCount = 0;
    bool ResumeChosen = false;
    bool TurnWroteFile = false;
    bool RetryWaiting = false;
    std::unique_ptr<TIdleTimer> RetryTimer;
    std::unique_ptr<TAutoSave> AutoSaver;
    // The running FTP entry: what was decided about its local file (fxReplace when none existed).
    TFileExistsAnswer FtpFileChoice = fxReplace;
    // Credentials asked for the current entry: a server that refuses every answer would otherwise
    // keep the batch in the prompt for ever.
    int AuthorizationPromptCount = 0;
    unsigned HttpRequestSerial = 0;
    TPostQueue Deferred;

    // ---- the batch ----
    TStartResult StartEntry(int index);
    int FindNextPending();
    TStartResult StartNextPending();
    void ContinueBatch();
    void EndBatch();
    std::string RunDestination() const;
    bool Detailed() const;

    // ---- a local file that exists ----
    TFileExistsAnswer AskFileExists(bool ftp);
    // Decides what to do with the entry's local file when it exists already. False when the entry
    // has ended here (skipped, aborted while asked, deleted, no free name to keep both); otherwise
    // choice says how to go on: fxReplace (also when no file exists), fxResume, or fxRename with
    // DestinationFile naming the new file.
    bool SettleExistingFile(bool ftp, TFileExistsAnswer &choice);
    void SkipExisting();
    bool KeepBoth();
    // Notes the entry's local file as written by this batch, when its data began.
    void NoteBatchFile();

    // ---- retries ----
    bool RetryLater(const TFailure &failure);
    void RetryNow();
    void EndRetryWait();
    int RunTimeout() const;

    // ---- HTTP downloads ----
    TStartResult StartHTTPEntry(const std::string &url);
    TStartResult StartHttpRequest(const std::string &url, bool resume, const TProxyChoice &proxy);
    TStartResult RequestHttpEntryAgain(bool resume);
    void KeepResumeRecord();
    TFailure HttpFailure(uint16_t error, int status, const std::string &reason) const;
    bool RangeRefused();
    void OpenHttpFile(bool partial);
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
    void icsHTTPTlsEstablished();

    // ---- FTP downloads ----
    TStartResult StartFTPEntry(const std::string &url);
    TStartResult RequestFtpEntryAgain();
    // Starts the entry's FTP request with the answer given about its local file.
    void StartFtpRequest();
    // Starts the request of an entry that active mode failed once more, in passive mode; false
    // when it cannot help (passive already, another failure, an abort).
    bool RetryInPassiveMode();
    void icsFtpClientDisplay(const std::string &msg);
    void icsFtpClientCommand(const std::string &cmd);
    void icsFtpClientResponse();
    void icsFtpClientProgress(int64_t count);
    void icsFtpClientSessionConnected(uint16_t error);
    void icsFtpClientSessionClosed(uint16_t error);
    void icsFtpClientStateChange();
    void icsFtpClientReadyToTransmit();
    void icsFtpClientRequestDone(uint16_t error);
    // One login for consecutive entries on the same server: whether the pending entry the batch
    // takes next logs in as the client does now (host, port, user, password, mode), so that the
    // running request keeps its login for it; and the end of a kept login with QUIT (the batch's
    // end, Abort All), which leaves a running request alone.
    bool NextEntryKeepsFtpLogin();
    void QuitKeptFtpLogin();

    // ---- the whole batch's figures and the sizes learned ahead (BatchFigures.cpp) ----
    void ReportFigures(bool now);
    TPendingSums SumPending() const;
    void StartProbing();
    void StopProbing();
    void ProbeNext();
    void ProbeDone(const TProbeResult &result);
    static std::string ProbeServer(const std::string &url);

    // ---- what the views learn ----
    void ReportStep(TEntryStep step);
    void ReportStarted(const std::string &remoteName, int64_t size, int64_t offset);
    void ReportProgress(int64_t bytes);
    // Marks the entry in transfer with its outcome and tells the views.
    void MarkCurrent(TEntryOutcome outcome, const std::string &reason = std::string());

    void LogLine(const std::string &line);
    void LogDetail(const std::string &line);
    // The list, a status or a resume record changed: saved soon after.
    void ListChanged();
    void SaveList();
    void SetStatus(int index, const std::string &status);
    void PadStatuses();
    void ApplyIdleSet();
    void ApplyRunningSet();
    bool HasCurrentEntry() const;
    TStartResult FailToStart(const std::string &reason);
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
    void SwapEntries(int a, int b);
    void ForgetCurrentEntry();
    void SaveEntries(TSelection selection);
    void AppendEntries(std::vector<std::string> entries);
};
