#include "manager/Progress.h"

#include <cmath>

#include "util/Stringroutines.h"

int64_t ProgressSeconds(TDateTime elapsed)
{
    const TDateTimeParts parts = DecodeDateTime(std::fabs(elapsed));
    const int64_t seconds = parts.Hour * 3600 + parts.Minute * 60 + parts.Second;
    return seconds < 1 ? 1 : seconds;
}

std::string ProgressText(int64_t count, int64_t total, TDateTime elapsed)
{
    const int64_t cps = count / ProgressSeconds(elapsed);
    return FormatThousands(count) + " of " + FormatThousands(total) + " received (" + FormatThousands(cps) +
           " cps).";
}

double TRateMeter::Sample(int64_t count, uint32_t tick)
{
    if (!HasBase) {
        HasBase = true;
        BaseCount = count;
        BaseTick = tick;
    }
    const uint32_t elapsed = tick - BaseTick;
    if (elapsed == 0 || count <= BaseCount)
        return 0;
    return static_cast<double>(count - BaseCount) * 1000.0 / elapsed;
}

void TRecentRate::Add(int64_t count, uint32_t tick)
{
    // Samples a quarter second apart are plenty: the newest replaces the last one while that one
    // is closer than that to the one before it.
    if (Samples.size() >= 2 && tick - Samples[Samples.size() - 2].Tick < 250) {
        Samples.back() = {tick, count};
        return;
    }
    Samples.push_back({tick, count});
    // The oldest sample kept is the last one at least a window old, so the window stays full.
    while (Samples.size() > 2 && tick - Samples[1].Tick >= WindowMs)
        Samples.pop_front();
}

double TRecentRate::Rate(uint32_t tick) const
{
    if (Samples.empty())
        return 0;
    const uint32_t elapsed = tick - Samples.front().Tick;
    const int64_t gained = Samples.back().Count - Samples.front().Count;
    if (elapsed < 1000 || gained <= 0)
        return 0;
    return static_cast<double>(gained) * 1000.0 / elapsed;
}
