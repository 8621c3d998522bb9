#include "http/HttpEncode.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {
constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char WeekDays[] = "MonTueWedThuFriSatSun";
constexpr char Months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// The value 0 is written as "`" rather than a space, which mailers and editors would trim.
char UUChar(unsigned value)
{
    return value == 0 ? '`' : static_cast<char>(32 + value);
}

template <typename Emit>
void EncodeGroups(const unsigned char *data, size_t count, Emit emit)
{
    for (size_t i = 0; i < count; i += 3) {
        const size_t left = count - i;
        const unsigned b1 = data[i];
        const unsigned b2 = left > 1 ? data[i + 1] : 0;
        const unsigned b3 = left > 2 ? data[i + 2] : 0;
        emit(b1 >> 2, ((b1 & 0x03) << 4) | (b2 >> 4), ((b2 & 0x0F) << 2) | (b3 >> 6), b3 & 0x3F, left);
    }
}

// Dates the four-digit year can show; a value outside is held at the nearest end.
constexpr double FirstDay = -693593.0;                       // 1 January 1
constexpr double LastMoment = 2958465.0 + 86399.0 / 86400.0; // 31 December 9999 23:59:59
} // namespace

std::string EncodeLine(THttpEncoding encoding, const char *data, size_t count)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    std::string out;
    if (encoding == encUUEncode) {
        out.reserve(1 + (count + 2) / 3 * 4);
        out += static_cast<char>(((count - 1) & 63) + 33);
        EncodeGroups(bytes, count, [&](unsigned a, unsigned b, unsigned c, unsigned d, size_t) {
            out += UUChar(a);
            out += UUChar(b);
            out += UUChar(c);
            out += UUChar(d);
        });
        return out;
    }
    out.reserve((count + 2) / 3 * 4);
    EncodeGroups(bytes, count, [&](unsigned a, unsigned b, unsigned c, unsigned d, size_t left) {
        out += Base64Alphabet[a];
        out += Base64Alphabet[b];
        out += left > 1 ? Base64Alphabet[c] : '=';
        out += left > 2 ? Base64Alphabet[d] : '=';
    });
    return out;
}

std::string EncodeStr(THttpEncoding encoding, const std::string &text)
{
    return EncodeLine(encoding, text.data(), text.size());
}

std::string RFC1123_Date(TDateTime value)
{
    if (!std::isfinite(value))
        value = 0;
    value = std::fmin(std::fmax(value, FirstDay), LastMoment);
    // Whole seconds first, so that the weekday and the date come from the same rounded instant.
    const auto seconds = static_cast<int64_t>(std::floor(std::round(value * 86400000.0) / 1000.0));
    int64_t days = seconds / 86400;
    if (seconds % 86400 < 0)
        --days;
    const TDateTimeParts p = DecodeDateTime(static_cast<double>(seconds) / 86400.0);
    // Day 2 (1 January 1900) was a Monday; the floored remainder keeps earlier dates right too.
    const auto weekDay = static_cast<int>(((days - 2) % 7 + 7) % 7);
    char text[64];
    std::snprintf(text, sizeof text, "%.3s, %2.2d %.3s %4.4d %2.2d:%2.2d:%2.2d", WeekDays + 3 * weekDay,
                  p.Day, Months + 3 * (p.Month - 1), p.Year, p.Hour, p.Minute, p.Second);
    return text;
}
