// Retries: the wait after a failure that may pass, the next attempt of the same entry, and the
// wait's end by an abort or a deletion.
#include "manager/Main.h"

#include "manager/EntryURL.h"
#include "manager/TransferSlot.h"
#include "settings/Globals.h"
#include "util/IdleTimer.h"
#include "util/Stringroutines.h"

int TDownloadManager::RunTimeout() const
{
    return Run.Timeout.value_or(Timeout);
}

// Decides on a failed attempt: when the failure may pass and retries are left, the entry waits
// and stays pending (true); otherwise the caller marks it (false).
bool TDownloadManager::RetryLater(TTransferSlot &slot, const TFailure &failure)
{
    const int retries = Run.Retries.value_or(Retries);
    if (slot.UserAborted || AbortAll || !HasCurrentEntry(slot) || slot.RetryCount >= retries ||
        !IsTransientFailure(failure.Kind, failure.Code))
        return false;
    ++slot.RetryCount;
    // The retry's If-Range needs it.
    KeepResumeRecord(slot);
    const int seconds = RetryDelaySeconds(slot.RetryCount, failure.RetryAfter);
    LogLine(slot, "Retrying in " + std::to_string(seconds) + " s (" + std::to_string(slot.RetryCount) +
                      " of " + std::to_string(retries) + "): " + failure.Reason);
    slot.RetryWaiting = true;
    slot.RequestActive = false;
    slot.RetryTimer->Start(seconds);
    TEntryWaitingEvent waiting;
    waiting.Index = slot.Index;
    waiting.URL = DisplayURL(FURLList[static_cast<size_t>(slot.Index)]);
    waiting.LocalName = FileNamePart(slot.DestinationFile);
    waiting.Reason = EscapeControls(failure.Reason);
    waiting.Seconds = seconds;
    waiting.Retry = slot.RetryCount;
    waiting.Retries = retries;
    View.EntryWaiting(waiting);
    RefreshEntry(slot.Index);
    return true;
}

// The wait is over: the same entry is requested again, continuing its local file when an attempt
// of this turn wrote to it or the user chose to resume it.
void TDownloadManager::RetryNow(TTransferSlot &slot)
{
    if (!slot.RetryWaiting)
        return;
    slot.RetryWaiting = false;
    if (!HasCurrentEntry(slot)) {
        EndEntry(slot);
        ContinueBatch();
        return;
    }
    RefreshEntry(slot.Index);
    slot.EntrySize = -1;
    slot.EntryBytes = 0;
    slot.EntryOffset = -1;
    const bool ftp = FURLList[static_cast<size_t>(slot.Index)].compare(0, 6, "ftp://") == 0;
    const TStartResult result = ftp ? RequestFtpEntryAgain(slot)
                                    : RequestHttpEntryAgain(slot, slot.ResumeChosen || slot.TurnWroteFile);
    if (result == srStarted) {
        slot.RequestActive = true;
        return;
    }
    ContinueBatch();
}

// An abort, or the deletion of the waiting entry, ends the wait: an abort marks the entry, and the
// batch goes on from the event loop, as after a request's end.
void TDownloadManager::EndRetryWait(TTransferSlot &slot)
{
    slot.RetryWaiting = false;
    slot.RetryTimer->Stop();
    if (HasCurrentEntry(slot)) {
        if (slot.UserAborted)
            MarkCurrent(slot, eoAborted);
        else
            RefreshEntry(slot.Index);
    }
    EndEntry(slot);
    Deferred.Post([this] {
        if (BatchActive)
            ContinueBatch();
    });
}
