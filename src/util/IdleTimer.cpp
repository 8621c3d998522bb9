#include "util/IdleTimer.h"

#include <utility>

#include <QTimer>

#include "util/AppException.h"
#include "util/Clock.h"

namespace {
int PollInterval = 250;
}

TIdleTimer::TIdleTimer(std::function<void()> onExpired)
    : OnExpired(std::move(onExpired))
    , Timer(std::make_unique<QTimer>())
{
    QObject::connect(Timer.get(), &QTimer::timeout, [this] { Poll(); });
}

TIdleTimer::~TIdleTimer() = default;

void TIdleTimer::SetPollInterval(int milliseconds)
{
    PollInterval = milliseconds > 0 ? milliseconds : 1;
}

void TIdleTimer::Start(int seconds)
{
    if (seconds <= 0) {
        Stop();
        return;
    }
    Limit = static_cast<uint32_t>(seconds) * 1000u;
    LastProgress = GetTickCount();
    // A look still due from the previous wait serves this one: starting the Qt timer afresh for
    // every request of a batch of small files costs more than the wait itself.
    if (!Timer->isActive() || Timer->interval() != PollInterval)
        Timer->start(PollInterval);
}

void TIdleTimer::Touch()
{
    LastProgress = GetTickCount();
}

// The Qt timer stops at its next look, so that a wait started again right away keeps it.
void TIdleTimer::Stop()
{
    Limit = 0;
}

void TIdleTimer::Poll()
{
    if (Limit == 0) {
        Timer->stop();
        return;
    }
    if (GetTickCount() - LastProgress < Limit)
        return;
    Stop();
    if (OnExpired)
        CallGuarded(OnExpired);
}
