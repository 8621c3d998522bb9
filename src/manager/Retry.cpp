// Retries: the wait after a failure that may pass, the next attempt of the same entry, and the
// wait's end by an abort or a deletion.
#include "manager/Main.h"

#include "manager/EntryURL.h"
#include "settings/Globals.h"
#include "util/IdleTimer.h"
#include "util/Stringroutines.h"

int TDownloadManager::RunTimeout() const
{
    return Run.Timeout.value_or(Timeout);
}

// Decides on a failed attempt: when the failure may pass and retries are left, the entry waits
// and stays pending (true); otherwise the caller marks it (false).
bool TDownloadManager::RetryLater(const TFailure &failure)
{
    const int retries = Run.Retries.value_or(Retries);
    if (UserAborted || AbortAll || !HasCurrentEntry() || RetryCount >= retries ||
        !IsTransientFailure(failure.Kind, failure.Code))
        return false;
    ++RetryCount;
    // The retry's If-Range needs it.
    KeepResumeRecord();
    const int seconds = RetryDelaySeconds(RetryCount, failure.RetryAfter);
    LogLine("Retrying in " + std::to_string(seconds) + " s (" + std::to_string(RetryCount) + " of " +
            std::to_string(retries) + "): " + failure.Reason);
    RetryWaiting = true;
    RequestActive = false;
    RetryTimer->Start(seconds);
    TEntryWaitingEvent waiting;
    waiting.Index = FCurrentIndex;
    waiting.URL = DisplayURL(FURLList[static_cast<size_t>(FCurrentIndex)]);
    waiting.LocalName = FileNamePart(DestinationFile);
    waiting.Reason = EscapeControls(failure.Reason);
    waiting.Seconds = seconds;
    waiting.Retry = RetryCount;
    waiting.Retries = retries;
    View.EntryWaiting(waiting);
    RefreshEntry(FCurrentIndex);
    return true;
}

// The wait is over: the same entry is requested again, continuing its local file when an attempt
// of this turn wrote to it or the user chose to resume it.
void TDownloadManager::RetryNow()
{
    if (!RetryWaiting)
        return;
    RetryWaiting = false;
    if (!HasCurrentEntry()) {
        EndEntry();
        ContinueBatch();
        return;
    }
    RefreshEntry(FCurrentIndex);
    EntrySize = -1;
    EntryBytes = 0;
    EntryOffset = -1;
    const bool ftp = FURLList[static_cast<size_t>(FCurrentIndex)].compare(0, 6, "ftp://") == 0;
    const TStartResult result =
        ftp ? RequestFtpEntryAgain() : RequestHttpEntryAgain(ResumeChosen || TurnWroteFile);
    if (result == srStarted) {
        RequestActive = true;
        return;
    }
    ContinueBatch();
}

// An abort, or the deletion of the waiting entry, ends the wait: an abort marks the entry, and the
// batch goes on from the event loop, as after a request's end.
void TDownloadManager::EndRetryWait()
{
    RetryWaiting = false;
    RetryTimer->Stop();
    if (HasCurrentEntry()) {
        if (UserAborted)
            MarkCurrent(eoAborted);
        else
            RefreshEntry(FCurrentIndex);
    }
    EndEntry();
    Deferred.Post([this] {
        if (Running && !EntryActive)
            ContinueBatch();
    });
}
