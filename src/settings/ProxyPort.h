#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The proxy port as the settings hold it (typed in the configuration dialog or edited in the
// file): empty stands for 80, otherwise a decimal number from 1 to 65535. Empty for anything else.
std::optional<uint16_t> ProxyPortNumber(const std::string &text);

// What the user is told about a proxy port that is not one.
std::string ProxyPortError(const std::string &text);
