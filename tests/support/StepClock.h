#pragma once

#include <cstdint>

#include "util/Clock.h"
#include "util/IdleTimer.h"

// A tick clock the test moves by hand, installed for the object's lifetime; idle timers look at
// it every few milliseconds meanwhile, so a wait of minutes runs out as soon as the test says.
class TStepClock
{
public:
    TStepClock()
    {
        SetTickSource([this] { return Now; });
        TIdleTimer::SetPollInterval(5);
    }
    ~TStepClock()
    {
        SetTickSource({});
        TIdleTimer::SetPollInterval(250);
    }
    TStepClock(const TStepClock &) = delete;
    TStepClock &operator=(const TStepClock &) = delete;

    // Close to the 32-bit wrap, so that waits counted across it are tested too.
    uint32_t Now = 0xFFFFF000u;
};
