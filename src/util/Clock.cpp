/*
 * Provides the program's tick and wall clocks and its date type TDateTime, which counts days from
 * 30 December 1899 with the time of day as the fraction. Each clock can be replaced by an
 * installed function, and an empty function restores the system clock. Encoding and decoding go
 * through days since 1970, using the civil-date helpers below.
 */
#include "util/Clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

namespace {
std::function<uint32_t()> &TickSource()
{
    static std::function<uint32_t()> source;
    return source;
}

std::function<TDateTime()> &NowSource()
{
    static std::function<TDateTime()> source;
    return source;
}

constexpr double MsPerDay = 86400000.0;
// Days from 30 December 1899 to 1 January 1970.
constexpr int64_t UnixEpochDays = 25569;

// Days since 1 January 1970 of a civil date (proleptic Gregorian), after H. Hinnant.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March so that the leap day falls last, which puts January and
    // February in the previous year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 1 March of year 0 to 1 January 1970. For 1970-01-01 this
    // gives era 4, doe 135080 and a result of 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int &year, int &month, int &day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}
} // namespace

uint32_t GetTickCount()
{
    if (TickSource())
        return TickSource()();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Cut to 32 bits, so the count wraps after about 49.7 days.
    return static_cast<uint32_t>(ms.count());
}

void SetTickSource(std::function<uint32_t()> source)
{
    TickSource() = std::move(source);
}

void SetNowSource(std::function<TDateTime()> source)
{
    NowSource() = std::move(source);
}

TDateTime Now()
{
    if (NowSource())
        return NowSource()();
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // The whole seconds go to localtime_r for the local date and time, and the remaining
    // milliseconds are added back below.
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(ms % 1000));
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int milliSecond)
{
    const int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + UnixEpochDays;
    const double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + milliSecond;
    // For example, 1970-01-01 12:00:00 gives 25569 days plus 0.5, that is 25569.5.
    return static_cast<double>(days) + ms / MsPerDay;
}

TDateTimeParts DecodeDateTime(TDateTime value)
{
    TDateTimeParts parts;
    // Whole milliseconds since the epoch of the representation, rounded to absorb binary fractions.
    const auto total = static_cast<int64_t>(std::llround(value * MsPerDay));
    int64_t days = total / 86400000;
    int64_t msOfDay = total % 86400000;
    // Integer division truncates toward zero, so a negative remainder is moved into the previous
    // day. For example, -0.25 gives 18:00 on 29 December 1899.
    if (msOfDay < 0) {
        msOfDay += 86400000;
        --days;
    }
    CivilFromDays(days - UnixEpochDays, parts.Year, parts.Month, parts.Day);
    parts.Hour = static_cast<int>(msOfDay / 3600000);
    parts.Minute = static_cast<int>(msOfDay / 60000 % 60);
    parts.Second = static_cast<int>(msOfDay / 1000 % 60);
    parts.MilliSecond = static_cast<int>(msOfDay % 1000);
    return parts;
}

std::string FormatHHMMSS(TDateTime value)
{
    const TDateTimeParts p = DecodeDateTime(value);
    char text[16];
    // Milliseconds are dropped, not rounded.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
    return text;
}

TDateTime UnixToDateTime(int64_t seconds)
{
    // No time-zone shift is applied; 86400 seconds gives 25570.0.
    return static_cast<double>(UnixEpochDays) + static_cast<double>(seconds) / 86400.0;
}
