// The batch: Begin Transfer, starting an entry in a slot, the search for the next entry to start,
// the free slots taking the next entries, the step after every entry, the abort commands and the
// two control sets.
#include "manager/Main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "ftp/Ftpcli.h"
#include "http/HttpProt.h"
#include "manager/AutoSave.h"
#include "manager/EntryStatus.h"
#include "manager/EntryURL.h"
#include "manager/TransferSlot.h"
#include "settings/Destination.h"
#include "settings/Globals.h"
#include "util/Fileroutines.h"
#include "util/Stringroutines.h"

namespace {

// What is at a local file's place, looked at once as its entry starts.
enum TLocalPlace
{
    lpNothing,
    lpFile,
    lpLink,
};

TLocalPlace LookAtLocalPlace(const std::string &path)
{
    struct stat info
    {};
    if (lstat(path.c_str(), &info) != 0)
        return lpNothing;
    return S_ISLNK(info.st_mode) ? lpLink : S_ISDIR(info.st_mode) ? lpNothing : lpFile;
}

} // namespace

void TDownloadManager::ApplyIdleSet()
{
    Running = false;
    View.ApplyControlSet(csIdle);
    EndBatch();
}

void TDownloadManager::ApplyRunningSet()
{
    Running = true;
    View.ApplyControlSet(csRunning);
}

void TDownloadManager::EndBatch()
{
    CloseKeptConnections();
    if (!BatchActive)
        return;
    StopProbing();
    ReportFigures(true);
    BatchActive = false;
    TBatchEndedEvent ended = Tally;
    ended.Pending = static_cast<int>(std::count_if(FStatusList.begin(), FStatusList.end(), IsPendingStatus));
    ended.Pending += static_cast<int>(FURLList.size() - std::min(FURLList.size(), FStatusList.size()));
    // The end of a batch is saved at once, whatever the pace of the saves during it.
    AutoSaver->Flush();
    View.BatchEnded(ended);
}

std::string TDownloadManager::RunDestination() const
{
    return Run.Destination ? *Run.Destination : DestinationDirectory;
}

bool TDownloadManager::Detailed() const
{
    return Run.DebugLevel.value_or(DebugLevel) == 2;
}

int TDownloadManager::RunSlots() const
{
    return std::clamp(Run.SimultaneousTransfers.value_or(SimultaneousTransfers), 1, MaxSimultaneousTransfers);
}

// The entry's request (or its start) is over, whatever became of the entry.
void TDownloadManager::EndEntry(TTransferSlot &slot)
{
    if (HasCurrentEntry(slot))
        FEntryFacts[static_cast<size_t>(slot.Index)].Bytes = -1;
    // An entry that ended without an outcome (deleted while in transfer) leaves the figures.
    Meter.EntryDropped(slot.Number);
    // An entry that leaves its slot unmarked may be started again.
    if (HasCurrentEntry(slot) && static_cast<size_t>(slot.Index) < FStatusList.size() &&
        FStatusList[static_cast<size_t>(slot.Index)].empty())
        StartHint = std::min(StartHint, slot.Index);
    slot.EntryActive = false;
    slot.RequestActive = false;
    slot.AuthorizationPromptCount = 0;
    slot.RetryCount = 0;
    if (slot.AwaitingPrompt) {
        slot.AwaitingPrompt = false;
        PromptQueue.erase(std::remove(PromptQueue.begin(), PromptQueue.end(), &slot), PromptQueue.end());
    }
}

TStartResult TDownloadManager::FailToStart(TTransferSlot &slot, const std::string &reason)
{
    LogLine(slot,
            "Cannot start " + DisplayURL(FURLList[static_cast<size_t>(slot.Index)]) + ": " + reason + ".");
    MarkCurrent(slot, eoFailed, reason);
    EndEntry(slot);
    return srSkipped;
}

void TDownloadManager::btnBeginTransferClick()
{
    BeginBatch(TRunOptions());
}

void TDownloadManager::BeginBatch(const TRunOptions &options)
{
    // A second Begin Transfer while an entry is being started (its prompt is open) is ignored.
    if (Running || AnyEntryActive())
        return;
    Run = options;
    AbortAll = false;
    StartRefused = false;
    // The only walk over the whole list per batch: statuses may have been changed from outside.
    PendingHint = 0;
    StartHint = 0;
    if (FindNextPending() == -1) {
        View.ShowMessage(mtInformation, "Information", "\nThere are no files to download.");
        return;
    }
    SlotLimit = RunSlots();
    while (static_cast<int>(Slots.size()) < SlotLimit)
        AddSlot();
    BatchActive = true;
    Tally = TBatchEndedEvent();
    BatchFiles.clear();
    View.BatchStarted(
        {static_cast<int>(std::count_if(FStatusList.begin(), FStatusList.end(), IsPendingStatus)),
         SlotLimit});
    StartProbing();
    ReportFigures(true);
    FillSlots();
    if (!AnyEntryActive())
        EndBatch();
    else if (!Running)
        ApplyRunningSet();
}

