#include "manager/Progress.h"

#include <cmath>

#include "util/Stringroutines.h"

int64_t ProgressSeconds(TDateTime start, TDateTime now)
{
    const TDateTimeParts parts = DecodeDateTime(std::fabs(now - start));
    const int64_t seconds = parts.Hour * 3600 + parts.Minute * 60 + parts.Second;
    return seconds < 1 ? 1 : seconds;
}

std::string ProgressText(int64_t count, int64_t total, TDateTime start, TDateTime now)
{
    const int64_t cps = count / ProgressSeconds(start, now);
    return FormatThousands(count) + " of " + FormatThousands(total) + " received (" + FormatThousands(cps) +
           " cps).";
}
