/*
 * Reads HTTP dates, Retry-After values and entity tags, and chooses the If-Range validator from
 * them. A TDateReader walks the date text once. Each form's steps run one after another without
 * checks, because a failed step leaves the reader failed and Done decides at the end. The fields
 * then go through UnixTime, which rejects days and times that cannot exist. RetryAfterSeconds and
 * IfRangeValidator build on ParseHttpDate, and the latter also on the entity-tag checks.
 */
#include "http/HttpValidators.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "http/HttpHeader.h"
#include "util/Clock.h"
#include "util/Numbers.h"
#include "util/Stringroutines.h"

namespace {

// Kept in lower case, because IndexOf folds only the name it is given.
constexpr const char *ShortDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
constexpr const char *LongDays[] = {"sunday",   "monday", "tuesday", "wednesday",
                                    "thursday", "friday", "saturday"};
constexpr const char *Months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};

template <size_t N>
int IndexOf(const char *const (&names)[N], const std::string &name)
{
    const std::string lower = LowerCase(name);
    for (size_t i = 0; i < N; ++i) {
        if (lower == names[i])
            return static_cast<int>(i);
    }
    return -1;
}

// Reads a date from left to right; every step fails once one has failed.
class TDateReader
{
public:
    explicit TDateReader(std::string_view text)
        : Text(text)
    {}

    bool Take(std::string_view expected)
    {
        // substr stops at the end of the text, so too little text is a plain mismatch. The
        // position moves only on success.
        Ok = Ok && Text.substr(At, expected.size()) == expected;
        At += Ok ? expected.size() : 0;
        return Ok;
    }
    // Looks without moving, and gives false once any step has failed.
    bool Next(char c) const { return Ok && At < Text.size() && Text[At] == c; }
    std::string Letters()
    {
        const size_t start = At;
        // Only ASCII letters count, so a name ends at a blank, a comma or a hyphen. It reads even
        // after a failure, which stays recorded in Ok.
        while (At < Text.size() &&
               ((Text[At] >= 'a' && Text[At] <= 'z') || (Text[At] >= 'A' && Text[At] <= 'Z')))
            ++At;
        return std::string(Text.substr(start, At - start));
    }
    int Digits(size_t count)
    {
        const std::optional<uint64_t> value = Ok ? ParseDecimal(Text.substr(At, count)) : std::nullopt;
        // The size check demands all count characters, so a lone "6" at the end does not pass as
        // two digits.
        Ok = Ok && value && At + count <= Text.size();
        At += Ok ? count : 0;
        return Ok ? static_cast<int>(*value) : 0;
    }
    int Month()
    {
        // Gives 1 to 12. An unknown name gives 0 and fails the reader.
        const int month = IndexOf(Months, Letters()) + 1;
        Ok = Ok && month > 0;
        return month;
    }
    // "08:49:37"
    void Time(int &hour, int &minute, int &second)
    {
        hour = Digits(2);
        Take(":");
        minute = Digits(2);
        Take(":");
        second = Digits(2);
    }
    bool Done() const { return Ok && At == Text.size(); }

private:
    std::string_view Text;
    size_t At = 0;
    bool Ok = true;
};

bool IsLeapYear(int year)
{
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::optional<int64_t> UnixTime(int year, int month, int day, int hour, int minute, int second)
{
    static constexpr int MonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // No field can be negative, since only digits are read. A second of 60 allows a leap second.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    if (day > MonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0))
        return std::nullopt;
    // The difference is in days, hence the factor 86400. Rounding absorbs the floating-point error
    // of the fraction.
    const TDateTime since1970 = EncodeDateTime(year, month, day, hour, minute, second) - UnixToDateTime(0);
    return std::llround(since1970 * 86400.0);
}

} // namespace

