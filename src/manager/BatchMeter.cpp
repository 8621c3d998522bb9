#include "manager/BatchMeter.h"

#include <cmath>

void TBatchMeter::BatchStarted(bool estimate)
{
    *this = TBatchMeter();
    Estimate = estimate;
}

void TBatchMeter::EntryStarted(const TEntryStartedEvent &event, int slot)
{
    // A request repeated for the same entry (credentials given) starts its figures again.
    UnderWay[slot] = {event.Offset, event.Size};
}

void TBatchMeter::Advance(TUnderWay &entry, int64_t bytes, uint32_t tick)
{
    if (bytes > entry.Bytes)
        Fresh += bytes - entry.Bytes;
    entry.Bytes = bytes;
    Recent.Add(Fresh, tick);
}

void TBatchMeter::EntryProgress(const TEntryProgressEvent &event, uint32_t tick, int slot)
{
    const auto found = UnderWay.find(slot);
    if (found == UnderWay.end())
        return;
    Advance(found->second, event.Bytes, tick);
    if (event.Size >= 0)
        found->second.Size = event.Size;
}

void TBatchMeter::EntryEnded(const TEntryEndedEvent &event, uint32_t tick, int slot)
{
    if (const auto found = UnderWay.find(slot); found != UnderWay.end())
        Advance(found->second, event.Bytes, tick);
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
    EntryDropped(slot);
}

void TBatchMeter::EntryDropped(int slot)
{
    UnderWay.erase(slot);
}

TBatchProgressEvent TBatchMeter::Figures(const TPendingSums &pending, uint32_t tick) const
{
    // The entries under way: how many, their bytes so far, those of known size and their sizes,
    // and what has come of those whose size is not known.
    int entriesUnderWay = 0;
    int64_t bytesUnderWay = 0;
    int sizesUnderWay = 0;
    int64_t knownUnderWay = 0;
    int64_t receivedUnknown = 0;
    for (const auto &[slot, entry] : UnderWay) {
        ++entriesUnderWay;
        bytesUnderWay += entry.Bytes;
        if (entry.Size >= 0) {
            ++sizesUnderWay;
            knownUnderWay += entry.Size;
        } else {
            receivedUnknown += entry.Bytes;
        }
    }
    const int unknownUnderWay = entriesUnderWay - sizesUnderWay;

    TBatchProgressEvent figures;
    figures.FilesDone = FilesDone;
    figures.FilesTotal = FilesDone + pending.Count + entriesUnderWay;
    figures.Failed = Failed;
    figures.BytesDone = DoneBytes + bytesUnderWay;
    figures.Rate = Recent.Rate(tick);

    const int known = DoneKnown + pending.Known + sizesUnderWay;
    const int64_t knownBytes = DoneKnownBytes + pending.KnownBytes + knownUnderWay;
    const int unknown = pending.Count - pending.Known;
    // What the batch holds for certain: the ended entries, the known sizes, and what has come of
    // the entries whose size is not known.
    int64_t total = DoneBytes + pending.KnownBytes + knownUnderWay + receivedUnknown;
    if (unknown > 0 || unknownUnderWay > 0) {
        if (Estimate && known > 0) {
            const int64_t average = knownBytes / known;
            total += average * unknown;
            // An entry under way has at least what it has received.
            for (const auto &[slot, entry] : UnderWay) {
                if (entry.Size < 0 && average > entry.Bytes)
                    total += average - entry.Bytes;
            }
            figures.Estimated = true;
        } else {
            figures.UnknownSizes = unknown + unknownUnderWay;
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
