#include "http/HttpValidators.h"

#include <gtest/gtest.h>

namespace {

// 14 December 2026 12:00:00 UTC.
constexpr int64_t Now2026 = 1797249600;
// 1 June 2019.
constexpr int64_t Now2019 = 1559347200;
// Sun, 06 Nov 1994 08:49:37 GMT.
constexpr int64_t Example = 784111777;

} // namespace

// The three forms stand for the same time; anything off the grammar, or a date the calendar does
// not have, is no date at all.
TEST(HttpValidators, HttpDates)
{
    const std::optional<int64_t> absent;
    const struct
    {
        std::string text;
        int64_t now;
        std::optional<int64_t> time;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", Now2026, Example},
        {"Sunday, 06-Nov-94 08:49:37 GMT", Now2026, Example},
        {"Sun Nov  6 08:49:37 1994", Now2026, Example},
        {"Sun Nov 16 08:49:37 1994", Now2026, Example + 10 * 86400},
        {"  sun, 06 NOV 1994 08:49:37 GMT\t", Now2026, Example},
        // A two-digit year more than 50 years ahead belongs to the century before.
        {"Thursday, 01-Jan-70 00:00:00 GMT", Now2019, 0},
        {"Wednesday, 01-Jan-70 00:00:00 GMT", Now2026, 3155760000},
        {"Thu, 29 Feb 2024 00:00:00 GMT", Now2026, 1709164800},
        {"Sat, 31 Dec 2016 23:59:60 GMT", Now2026, 1483228800},
        {"Mon, 29 Feb 2100 00:00:00 GMT", Now2026, absent},
        {"Sun, 31 Nov 1994 08:49:37 GMT", Now2026, absent},
        {"Sun, 06 Nov 1994 24:00:00 GMT", Now2026, absent},
        {"Sun, 06 Nov 1994 08:60:00 GMT", Now2026, absent},
        {"Sun, 06 Nov 1994 08:49:37 UTC", Now2026, absent},
        {"Sun, 06 Nov 1994 08:49:37 GMT+1", Now2026, absent},
        {"Sun, 6 Nov 1994 08:49:37 GMT", Now2026, absent},
        {"Sun, 06 Nov 94 08:49:37 GMT", Now2026, absent},
        {"Sun, 06 Nox 1994 08:49:37 GMT", Now2026, absent},
        {"Sunday, 06 Nov 1994 08:49:37 GMT", Now2026, absent},
        {"Sun Nov 6 08:49:37 1994", Now2026, absent},
        {"Funday, 06-Nov-94 08:49:37 GMT", Now2026, absent},
        {"1994-11-06T08:49:37Z", Now2026, absent},
        {"Sun, 06 Nov 1994 08:49", Now2026, absent},
        {"", Now2026, absent},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseHttpDate(c.text, c.now), c.time) << c.text;
}

TEST(HttpValidators, RetryAfter)
{
    const std::optional<int64_t> absent;
    const std::pair<std::string, std::optional<int64_t>> cases[] = {
        {"120", 120},
        {" 0 ", 0},
        {"Mon, 14 Dec 2026 12:00:30 GMT", 30},
        {"Monday, 14-Dec-26 12:01:00 GMT", 60},
        // A date that has passed asks for no wait.
        {"Sun, 06 Nov 1994 08:49:37 GMT", 0},
        {"-5", absent},
        {"1.5", absent},
        {"soon", absent},
        {"", absent},
        {"99999999999999999999", absent},
    };
    for (const auto &[value, seconds] : cases)
        EXPECT_EQ(RetryAfterSeconds(value, Now2026), seconds) << value;
}

// Only a strong entity tag, or else a date, can tell the server which version a partial file holds.
TEST(HttpValidators, EntityTagsAndTheIfRangeValidator)
{
    const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
    const struct
    {
        std::string eTag, lastModified;
        bool entityTag, weak;
        std::string validator;
    } cases[] = {
        {"\"5f1c-a8\"", date, true, false, "\"5f1c-a8\""},
        {" \"x\" ", "", false, false, "\"x\""},
        {"\"\"", "", true, false, "\"\""},
        {"W/\"5f1c-a8\"", date, true, true, date},
        {"W/\"5f1c-a8\"", "", true, true, ""},
        {"w/\"5f1c-a8\"", "", false, false, ""},
        {"5f1c-a8", " " + date + " ", false, false, date},
        {"\"a b\"", "", false, false, ""},
        {"\"a\"b\"", "", false, false, ""},
        {"\"a", "", false, false, ""},
        {"", "yesterday", false, false, ""},
        {"", "", false, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.eTag + " / " + c.lastModified);
        EXPECT_EQ(IsEntityTag(c.eTag), c.entityTag);
        EXPECT_EQ(IsWeakEntityTag(c.eTag), c.weak);
        EXPECT_EQ(IfRangeValidator(c.eTag, c.lastModified), c.validator);
    }
}
