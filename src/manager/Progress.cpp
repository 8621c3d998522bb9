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
