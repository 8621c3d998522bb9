// The batch: Begin Transfer, starting one entry, the search for the next pending entry, the step
// after every entry, the abort commands and the two control sets.
#include "manager/Main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "ftp/Ftpcli.h"
#include "http/HttpProt.h"
#include "manager/EntryURL.h"
#include "settings/Globals.h"
#include "util/Fileroutines.h"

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
}

void TDownloadManager::ApplyRunningSet()
{
    Running = true;
    View.ApplyControlSet(csRunning);
}

void TDownloadManager::SetFileLabel(const std::string &text)
{
    FileLabel = text;
    View.SetFileTransferredLabel(text);
}

void TDownloadManager::MirrorFileLabelToTray()
{
    View.SetTrayToolTip(FileLabel);
}

std::string TDownloadManager::CurrentFileName() const
{
    return FileNamePart(DestinationFile);
}

void TDownloadManager::MarkCurrent(const std::string &status, const std::string &labelSuffix)
{
    SetFileLabel(CurrentFileName() + labelSuffix);
    SetStatus(CurrentIndex, status);
}

// The entry ends as transferred: from now on StartTime holds the elapsed time.
void TDownloadManager::MarkElapsed()
{
    StartTime = Now() - StartTime;
    MarkCurrent(FormatHHMMSS(StartTime), " finished.");
}

// The entry's request (or its start) is over, whatever became of the entry.
void TDownloadManager::EndEntry()
{
    EntryActive = false;
    RequestActive = false;
    AuthorizationPromptCount = 0;
}

TStartResult TDownloadManager::FailToStart(const std::string &reason)
{
    LogLine("Cannot start " + DisplayURL(URLList[static_cast<size_t>(CurrentIndex)]) + ": " + reason + ".");
    MarkCurrent(StatusFailed, " failed!");
    MirrorFileLabelToTray();
    EndEntry();
    return srSkipped;
}

void TDownloadManager::btnBeginTransferClick()
{
    // A second Begin Transfer while an entry is being started (its prompt is open) is ignored.
    if (Running || EntryActive)
        return;
    UserAborted = false;
    AbortAll = false;
    // The only walk over the whole list per batch: statuses may have been changed from outside.
    PendingHint = 0;
    if (FindNextPending() == -1) {
        View.ShowMessage(mtInformation, "Information", "\nThere are no files to download.");
        return;
    }
    if (StartNextPending() == srStarted)
        ApplyRunningSet();
}

TStartResult TDownloadManager::StartEntry(int index)
{
    UserAborted = false;
    AbortAll = false;
    AddTrailingBackslash(DestinationDirectory);
    if (!DestinationUsable(DestinationDirectory)) {
        View.ShowMessage(mtError, "Error",
                         "\nThe destination directory \"" + DestinationDirectory + "\" does not exist.");
        return srRefused;
    }
    PadStatuses();
    CurrentIndex = index;
    CurrentEntryDeleted = false;
    EntryActive = true;
    RequestActive = false;
    const std::string url = URLList[static_cast<size_t>(index)];
    DestinationFile = DestinationDirectory + LocalNameOfURL(url);
    StartTime = Now();
    const std::string problem = CheckEntryURL(url);
    if (!problem.empty())
        return FailToStart(problem);
    // Never write through a link planted where the file is to go.
    if (IsSymbolicLink(DestinationFile))
        return FailToStart("the local file " + DestinationFile + " is a symbolic link");
    TStartResult result = url.compare(0, 7, "http://") == 0 ? StartHTTPEntry(url) : StartFTPEntry(url);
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
    const int count = static_cast<int>(URLList.size());
    for (int i = std::clamp(PendingHint, 0, count); i < count; ++i) {
        if (StatusList[static_cast<size_t>(i)].empty()) {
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
}
