/*
 * Runs a table of texts through ParseDecimal. Only plain decimal digits are accepted, and leading
 * zeros are allowed. A sign, a space, a hex prefix, a fraction, trailing letters or an empty text
 * gives nullopt, and so does a value above the given maximum or past UINT64_MAX.
 */
#include "util/Numbers.h"

#include <gtest/gtest.h>

TEST(Numbers, ParseDecimal)
{
    struct TCase
    {
        const char *Text;
        uint64_t Max;
        std::optional<uint64_t> Value;
    };
    // 18446744073709551616 is UINT64_MAX + 1, the first 20-digit value that no longer fits.
    const TCase cases[] = {
        {"0", UINT64_MAX, 0},
        {"007", UINT64_MAX, 7},
        {"65535", 65535, 65535},
        {"65536", 65535, std::nullopt},
        {"18446744073709551615", UINT64_MAX, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, std::nullopt}, // would wrap to 0
        {"99999999999999999999999", UINT64_MAX, std::nullopt},
        {"", UINT64_MAX, std::nullopt},
        {"-1", UINT64_MAX, std::nullopt},
        {"+1", UINT64_MAX, std::nullopt},
        {" 1", UINT64_MAX, std::nullopt},
        {"1 ", UINT64_MAX, std::nullopt},
        {"80abc", 65535, std::nullopt},
        {"0x10", UINT64_MAX, std::nullopt},
        {"1.5", UINT64_MAX, std::nullopt},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ParseDecimal(c.Text, c.Max), c.Value) << '"' << c.Text << '"';
    // A view into a longer text reads only its own characters.
    const std::string_view within = std::string_view("12345").substr(1, 2);
    // The view holds "23" out of "12345", so a parser that read past the view's end would give
    // 2345.
    EXPECT_EQ(ParseDecimal(within), 23u);
}
