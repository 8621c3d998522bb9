// What the views learn of an entry in transfer: its steps, the start of its data, its progress
// and its outcome.
#include "manager/Main.h"

#include "manager/EntryStatus.h"
#include "manager/EntryURL.h"
#include "manager/TransferSlot.h"
#include "util/Stringroutines.h"

void TDownloadManager::ReportStep(TTransferSlot &slot, TEntryStep step)
{
    if (HasCurrentEntry(slot))
        View.EntryStep({slot.Index, step});
}

void TDownloadManager::ReportStarted(TTransferSlot &slot, const std::string &remoteName, int64_t size,
                                     int64_t offset)
{
    slot.EntrySize = size;
    slot.EntryBytes = offset;
    slot.EntryOffset = offset;
    slot.EntryRate.Restart();
    if (!HasCurrentEntry(slot))
        return;
    TEntryFacts &facts = FEntryFacts[static_cast<size_t>(slot.Index)];
    facts.Bytes = offset;
    if (size >= 0)
        facts.Size = size;
    TEntryStartedEvent started;
    started.Index = slot.Index;
    started.URL = DisplayURL(FURLList[static_cast<size_t>(slot.Index)]);
    started.LocalName = FileNamePart(slot.DestinationFile);
    started.RemoteName = EscapeControls(remoteName);
    started.Size = size;
    started.Offset = offset;
    Meter.EntryStarted(started, slot.Number);
    View.EntryStarted(started);
    // The data flows: a size may be learned ahead meanwhile.
    Deferred.Post([this] { ProbeNext(); });
}

void TDownloadManager::ReportProgress(TTransferSlot &slot, int64_t bytes)
{
    slot.EntryBytes = bytes;
    const uint32_t tick = GetTickCount();
    const double rate = slot.EntryRate.Sample(bytes, tick);
    if (!HasCurrentEntry(slot))
        return;
    FEntryFacts[static_cast<size_t>(slot.Index)].Bytes = bytes;
    const TEntryProgressEvent progress{slot.Index, bytes, slot.EntrySize, rate, Now() - slot.StartTime};
    Meter.EntryProgress(progress, tick, slot.Number);
    // The batch's figures first, so that a view drawing this progress draws them with it.
    ReportFigures(false);
    View.EntryProgress(progress);
}

// The entry's outcome, for its status, the views and the batch's counts.
void TDownloadManager::MarkCurrent(TTransferSlot &slot, TEntryOutcome outcome, const std::string &reason)
{
    if (!HasCurrentEntry(slot))
        return;
    const TDateTime elapsed = Now() - slot.StartTime;
    // From now on StartTime holds the elapsed time, as the status of a transferred entry shows it.
    if (outcome == eoTransferred) {
        slot.StartTime = elapsed;
        // A whole file needs nothing kept for a resume.
        if (!ResumeRecords.empty())
            ResumeRecords.erase(FURLList[static_cast<size_t>(slot.Index)]);
    } else {
        KeepResumeRecord(slot);
    }
    slot.HttpDocOpen = false;
    if (outcome != eoSkipped)
        NoteBatchFile(slot, outcome);
    TEntryFacts &facts = FEntryFacts[static_cast<size_t>(slot.Index)];
    facts.Bytes = -1;
    facts.Reason = outcome == eoFailed ? EscapeControls(reason) : std::string();
    if (outcome == eoTransferred)
        facts.Size = slot.EntryBytes;
    if (outcome == eoTransferred || outcome == eoSkipped)
        facts.LocalFile = slot.DestinationFile;
    SetStatus(slot.Index, OutcomeStatus(outcome, elapsed));
    switch (outcome) {
    case eoTransferred:
        ++Tally.Transferred;
        break;
    case eoSkipped:
        ++Tally.Skipped;
        break;
    case eoFailed:
        ++Tally.Failed;
        break;
    case eoAborted:
        ++Tally.Aborted;
        break;
    }
    TEntryEndedEvent ended;
    ended.Index = slot.Index;
    ended.Outcome = outcome;
    ended.URL = DisplayURL(FURLList[static_cast<size_t>(slot.Index)]);
    ended.LocalName = FileNamePart(slot.DestinationFile);
    ended.Reason = EscapeControls(reason);
    ended.Bytes = slot.EntryBytes;
    ended.Elapsed = elapsed;
    Meter.EntryEnded(ended, GetTickCount(), slot.Number);
    View.EntryEnded(ended);
    ReportFigures(false);
}
