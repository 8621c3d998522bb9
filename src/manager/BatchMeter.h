#pragma once

#include <cstdint>
#include <map>

#include "manager/Progress.h"
#include "manager/TransferEvents.h"

// The pending entries of the list other than those in transfer: how many, and how many of them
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
// Several entries may be under way at once, one per slot: each event names the slot it comes from.
class TBatchMeter
{
public:
    // A batch begins. estimate: sizes not known count at the average of the known ones (the sizes
    // are being learned ahead); otherwise the figures cover what is known and say how much is not.
    void BatchStarted(bool estimate);
    void EntryStarted(const TEntryStartedEvent &event, int slot = 0);
    void EntryProgress(const TEntryProgressEvent &event, uint32_t tick, int slot = 0);
    void EntryEnded(const TEntryEndedEvent &event, uint32_t tick, int slot = 0);
    // The slot's entry ended without an outcome (it was deleted): it leaves the figures.
    void EntryDropped(int slot = 0);
    // The slot's entry's data is flowing: its figures are the meter's, not the pending sums'.
    bool EntryUnderWay(int slot = 0) const { return UnderWay.count(slot) != 0; }

    TBatchProgressEvent Figures(const TPendingSums &pending, uint32_t tick) const;

private:
    bool Estimate = false;
    int FilesDone = 0;
    int Failed = 0;
    int64_t DoneBytes = 0;
    // Sizes known from transferred entries, for the average.
    int DoneKnown = 0;
    int64_t DoneKnownBytes = 0;
    // The entries under way by slot: their bytes so far and their sizes (-1: not known).
    struct TUnderWay
    {
        int64_t Bytes = 0;
        int64_t Size = -1;
    };
    std::map<int, TUnderWay> UnderWay;
    // Bytes received in this batch (a resumed file's offset left out), for the rate.
    int64_t Fresh = 0;
    TRecentRate Recent;

    void Advance(TUnderWay &entry, int64_t bytes, uint32_t tick);
};
