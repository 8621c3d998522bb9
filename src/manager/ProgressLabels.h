#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "manager/TransferEvents.h"

// "Retrying NAME in 4 s (2 of 3)": what a view shows of an entry waiting to be tried again.
std::string RetryWaitText(const TEntryWaitingEvent &event);

// The window's two progress labels and its tray tool tip, built from the manager's entry events:
// "Looking for DNS entry...", "Requesting file...", "Session Connected...", "Transferring " and
// the document's name, the figures "1,234 of 5,678 received (617 cps).", "Retrying " and the name
// with its wait while an entry waits to be tried again (the reason below it), and the name with
// " finished.", " skipped.", " failed!" or " aborted.". Every view that shows these texts uses
// this class, so that each text exists once. No widget code: the view applies the texts.
class TProgressLabels
{
public:
    // Fired with the new text whenever a label changes. The tool tip mirrors the file label.
    std::function<void(const std::string &text)> OnFileLabel;
    std::function<void(const std::string &text)> OnBytesLabel;
    std::function<void(const std::string &text)> OnTrayToolTip;

    void EntryStep(const TEntryStepEvent &event);
    void EntryStarted(const TEntryStartedEvent &event);
    // The figures are rebuilt at most once a second of the tick clock, the second counted across
    // entries: a new entry's first figures wait until a second has passed since the last ones.
    void EntryProgress(const TEntryProgressEvent &event);
    void EntryWaiting(const TEntryWaitingEvent &event);
    void EntryEnded(const TEntryEndedEvent &event);
    // With several entries in transfer at once, labels that took every entry's events in turn
    // would jump between them: they follow one entry until it ends, or until it has been silent
    // for FollowSilence ms (a retry's wait, a row moved or deleted), and pass over the others.
    void FollowOneEntry(bool follow);
    static constexpr uint32_t FollowSilence = 2000;

private:
    uint32_t LastProgressTick = 0;
    bool Following = false;
    int Followed = -1;
    uint32_t FollowedTick = 0;

    // Whether the labels show this entry's event.
    bool Shows(int index);

    void SetFileLabel(const std::string &text, bool emptyBytes);
    void SetBytesLabel(const std::string &text);
};
