// What the views learn of the entry in transfer: its steps, the start of its data, its progress
// and its outcome.
#include "manager/Main.h"

#include "manager/EntryStatus.h"
#include "manager/EntryURL.h"
#include "util/Stringroutines.h"

void TDownloadManager::ReportStep(TEntryStep step)
{
    if (HasCurrentEntry())
        View.EntryStep({FCurrentIndex, step});
}

void TDownloadManager::ReportStarted(const std::string &remoteName, int64_t size, int64_t offset)
{
    EntrySize = size;
    EntryBytes = offset;
    EntryOffset = offset;
    EntryRate.Restart();
    if (!HasCurrentEntry())
        return;
    TEntryFacts &facts = FEntryFacts[static_cast<size_t>(FCurrentIndex)];
    facts.Bytes = offset;
    if (size >= 0)
        facts.Size = size;
    TEntryStartedEvent started;
    started.Index = FCurrentIndex;
    started.URL = DisplayURL(FURLList[static_cast<size_t>(FCurrentIndex)]);
    started.LocalName = FileNamePart(DestinationFile);
    started.RemoteName = EscapeControls(remoteName);
    started.Size = size;
    started.Offset = offset;
    Meter.EntryStarted(started);
    View.EntryStarted(started);
    // The data flows: a size may be learned ahead meanwhile.
    Deferred.Post([this] { ProbeNext(); });
}

void TDownloadManager::ReportProgress(int64_t bytes)
{
    EntryBytes = bytes;
    const uint32_t tick = GetTickCount();
    const double rate = EntryRate.Sample(bytes, tick);
    if (!HasCurrentEntry())
        return;
    FEntryFacts[static_cast<size_t>(FCurrentIndex)].Bytes = bytes;
    const TEntryProgressEvent progress{FCurrentIndex, bytes, EntrySize, rate, Now() - StartTime};
    Meter.EntryProgress(progress, tick);
    // The batch's figures first, so that a view drawing this progress draws them with it.
    ReportFigures(false);
    View.EntryProgress(progress);
}

// The entry's outcome, for its status, the views and the batch's counts.
void TDownloadManager::MarkCurrent(TEntryOutcome outcome, const std::string &reason)
{
    if (!HasCurrentEntry())
        return;
    const TDateTime elapsed = Now() - StartTime;
    // From now on StartTime holds the elapsed time, as the status of a transferred entry shows it.
    if (outcome == eoTransferred) {
        StartTime = elapsed;
        // A whole file needs nothing kept for a resume.
        if (!ResumeRecords.empty())
            ResumeRecords.erase(FURLList[static_cast<size_t>(FCurrentIndex)]);
    } else {
        KeepResumeRecord();
    }
    HttpDocOpen = false;
    if (outcome != eoSkipped)
        NoteBatchFile();
    TEntryFacts &facts = FEntryFacts[static_cast<size_t>(FCurrentIndex)];
    facts.Bytes = -1;
    facts.Reason = outcome == eoFailed ? EscapeControls(reason) : std::string();
    if (outcome == eoTransferred)
        facts.Size = EntryBytes;
    if (outcome == eoTransferred || outcome == eoSkipped)
        facts.LocalFile = DestinationFile;
    SetStatus(FCurrentIndex, OutcomeStatus(outcome, elapsed));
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
    ended.Index = FCurrentIndex;
    ended.Outcome = outcome;
    ended.URL = DisplayURL(FURLList[static_cast<size_t>(FCurrentIndex)]);
    ended.LocalName = FileNamePart(DestinationFile);
    ended.Reason = EscapeControls(reason);
    ended.Bytes = EntryBytes;
    ended.Elapsed = elapsed;
    Meter.EntryEnded(ended, GetTickCount());
    View.EntryEnded(ended);
    ReportFigures(false);
}