std::optional<int64_t> ParseHttpDate(const std::string &text, int64_t now)
{
    const std::string trimmed = TrimBlanks(text);
    TDateReader reader(trimmed);
    int year = 0, day = 0, hour = 0, minute = 0, second = 0, month = 0;
    // No comma after the day name means asctime's form. A short name with a comma means the
    // preferred form, and a long name with a comma means RFC 850's.
    const std::string dayName = reader.Letters();
    if (!reader.Next(',')) {
        // Sun Nov  6 08:49:37 1994
        if (IndexOf(ShortDays, dayName) < 0 || !reader.Take(" "))
            return std::nullopt;
        month = reader.Month();
        reader.Take(" ");
        // A one-digit day is padded with a blank: "Nov  6" takes the second blank and then one
        // digit, while "Nov 16" takes two digits.
        day = reader.Next(' ') && reader.Take(" ") ? reader.Digits(1) : reader.Digits(2);
        reader.Take(" ");
        reader.Time(hour, minute, second);
        reader.Take(" ");
        year = reader.Digits(4);
    } else if (IndexOf(ShortDays, dayName) >= 0) {
        // Sun, 06 Nov 1994 08:49:37 GMT
        reader.Take(", ");
        day = reader.Digits(2);
        reader.Take(" ");
        month = reader.Month();
        reader.Take(" ");
        year = reader.Digits(4);
        reader.Take(" ");
        reader.Time(hour, minute, second);
        // "GMT" is compared exactly, without folding case.
        reader.Take(" GMT");
    } else if (IndexOf(LongDays, dayName) >= 0) {
        // Sunday, 06-Nov-94 08:49:37 GMT
        reader.Take(", ");
        day = reader.Digits(2);
        reader.Take("-");
        month = reader.Month();
        reader.Take("-");
        const int shortYear = reader.Digits(2);
        reader.Take(" ");
        reader.Time(hour, minute, second);
        reader.Take(" GMT");
        // RFC 9110: a two-digit year that would lie more than 50 years ahead is of the century before.
        const int nowYear = DecodeDateTime(UnixToDateTime(now)).Year;
        // With nowYear 2130, "94" gives 2194, which is more than 50 years ahead, so the year
        // becomes 2094; "40" gives 2140 and stays.
        year = nowYear / 100 * 100 + shortYear;
        if (year > nowYear + 50)
            year -= 100;
    } else {
        return std::nullopt;
    }
    // A single check rejects a date that failed at any step or has text left over.
    if (!reader.Done())
        return std::nullopt;
    return UnixTime(year, month, day, hour, minute, second);
}

std::optional<int64_t> RetryAfterSeconds(const std::string &value, int64_t now)
{
    const std::string text = TrimBlanks(value);
    // A plain decimal is the wait itself, and the limit keeps it within int64. Anything else must
    // read as an HTTP date.
    if (const std::optional<uint64_t> seconds = ParseDecimal(text, std::numeric_limits<int64_t>::max()))
        return static_cast<int64_t>(*seconds);
    const std::optional<int64_t> date = ParseHttpDate(text, now);
    if (!date)
        return std::nullopt;
    // A date already past gives 0 rather than a negative wait.
    return *date > now ? *date - now : 0;
}

bool IsEntityTag(const std::string &value)
{
    // After an optional "W/", at least the two quotes must follow, so "W/\"\"" is the shortest
    // weak tag. Checking the size first also guards the read of value[start].
    const size_t start = value.compare(0, 2, "W/") == 0 ? 2 : 0;
    if (value.size() < start + 2 || value[start] != '"' || value.back() != '"')
        return false;
    for (size_t i = start + 1; i + 1 < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        // Between the quotes, control characters, the blank, the quote and DEL are refused; bytes
        // from 0x80 up pass.
        if (c <= 0x20 || c == '"' || c == 0x7F)
            return false;
    }
    return true;
}

bool IsWeakEntityTag(const std::string &value)
{
    return IsEntityTag(value) && value.compare(0, 2, "W/") == 0;
}

std::string IfRangeValidator(const std::string &eTag, const std::string &lastModified)
{
    const std::string tag = TrimBlanks(eTag);
    // A weak tag is passed over in favour of the date, since a weak tag cannot guard a resume.
    if (IsEntityTag(tag) && !IsWeakEntityTag(tag))
        return tag;
    // Only whether it reads as a date matters here, not which century a two-digit year means.
    const std::string date = TrimBlanks(lastModified);
    // A now of 0 is enough, since only whether the text reads as a date counts. The trimmed text
    // is sent as given, not rewritten.
    return ParseHttpDate(date, 0) ? date : std::string();
}
