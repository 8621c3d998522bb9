#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "util/Clock.h"

// Whole seconds of the time-of-day part of an elapsed time (whole days dropped; a negative time
// counts by its size), at least 1 so that the rate has a value from the first update on.
int64_t ProgressSeconds(TDateTime elapsed);

// "1,234,567 of 2,500,000 received (45,724 cps)."
std::string ProgressText(int64_t count, int64_t total, TDateTime elapsed);

// Whether a progress update is due at tick now, at most one per 1000 ms after lastTick
// (compared by unsigned difference, so the 32-bit tick counter may wrap).
inline bool ProgressDue(uint32_t lastTick, uint32_t now)
{
    return now - lastTick >= 1000;
}

// The rate of one transfer, measured from its first sample: a resumed file starts at its restart
// point, which is not counted as transferred in this run.
class TRateMeter
{
public:
    void Restart() { *this = TRateMeter(); }
    // Records count at tick (milliseconds) and returns the bytes per second since the first
    // sample; 0 until time has passed and bytes have come.
    double Sample(int64_t count, uint32_t tick);

private:
    bool HasBase = false;
    int64_t BaseCount = 0;
    uint32_t BaseTick = 0;
};

// The rate of a growing count over its last seconds, so that the figure follows the present pace
// (a stall, a slower server, the pauses between files) instead of the average since the start.
class TRecentRate
{
public:
    static constexpr uint32_t WindowMs = 20000;

    void Restart() { Samples.clear(); }
    // Records the count at tick (milliseconds).
    void Add(int64_t count, uint32_t tick);
    // Bytes per second from the oldest sample of the window to tick; 0 until a second has passed.
    double Rate(uint32_t tick) const;

private:
    struct TSample
    {
        uint32_t Tick;
        int64_t Count;
    };
    std::deque<TSample> Samples;
};
