// The batch: Begin Transfer, starting one entry, the search for the next pending entry, the step
// after every entry, the abort commands and the two control sets.
#include "manager/Main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "ftp/Ftpcli.h"
#include "http/HttpProt.h"
#include "manager/AutoSave.h"
#include "manager/EntryStatus.h"
#include "manager/EntryURL.h"
#include "settings/Globals.h"
#include "util/Fileroutines.h"
#include "util/Stringroutines.h"

namespace {

// An existing directory that is not marked read-only. Write permission bits are looked at as well
// as access(), because access() grants everything to the superuser.
bool DestinationUsable(const std::string &directory)
{
    struct stat info
    {};
    if (directory.empty() || stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return (info.st_mode & 0222) != 0 && access(directory.c_str(), W_OK) == 0;
}

bool IsSymbolicLink(const std::string &path)
{
    struct stat info
    {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

bool TDownloadManager::HttpBusy() const
{
    return icsHTTP && icsHTTP->State() != httpReady;
}

bool TDownloadManager::FtpBusy() const
{
    return icsFtpClient && icsFtpClient->State() != ftpReady;
}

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
    QuitKeptFtpLogin();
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

// The entry's request (or its start) is over, whatever became of the entry.
void TDownloadManager::EndEntry()
{
    if (HasCurrentEntry())
        FEntryFacts[static_cast<size_t>(FCurrentIndex)].Bytes = -1;
    // An entry that ended without an outcome (deleted while in transfer) leaves the figures.
    Meter.EntryDropped();
    EntryActive = false;
    RequestActive = false;
    AuthorizationPromptCount = 0;
    RetryCount = 0;
}

TStartResult TDownloadManager::FailToStart(const std::string &reason)
{
    LogLine("Cannot start " + DisplayURL(FURLList[static_cast<size_t>(FCurrentIndex)]) + ": " + reason + ".");
    MarkCurrent(eoFailed, reason);
    EndEntry();
    return srSkipped;
}

void TDownloadManager::btnBeginTransferClick()
{
    BeginBatch(TRunOptions());
}

void TDownloadManager::BeginBatch(const TRunOptions &options)
{
    // A second Begin Transfer while an entry is being started (its prompt is open) is ignored.
    if (Running || EntryActive)
        return;
    Run = options;
    UserAborted = false;
    AbortAll = false;
    // The only walk over the whole list per batch: statuses may have been changed from outside.
    PendingHint = 0;
    if (FindNextPending() == -1) {
        View.ShowMessage(mtInformation, "Information", "\nThere are no files to download.");
        return;
    }
    BatchActive = true;
    Tally = TBatchEndedEvent();
    BatchFiles.clear();
    View.BatchStarted(
        {static_cast<int>(std::count_if(FStatusList.begin(), FStatusList.end(), IsPendingStatus))});
    StartProbing();
    ReportFigures(true);
    if (StartNextPending() == srStarted)
        ApplyRunningSet();
    else
        EndBatch();
}

TStartResult TDownloadManager::StartEntry(int index)
{
    UserAborted = false;
    AbortAll = false;
    std::string destination = RunDestination();
    AddTrailingBackslash(destination);
    // The setting keeps the separator from now on, and is saved so.
    if (Run.Destination)
        Run.Destination = destination;
    else
        DestinationDirectory = destination;
    if (!DestinationUsable(destination)) {
        View.ShowMessage(mtError, "Error",
                         "\nThe destination directory \"" + destination + "\" does not exist.");
        return srRefused;
    }
    PadStatuses();
    FCurrentIndex = index;
    CurrentEntryDeleted = false;
    EntryActive = true;
    RequestActive = false;
    EntrySize = -1;
    EntryBytes = 0;
    EntryOffset = -1;
    // A new turn of the entry: nothing of an earlier one decides how its attempts go.
    RetryCount = 0;
    ResumeChosen = false;
    TurnWroteFile = false;
    HttpDocOpen = false;
    const std::string url = FURLList[static_cast<size_t>(index)];
    DestinationFile = destination + LocalNameOfURL(url);
    StartTime = Now();
    const std::string problem = CheckEntryURL(url);
    if (!problem.empty())
        return FailToStart(problem);
    // Never write through a link planted where the file is to go.
    if (IsSymbolicLink(DestinationFile))
        return FailToStart("the local file " + DestinationFile + " is a symbolic link");
    TStartResult result = IsHttpURL(url) ? StartHTTPEntry(url) : StartFTPEntry(url);
    if (result == srStarted)
        RequestActive = true;
    else
        EntryActive = false;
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

TStartResult TDownloadManager::StartNextPending()
{
    for (;;) {
        const int index = FindNextPending();
        if (index == -1)
            return srNone;
        const TStartResult result = StartEntry(index);
        if (result != srSkipped)
            return result;
    }
}

void TDownloadManager::ContinueBatch()
{
    if (StartNextPending() == srStarted)
        return;
    ApplyIdleSet();
}

void TDownloadManager::AbortBusyClients()
{
    if (HttpBusy())
        icsHTTP->Abort();
    // The asynchronous abort: its completion comes through the usual request-done event, so the
    // handler of the aborted entry never runs inside this command.
    if (FtpBusy())
        icsFtpClient->AbortAsync();
    if (RetryWaiting)
        EndRetryWait();
}

void TDownloadManager::btnAbortTransferClick()
{
    UserAborted = true;
    LogLine("User Aborted Transfer");
    AbortBusyClients();
}

void TDownloadManager::btnAbortAllTransfersClick()
{
    UserAborted = true;
    AbortAll = true;
    LogLine("User Aborted All Transfers");
    AbortBusyClients();
    QuitKeptFtpLogin();
}
