#pragma once

#include <string>
#include <vector>

#include "manager/TransferEvents.h"

// Kinds of the platform's message dialogs the download manager shows.
enum TMsgDlgType
{
    mtInformation, // caption as given, information icon, OK
    mtError,       // caption as given, error icon, OK
};

// What the user answered when the local file already exists; both prompts offer all four.
// Closing a prompt by its close box is fxSkip.
enum TFileExistsAnswer
{
    fxSkip,
    fxReplace,
    fxResume,
    fxRename, // "Keep Both": the download goes to the first free "name.N.ext"
};

// The two states of the nine transfer controls (Begin Transfer, Abort Transfer, Abort All
// Transfers, each as a button, a File menu item and a tray menu item):
//   csIdle:    the three Begin controls enabled, the six Abort controls disabled;
//   csRunning: the three Begin controls disabled, the six Abort controls enabled.
// Before the first set is applied the view shows the start set: csIdle except the tray's
// "Abort All Transfers", which starts enabled.
enum TControlSet
{
    csIdle,
    csRunning
};

// Whatever shows the download manager: the desktop main window, the terminal batch command, or a
// test's scripted view. The manager calls it on its own thread; the modal calls (message boxes,
// prompts, dialogs) keep the event loop running while they wait for the user.
class TManagerView
{
public:
    virtual ~TManagerView() = default;

    // A message dialog with the given caption and text (texts may begin with a line break).
    virtual void ShowMessage(TMsgDlgType kind, const std::string &caption, const std::string &text) = 0;
    // A question box (question icon, Yes and No); true for Yes.
    virtual bool AskYesNo(const std::string &caption, const std::string &text) = 0;

    // The "Local File Exists" prompt: shows path followed by " already exists." and offers Skip,
    // Replace, Resume and Keep Both; ftp tells the FTP entry's prompt from the HTTP entry's.
    virtual TFileExistsAnswer ShowFileExists(const std::string &path, bool ftp) = 0;

    // The "Authorization Needed" prompt for the entry at index, whose URL is given as it may be
    // shown. The view keeps what was typed the previous time and shows it again. Returns false
    // when the user cancelled (Cancel, Esc, close box); otherwise true with userName and password
    // filled in.
    virtual bool AskAuthorization(int index, const std::string &url, std::string &userName,
                                  std::string &password) = 0;

    // The batch and its entries, as they go (see TransferEvents.h). The views build their labels,
    // tool tip, progress line and summary from these alone.
    virtual void BatchStarted(const TBatchStartedEvent &event) = 0;
    virtual void EntryStep(const TEntryStepEvent &event) = 0;
    virtual void EntryStarted(const TEntryStartedEvent &event) = 0;
    virtual void EntryProgress(const TEntryProgressEvent &event) = 0;
    virtual void EntryWaiting(const TEntryWaitingEvent &event) = 0;
    virtual void EntryEnded(const TEntryEndedEvent &event) = 0;
    virtual void BatchEnded(const TBatchEndedEvent &event) = 0;
    // The whole batch's figures (see TBatchMeter), at most once a second while a batch runs and
    // once more before BatchEnded.
    virtual void BatchProgress(const TBatchProgressEvent &event) = 0;

    // Applies one control set as a whole.
    virtual void ApplyControlSet(TControlSet set) = 0;

    // Indexes of the selected rows of the entry list, ascending.
    virtual std::vector<int> SelectedRows() = 0;

    // The list file dialogs, opened in initialDir. "Save List As" asks before overwriting; returns
    // false on Cancel. "Select List To Add" allows several files; returns them in the order the
    // user gave them, none on Cancel. Both filter "Text Files|*.TXT|All Files|*.*", extension TXT.
    virtual bool ExecuteSaveList(const std::string &initialDir, std::string &fileName) = 0;
    virtual std::vector<std::string> ExecuteOpenList(const std::string &initialDir) = 0;

    // The warning beep of a rejected URL.
    virtual void Beep() = 0;

    // Row notifications, sent after the manager's lists have changed (EntryFacts() included: a
    // size learned, a reason). Rows are drawn from the manager's URLList(), StatusList() and
    // EntryFacts(), the URL through TDownloadManager::DisplayURL so that a
    // password written into it is never shown.
    virtual void EntriesAdded(int first, int count) = 0; // appended at the end
    virtual void EntryChanged(int index) = 0;
    virtual void EntriesRemoved(int first, int count) = 0; // one contiguous run
    virtual void EntriesReset() = 0;                       // any other change of the row set

    // Ends the application after an unexpected error: the event loop stops and the normal
    // shutdown (which saves the settings and the list) follows, without the close confirmation.
    virtual void TerminateApplication() = 0;
};
