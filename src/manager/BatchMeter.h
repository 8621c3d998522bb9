#pragma once

#include <cstdint>

#include "manager/Progress.h"
#include "manager/TransferEvents.h"

// The pending entries of the list other than the one in transfer: how many, and how many of them
// have a known size, with the sum of those sizes.
struct TPendingSums
{
    int Count = 0;
    int Known = 0;
    int64_t KnownBytes = 0;
};

// The whole batch's figures (files done of total, bytes done of total, rate, time left), built
// from the entry events of one batch. The entries still pending come in as sums at each reading,
// since the list may change under a running batch (entries added, deleted, made pending again).
class TBatchMeter
{
public:
    // A batch begins. estimate: sizes not known count at the average of the known ones (the sizes
    // are being learned ahead); otherwise the figures cover what is known and say how much is not.
    void BatchStarted(bool estimate);
    void EntryStarted(const TEntryStartedEvent &event);
    void EntryProgress(const TEntryProgressEvent &event, uint32_t tick);
    void EntryEnded(const TEntryEndedEvent &event, uint32_t tick);
    // The entry under way ended without an outcome (it was deleted): it leaves the figures.
    void EntryDropped();
    // An entry's data is flowing: its figures are the meter's, not the pending sums'.
    bool EntryUnderWay() const { return UnderWay; }

    TBatchProgressEvent Figures(const TPendingSums &pending, uint32_t tick) const;

private:
    bool Estimate = false;
    int FilesDone = 0;
    int Failed = 0;
    int64_t DoneBytes = 0;
    // Sizes known from transferred entries, for the average.
    int DoneKnown = 0;
    int64_t DoneKnownBytes = 0;
    bool UnderWay = false;
    int64_t Bytes = 0;
    int64_t Size = -1;
    // Bytes received in this batch (a resumed file's offset left out), for the rate.
    int64_t Fresh = 0;
    TRecentRate Recent;

    void Advance(int64_t bytes, uint32_t tick);
};
