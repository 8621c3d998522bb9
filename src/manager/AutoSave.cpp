#include "manager/AutoSave.h"

#include <algorithm>
#include <exception>

#include "util/Clock.h"
#include "util/IdleTimer.h"

namespace {
constexpr int PaceSeconds = 1;
// A save may take a twentieth of the time at most: a long list, whose save takes a good part of
// a second, is saved less often than once a second.
constexpr uint32_t PaceFactor = 20;
} // namespace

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
    const uint32_t started = GetTickCount();
    try {
        Save();
        FailureReported = false;
    } catch (const std::exception &error) {
        if (!FailureReported && Failed)
            Failed(error.what());
        FailureReported = true;
    }
    const uint32_t took = GetTickCount() - started;
    Pace->Start(std::max<int>(PaceSeconds, static_cast<int>((took * PaceFactor + 999) / 1000)));
}
