#pragma once

#include <cstdint>
#include <string>

#include "util/Clock.h"

// Whole seconds of the time-of-day part of |now - start| (whole days dropped), at least 1 so that
// the rate has a value from the first update on.
int64_t ProgressSeconds(TDateTime start, TDateTime now);

// "1,234,567 of 2,500,000 received (45,724 cps)."
std::string ProgressText(int64_t count, int64_t total, TDateTime start, TDateTime now);

// Whether a progress update is due at tick now, at most one per 1000 ms after lastTick
// (compared by unsigned difference, so the 32-bit tick counter may wrap).
inline bool ProgressDue(uint32_t lastTick, uint32_t now)
{
    return now - lastTick >= 1000;
}
