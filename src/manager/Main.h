#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <deque>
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
struct TTransferSlot;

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
    // Instead of the Simultaneous Transfers setting.
    std::optional<int32_t> SimultaneousTransfers;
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
    // The entry started last (in transfer, or transferred last); -1 once that entry was deleted.
    int CurrentIndex() const;
    // The entries in transfer (prompts and retry waits included), ascending.
    std::vector<int> RunningEntries() const;
    // A batch runs exactly while the running control set is applied.
    bool BatchRunning() const { return Running; }
    // The earliest entry in transfer (its data may not flow yet), or -1.
    int TransferringIndex() const;
    // Whether the entry at index is in transfer (its data may not flow yet).
    bool IsTransferring(int index) const;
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
    // Aborts the selected entries in transfer, or the earliest one when none of them is selected.
    void btnAbortTransferClick();
    // Aborts every entry in transfer and starts no other.
    void btnAbortAllTransfersClick();
    // Whether the entry waits to be tried again after a failure that may pass.
    bool IsRetryWaiting(int index) const;
    // The first entry that waits to be tried again, or -1.
    int RetryWaitIndex() const;

private:
    TManagerView &View;
    TStatusLog &Log;

    std::vector<std::string> FURLList;
    std::vector<std::string> FStatusList;
    std::vector<TEntryFacts> FEntryFacts;
    uint64_t LastEntryId = 0;
    // The slots entries run in (TransferSlot.h). A batch uses the first SlotLimit of them; they are
    // made as a batch first needs them and kept, with their clients, for the next.
    std::vector<std::unique_ptr<TTransferSlot>> Slots;
    int SlotLimit = 1;
    // The slot whose entry started last (CurrentIndex).
    TTransferSlot *LastStarted = nullptr;
    bool FIgnoreClipboardChange = false;
    bool AbortAll = false;
    // The destination check failed in this batch: no further entry starts.
    bool StartRefused = false;
    // Credentials given at the 401 prompt and the "scheme://host:port" they were given for.
    std::string AuthorizationHost;
    std::string AuthorizationUser;
    std::string AuthorizationPassword;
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
    // Rows the view has been told about, as many as the list box has items.
    int ViewRows = 0;
    // Every index below it holds a non-empty status, so the search for the next pending entry
    // resumes here instead of walking the whole list for each entry of a batch.
    int PendingHint = 0;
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
    // Every index below it holds a non-empty status or an entry in a slot: where the search for
    // the next entry to start resumes.
    int StartHint = 0;
    // What is known of the documents behind unfinished entries' partial files, by URL. A running
    // request's document is added only when its entry ends unfinished or the list is saved
    // meanwhile (TTransferSlot::HttpDocOpen): most documents arrive whole and need none.
    TResumeRecords ResumeRecords;
    std::unique_ptr<TAutoSave> AutoSaver;
    // A prompt about an entry (its local file, credentials) is open; prompts come one at a time,
    // so a 401 meanwhile waits here, in order, and no entry starts until it has closed.
    bool PromptOpen = false;
    std::deque<TTransferSlot *> PromptQueue;
    TPostQueue Deferred;

    // ---- the slots (Slots.cpp) ----
    TTransferSlot &AddSlot();
    void BindHttpHandlers(TTransferSlot &slot);
    void BindFtpHandlers(TTransferSlot &slot);
    // The free slot of the batch's SlotLimit for the entry at index: one whose kept FTP login
    // serves it, else one without a kept login, else any; nullptr when all are busy.
    TTransferSlot *FreeSlot(int index);
    bool AnyEntryActive() const;
    bool AnyRequestActive() const;
    // The local files of the entries in transfer, for the question before closing.
    std::string RunningFiles() const;
    // The entry at index is in a slot.
    bool InSlot(int index) const;
    // The earliest entry in transfer, or nullptr.
    TTransferSlot *EarliestActive();

    // ---- the batch ----
    TStartResult StartEntry(TTransferSlot &slot, int index);
    int FindNextPending();
    // The first pending entry that no slot holds, or -1 (also after Abort All or a refused start).
    int FindNextStartable();
    // Starts pending entries in list order while slots are free and no prompt is open.
    void FillSlots();
    bool LocalFileBusy(int index) const;
    // An entry has ended (or could not go on): the free slots take the next entries, and the
    // batch ends when nothing runs any more.
    void ContinueBatch();
    void EndBatch();
    std::string RunDestination() const;
    bool Detailed() const;
    int RunSlots() const;

    // ---- prompts, one at a time (Prompts.cpp) ----
    TFileExistsAnswer AskFileExists(TTransferSlot &slot, bool ftp);
    // Asks for credentials for the slot's entry once no other prompt is open.
    void AskCredentialsWhenFree(TTransferSlot &slot, uint16_t error);
    void AskCredentials(TTransferSlot &slot, uint16_t error);
    void PromptClosed();
    void ServePromptQueue();

    // ---- a local file that exists ----
    // Decides what to do with the entry's local file when it exists already. False when the entry
    // has ended here (skipped, aborted while asked, deleted, no free name to keep both); otherwise
    // choice says how to go on: fxReplace (also when no file exists), fxResume, or fxRename with
    // DestinationFile naming the new file. exists: a file was at its place as the entry started.
    bool SettleExistingFile(TTransferSlot &slot, bool ftp, bool exists, TFileExistsAnswer &choice);
    void SkipExisting(TTransferSlot &slot);
    bool KeepBoth(TTransferSlot &slot);
    // Notes the entry's local file as written by this batch, when its data began.
    void NoteBatchFile(TTransferSlot &slot, TEntryOutcome outcome);

    // ---- retries ----
    bool RetryLater(TTransferSlot &slot, const TFailure &failure);
    void RetryNow(TTransferSlot &slot);
    void EndRetryWait(TTransferSlot &slot);
    int RunTimeout() const;

    // ---- HTTP downloads ----
    TStartResult StartHTTPEntry(TTransferSlot &slot, const std::string &url, bool fileExists);
    TStartResult StartHttpRequest(TTransferSlot &slot, const std::string &url, bool resume,
                                  const TProxyChoice &proxy);
    TStartResult RequestHttpEntryAgain(TTransferSlot &slot, bool resume);
    void KeepResumeRecord(TTransferSlot &slot);
    TFailure HttpFailure(TTransferSlot &slot, uint16_t error, int status, const std::string &reason) const;
    bool RangeRefused(TTransferSlot &slot);
    void OpenHttpFile(TTransferSlot &slot, bool partial);
    // The end of a request that did not give its entry a document: a retry, or the entry's mark.
    void EndHttpRequest(TTransferSlot &slot, uint16_t error, bool writeFailed, const std::string &reason);
    void icsHTTPStateChange(TTransferSlot &slot);
    void icsHTTPDocBegin(TTransferSlot &slot);
    void icsHTTPDocData(TTransferSlot &slot);
    void icsHTTPDocEnd(TTransferSlot &slot);
    void icsHTTPRequestDone(TTransferSlot &slot, uint16_t error);
    void icsHTTPTlsEstablished(TTransferSlot &slot);
    void WarnUncheckedTls(TTransferSlot &slot);

    // ---- FTP downloads ----
    TStartResult StartFTPEntry(TTransferSlot &slot, const std::string &url, bool fileExists);
    TStartResult RequestFtpEntryAgain(TTransferSlot &slot);
    // Starts the entry's FTP request with the answer given about its local file.
    void StartFtpRequest(TTransferSlot &slot);
    // Starts the request of an entry that active mode failed once more, in passive mode; false
    // when it cannot help (passive already, another failure, an abort).
    bool RetryInPassiveMode(TTransferSlot &slot);
    void icsFtpClientDisplay(TTransferSlot &slot, const std::string &msg);
    void icsFtpClientCommand(TTransferSlot &slot, const std::string &cmd);
    void icsFtpClientResponse(TTransferSlot &slot);
    void icsFtpClientSessionConnected(TTransferSlot &slot, uint16_t error);
    void icsFtpClientSessionClosed(TTransferSlot &slot, uint16_t error);
    void icsFtpClientReadyToTransmit(TTransferSlot &slot);
    void icsFtpClientProgress(TTransferSlot &slot, int64_t count);
    void icsFtpClientStateChange(TTransferSlot &slot);
    void icsFtpClientRequestDone(TTransferSlot &slot, uint16_t error);
    // One login for consecutive entries on the same server, per slot: whether the pending entry
    // the batch takes next logs in as the slot's client does now (host, port, user, password,
    // mode), so that the running request keeps its login for it; whether a free slot's kept login
    // serves an entry; whether the next entry goes to the same plain http server, so that the
    // slot's HTTP connection is kept for it; and the end of the kept logins (with QUIT) and HTTP
    // connections of slots without a request (the batch's end, Abort All, no further entry),
    // which leaves running requests alone.
    int NextPendingEntry() const;
    bool NextEntryKeepsFtpLogin(const TTransferSlot &slot);
    bool NextEntryKeepsHttpConnection(const std::string &url) const;
    bool KeptLoginServes(const TTransferSlot &slot, int index) const;
    void CloseKeptConnections();

    // ---- the whole batch's figures and the sizes learned ahead (BatchFigures.cpp) ----
    void ReportFigures(bool now);
    TPendingSums SumPending() const;
    void StartProbing();
    void StopProbing();
    void ProbeNext();
    void ProbeDone(const TProbeResult &result);
    static std::string ProbeServer(const std::string &url);

    // ---- what the views learn ----
    void ReportStep(TTransferSlot &slot, TEntryStep step);
    void ReportStarted(TTransferSlot &slot, const std::string &remoteName, int64_t size, int64_t offset);
    void ReportProgress(TTransferSlot &slot, int64_t bytes);
    // Marks the slot's entry with its outcome and tells the views.
    void MarkCurrent(TTransferSlot &slot, TEntryOutcome outcome, const std::string &reason = std::string());

    void LogLine(const std::string &line);
    void LogDetail(const std::string &line);
    // A line about the slot's entry: while several slots run, it begins with the entry's local
    // name, so that the lines of different entries can be told apart.
    void LogLine(const TTransferSlot &slot, const std::string &line);
    void LogDetail(const TTransferSlot &slot, const std::string &line);
    // The list, a status or a resume record changed: saved soon after.
    void ListChanged();
    void SaveList();
    void SetStatus(int index, const std::string &status);
    void PadStatuses();
    void ApplyIdleSet();
    void ApplyRunningSet();
    bool HasCurrentEntry(const TTransferSlot &slot) const;
    TStartResult FailToStart(TTransferSlot &slot, const std::string &reason);
    void EndEntry(TTransferSlot &slot);
    void AbortSlot(TTransferSlot &slot);
    void WaitForRequestEnd();
    void ReleaseHttpFile(TTransferSlot &slot);
    void AbortUnwritableDocument(TTransferSlot &slot);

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
    void ForgetRunningEntries();
    void SaveEntries(TSelection selection);
    void AppendEntries(std::vector<std::string> entries);
};
