/*
 * Replaces the tick source with one returning Now and polls idle timers every 5 ms. The destructor
 * restores the real source and 250 ms.
 */
#include "support/StepClock.h"

#include "util/Clock.h"
#include "util/IdleTimer.h"

namespace {
constexpr int TestPollMs = 5;
constexpr int UsualPollMs = 250;
} // namespace

TStepClock::TStepClock()
{
    SetTickSource([this] { return Now; });
    TIdleTimer::SetPollInterval(TestPollMs);
}

TStepClock::~TStepClock()
{
    SetTickSource({});
    TIdleTimer::SetPollInterval(UsualPollMs);
}
