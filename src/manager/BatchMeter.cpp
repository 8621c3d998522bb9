#include "manager/BatchMeter.h"

#include <cmath>

void TBatchMeter::BatchStarted(bool estimate)
{
    *this = TBatchMeter();
    Estimate = estimate;
}

void TBatchMeter::EntryStarted(const TEntryStartedEvent &event)
{
    // A request repeated for the same entry (credentials given) starts its figures again.
    UnderWay = true;
    Bytes = event.Offset;
    Size = event.Size;
}

void TBatchMeter::Advance(int64_t bytes, uint32_t tick)
{
    if (bytes > Bytes)
        Fresh += bytes - Bytes;
    Bytes = bytes;
    Recent.Add(Fresh, tick);
}

void TBatchMeter::EntryProgress(const TEntryProgressEvent &event, uint32_t tick)
{
    if (!UnderWay)
        return;
    Advance(event.Bytes, tick);
    if (event.Size >= 0)
        Size = event.Size;
}

void TBatchMeter::EntryEnded(const TEntryEndedEvent &event, uint32_t tick)
{
    if (UnderWay)
        Advance(event.Bytes, tick);
    ++FilesDone;
    switch (event.Outcome) {
    case eoTransferred:
        DoneBytes += event.Bytes;
        ++DoneKnown;
        DoneKnownBytes += event.Bytes;
        break;
    case eoFailed:
        ++Failed;
        DoneBytes += event.Bytes;
        break;
    case eoAborted:
        DoneBytes += event.Bytes;
        break;
    case eoSkipped:
        break;
    }
    EntryDropped();
}

void TBatchMeter::EntryDropped()
{
    UnderWay = false;
    Bytes = 0;
    Size = -1;
}

TBatchProgressEvent TBatchMeter::Figures(const TPendingSums &pending, uint32_t tick) const
{
    TBatchProgressEvent figures;
    figures.FilesDone = FilesDone;
    figures.FilesTotal = FilesDone + pending.Count + (UnderWay ? 1 : 0);
    figures.Failed = Failed;
    figures.BytesDone = DoneBytes + (UnderWay ? Bytes : 0);
    figures.Rate = Recent.Rate(tick);

    const bool sizeUnderWay = UnderWay && Size >= 0;
    const int known = DoneKnown + pending.Known + (sizeUnderWay ? 1 : 0);
    const int64_t knownBytes = DoneKnownBytes + pending.KnownBytes + (sizeUnderWay ? Size : 0);
    const int unknown = pending.Count - pending.Known;
    // What the batch holds for certain: the ended entries, the known sizes, and what has come of
    // an entry whose size is not known.
    int64_t total = DoneBytes + pending.KnownBytes + (UnderWay ? (Size >= 0 ? Size : Bytes) : 0);
    const bool unknownUnderWay = UnderWay && Size < 0;
    if (unknown > 0 || unknownUnderWay) {
        if (Estimate && known > 0) {
            const int64_t average = knownBytes / known;
            total += average * unknown;
            // The entry under way has at least what it has received.
            if (unknownUnderWay && average > Bytes)
                total += average - Bytes;
            figures.Estimated = true;
        } else {
            figures.UnknownSizes = unknown + (unknownUnderWay ? 1 : 0);
        }
    }
    figures.BytesTotal = total;
    if (figures.UnknownSizes == 0 && figures.Rate > 0) {
        const int64_t rest = total - figures.BytesDone;
        figures.SecondsLeft =
            rest > 0 ? static_cast<int64_t>(std::ceil(static_cast<double>(rest) / figures.Rate)) : 0;
    }
    return figures;
}
