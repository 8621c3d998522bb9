#pragma once

#include <cstdint>

// The tick clock for a test: it stands still until the test moves it (Now += milliseconds), and
// idle timers look at it every 5 ms, so a time-out of minutes passes in a few milliseconds of the
// test. The destructor puts the real clock and the usual poll interval back.
class TStepClock
{
public:
    TStepClock();
    ~TStepClock();
    TStepClock(const TStepClock &) = delete;
    TStepClock &operator=(const TStepClock &) = delete;

    // Starts close to the 32-bit wrap, so that every wait a test runs crosses it.
    uint32_t Now = 0xFFFF0000u;
};
