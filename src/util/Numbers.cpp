#include "util/Numbers.h"

#include <charconv>

std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max)
{
    // from_chars alone would accept a leading '-' for signed types and stop at the first non-digit;
    // both are refused here.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    uint64_t value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (error != std::errc() || stop != end || value > max)
        return std::nullopt;
    return value;
}