TStartResult TDownloadManager::StartEntry(TTransferSlot &slot, int index)
{
    std::string destination = RunDestination();
    AddTrailingBackslash(destination);
    // The setting keeps the separator from now on, and is saved so.
    if (Run.Destination)
        Run.Destination = destination;
    else
        DestinationDirectory = destination;
    // The desktop's download directory and one given for the run are made when missing.
    std::string refusal = PrepareDestination(destination, false);
    if (!refusal.empty() && (Run.Destination || destination == DefaultDestinationDirectory()))
        refusal = PrepareDestination(destination, true);
    if (!refusal.empty()) {
        View.ShowMessage(mtError, "Error", "\n" + refusal);
        return srRefused;
    }
    PadStatuses();
    slot.BeginTurn(index);
    LastStarted = &slot;
    const std::string url = FURLList[static_cast<size_t>(index)];
    slot.DestinationFile = destination + LocalNameOfURL(url);
    slot.StartTime = Now();
    const std::string problem = CheckEntryURL(url);
    if (!problem.empty())
        return FailToStart(slot, problem);
    // Never write through a link planted where the file is to go.
    const TLocalPlace place = LookAtLocalPlace(slot.DestinationFile);
    if (place == lpLink)
        return FailToStart(slot, "the local file " + slot.DestinationFile + " is a symbolic link");
    const bool exists = place == lpFile;
    const TStartResult result =
        IsHttpURL(url) ? StartHTTPEntry(slot, url, exists) : StartFTPEntry(slot, url, exists);
    if (result == srStarted)
        slot.RequestActive = true;
    else if (slot.EntryActive)
        EndEntry(slot);
    return result;
}

int TDownloadManager::FindNextPending()
{
    if (AbortAll)
        return -1;
    PadStatuses();
    const int count = static_cast<int>(FURLList.size());
    for (int i = std::clamp(PendingHint, 0, count); i < count; ++i) {
        if (FStatusList[static_cast<size_t>(i)].empty()) {
            PendingHint = i;
            return i;
        }
    }
    PendingHint = count;
    return -1;
}

int TDownloadManager::FindNextStartable()
{
    if (AbortAll || StartRefused)
        return -1;
    PadStatuses();
    const int count = static_cast<int>(FURLList.size());
    // Past the hint lie only the entries started last (at most one per slot) before the next
    // pending one, so each search is short whatever the list's length.
    for (int i = std::clamp(StartHint, 0, count); i < count; ++i) {
        if (FStatusList[static_cast<size_t>(i)].empty() && !InSlot(i)) {
            StartHint = i;
            return i;
        }
    }
    StartHint = count;
    return -1;
}

void TDownloadManager::FillSlots()
{
    // While a prompt is open the entries behind it wait, as they would behind a single transfer.
    while (BatchActive && !PromptOpen) {
        const int index = FindNextStartable();
        if (index == -1) {
            // Nothing more to start: free slots give up the logins they kept for it.
            CloseKeptConnections();
            break;
        }
        TTransferSlot *slot = FreeSlot(index);
        if (slot == nullptr || LocalFileBusy(index))
            break;
        // Once one entry runs the batch counts as running, also while the next one's question is
        // open (with one slot no entry runs at that point, as before).
        if (!Running && AnyEntryActive())
            ApplyRunningSet();
        if (StartEntry(*slot, index) == srRefused) {
            StartRefused = true;
            break;
        }
    }
}

// Two entries of one name must not write one file at once: the later one waits until the earlier
// has ended, and then meets its file as it would in a sequential batch (asked, skipped, renamed).
bool TDownloadManager::LocalFileBusy(int index) const
{
    std::string destination = RunDestination();
    AddTrailingBackslash(destination);
    const std::string file = destination + LocalNameOfURL(FURLList[static_cast<size_t>(index)]);
    return std::any_of(Slots.begin(), Slots.end(), [&file](const auto &slot) {
        return slot->EntryActive && slot->DestinationFile == file;
    });
}

void TDownloadManager::ContinueBatch()
{
    FillSlots();
    if (!AnyEntryActive())
        ApplyIdleSet();
}

// Stops whatever the slot's entry is doing; the user's abort also marks it (UserAborted).
void TDownloadManager::AbortSlot(TTransferSlot &slot)
{
    if (slot.icsHTTP->State() != httpReady)
        slot.icsHTTP->Abort();
    // The asynchronous abort: its completion comes through the usual request-done event, so the
    // handler of the aborted entry never runs inside this command.
    if (slot.icsFtpClient->State() != ftpReady)
        slot.icsFtpClient->AbortAsync();
    if (slot.RetryWaiting)
        EndRetryWait(slot);
    if (slot.AwaitingPrompt) {
        if (slot.UserAborted && HasCurrentEntry(slot))
            MarkCurrent(slot, eoAborted);
        EndEntry(slot);
        Deferred.Post([this] { ContinueBatch(); });
    }
}

void TDownloadManager::btnAbortTransferClick()
{
    LogLine("User Aborted Transfer");
    const std::vector<int> selected = View.SelectedRows();
    std::vector<TTransferSlot *> targets;
    for (const auto &slot : Slots) {
        if (slot->EntryActive && HasCurrentEntry(*slot) &&
            std::find(selected.begin(), selected.end(), slot->Index) != selected.end())
            targets.push_back(slot.get());
    }
    if (targets.empty()) {
        if (TTransferSlot *earliest = EarliestActive())
            targets.push_back(earliest);
    }
    for (TTransferSlot *slot : targets) {
        slot->UserAborted = true;
        AbortSlot(*slot);
    }
}

void TDownloadManager::btnAbortAllTransfersClick()
{
    AbortAll = true;
    LogLine("User Aborted All Transfers");
    for (const auto &slot : Slots) {
        if (!slot->EntryActive)
            continue;
        slot->UserAborted = true;
        AbortSlot(*slot);
    }
    CloseKeptConnections();
}
