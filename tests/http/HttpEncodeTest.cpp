/*
 * Checks EncodeStr, EncodeLine and RFC1123_Date against tables of expected text: Base64 and MIME
 * padding, UUencode's leading length character, and how a TDateTime that no four-digit year can
 * show, or that is not a number, is turned into text.
 */
#include "http/HttpEncode.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

TEST(HttpEncode, EncodeStr)
{
    struct Case
    {
        THttpEncoding encoding;
        std::string in, out;
    };
    // Base64 pads a last group of one byte with two '=' and of two bytes with one; in UUencode the
    // first character is 32 plus the byte count, with zero written as '`', so 3 bytes give '#', 45
    // give 'M' and 64 give 96, which is '`' as well.
    const Case cases[] = {
        {encBase64, "", ""},
        {encBase64, "f", "Zg=="},
        {encBase64, "fo", "Zm8="},
        {encBase64, "foo", "Zm9v"},
        {encBase64, "foobar", "Zm9vYmFy"},
        {encBase64, "user:pass", "dXNlcjpwYXNz"},
        {encBase64, std::string("\xff\xfe\x00", 3), "//4A"},
        {encMime, "", ""},
        {encMime, "fooba", "Zm9vYmE="},
        {encUUEncode, "", "`"},
        {encUUEncode, "abc", "#86)C"},
        {encUUEncode, "a", "!80``"},
        {encUUEncode, std::string(3, '\0'), "#````"},
        {encUUEncode, "Cat", "#0V%T"},
        {encUUEncode, std::string(45, '\0'), "M" + std::string(60, '`')},
        {encUUEncode, std::string(64, '\0'), "`" + std::string(88, '`')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EncodeStr(c.encoding, c.in), c.out) << c.encoding << " " << c.in;

    // 57 bytes give 76 characters on one line: no line breaks are inserted.
    EXPECT_EQ(EncodeStr(encBase64, std::string(57, 'x')).size(), 76u);
    // The third argument limits how many bytes are encoded: 3 of "foobar" give the same text as
    // the "foo" case above.
    EXPECT_EQ(EncodeLine(encBase64, "foobar", 3), "Zm9v");
}

TEST(HttpEncode, RFC1123_Date)
{
    // Milliseconds are dropped, not rounded, and NaN gives the same text as EncodeDateTime(1899,
    // 12, 30).
    const std::pair<TDateTime, const char *> cases[] = {
        {EncodeDateTime(1900, 1, 1), "Mon, 01 Jan 1900 00:00:00"},
        {EncodeDateTime(1994, 11, 6, 8, 49, 37), "Sun, 06 Nov 1994 08:49:37"},
        {EncodeDateTime(2000, 2, 29, 23, 59, 59, 999), "Tue, 29 Feb 2000 23:59:59"},
        {EncodeDateTime(2026, 12, 14, 5, 7, 9), "Mon, 14 Dec 2026 05:07:09"},
        {EncodeDateTime(1899, 12, 30), "Sat, 30 Dec 1899 00:00:00"},
        {EncodeDateTime(1850, 6, 1, 12), "Sat, 01 Jun 1850 12:00:00"},
        // Values no date can show are held within the four-digit years.
        {1e300, "Fri, 31 Dec 9999 23:59:59"},
        {-1e300, "Mon, 01 Jan 0001 00:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "Sat, 30 Dec 1899 00:00:00"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(RFC1123_Date(value), text) << value;
}
