#pragma once

#include <functional>
#include <memory>
#include <string>

#include "util/Posting.h"

class TIdleTimer;

// Saves the list soon after it changes, so that a crash or a kill loses little: the first change
// is saved from the event loop right after the handler that made it (all changes of one handler
// in one save), and further changes at most once a second of the tick clock, so that a batch
// over many small files does not write the file once per entry; when a save takes longer than a
// twentieth of a second, the pause after it is twenty times as long, so that saving never takes
// more than about a twentieth of a batch's time. A save that fails is reported once, until one
// succeeds again; it is tried again at the next change.
class TAutoSave
{
public:
    // save writes the file and raises on failure; failed gets the error's text.
    TAutoSave(std::function<void()> save, std::function<void(const std::string &)> failed);
    ~TAutoSave();
    TAutoSave(const TAutoSave &) = delete;
    TAutoSave &operator=(const TAutoSave &) = delete;

    // Off, changes are not saved (and unsaved ones are forgotten).
    void SetEnabled(bool on);
    bool Enabled() const { return FEnabled; }
    // The list, a status or what is kept for a resume changed.
    void Changed();
    // Saves now when anything changed since the last save (the end of a batch).
    void Flush();
    // Saves made so far, failed ones included.
    int Saves() const { return SaveCount; }

private:
    void SaveNow();
    void PaceEnded();

    std::function<void()> Save;
    std::function<void(const std::string &)> Failed;
    TPostQueue Posted;
    // Runs for a second after each save; changes meanwhile wait for it.
    std::unique_ptr<TIdleTimer> Pace;
    bool FEnabled = true;
    bool Dirty = false;
    bool SavePosted = false;
    bool FailureReported = false;
    int SaveCount = 0;
};
