#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Millisecond tick counter: a monotonic clock truncated to 32 bits, so it wraps after about
// 49.7 days; callers compare ticks by unsigned difference.
uint32_t GetTickCount();

// Date-time as days since 30 December 1899, the fraction being the time of day.
using TDateTime = double;

// The local wall-clock time now.
TDateTime Now();

// Test seams: replace the tick or wall-clock source; an empty function restores the real one.
void SetTickSource(std::function<uint32_t()> source);
void SetNowSource(std::function<TDateTime()> source);

struct TDateTimeParts
{
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int milliSecond = 0);
TDateTimeParts DecodeDateTime(TDateTime value);

// "hh:mm:ss" of the time-of-day part, as elapsed times are shown (hours wrap at 24).
std::string FormatHHMMSS(TDateTime value);

// Seconds since 1970-01-01 00:00:00 as a date-time value (no zone conversion).
TDateTime UnixToDateTime(int64_t seconds);
