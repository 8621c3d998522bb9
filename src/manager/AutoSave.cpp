#include "manager/AutoSave.h"

#include <exception>

#include "util/IdleTimer.h"

namespace {
constexpr int PaceSeconds = 1;
}

TAutoSave::TAutoSave(std::function<void()> save, std::function<void(const std::string &)> failed)
    : Save(std::move(save))
    , Failed(std::move(failed))
    , Pace(std::make_unique<TIdleTimer>([this] { PaceEnded(); }))
{}

TAutoSave::~TAutoSave() = default;

void TAutoSave::SetEnabled(bool on)
{
    FEnabled = on;
    if (on)
        return;
    Dirty = false;
    Pace->Stop();
    Posted.Clear();
    SavePosted = false;
}

void TAutoSave::Changed()
{
    if (!FEnabled)
        return;
    Dirty = true;
    if (Pace->Active() || SavePosted)
        return;
    SavePosted = true;
    Posted.Post([this] {
        SavePosted = false;
        if (!Pace->Active())
            SaveNow();
    });
}

void TAutoSave::Flush()
{
    if (FEnabled && Dirty)
        SaveNow();
}

void TAutoSave::PaceEnded()
{
    if (Dirty)
        SaveNow();
}

void TAutoSave::SaveNow()
{
    if (!Dirty)
        return;
    // A failed save is not repeated by itself: the next change tries again.
    Dirty = false;
    ++SaveCount;
    try {
        Save();
        FailureReported = false;
    } catch (const std::exception &error) {
        if (!FailureReported && Failed)
            Failed(error.what());
        FailureReported = true;
    }
    Pace->Start(PaceSeconds);
}
