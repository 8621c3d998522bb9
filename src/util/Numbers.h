#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Reads a number that came from outside (a server's reply, a header, a settings file, the command
// line): one or more ASCII digits and nothing else, at most max. No sign, no blanks, no base
// prefix; the caller trims what its format allows around the number. Empty when the text is not
// such a number or the value is above max, so an overlong number never wraps to a small one.
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max = UINT64_MAX);
