#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Entry functions that push arbitrary bytes through the parsers fed by servers and by files people
// edit. Each returns an empty text, or a description of a property of the parser's result that
// does not hold; a crash or a sanitizer report is a fault as well. The libFuzzer programs and the
// replay of kept inputs in the ordinary tests call the same functions.

using TFuzzEntry = std::string (*)(const uint8_t *data, size_t size);

struct TFuzzTarget
{
    const char *Name;
    TFuzzEntry Entry;
};

const std::vector<TFuzzTarget> &FuzzTargets();

// The entry of the target of this name, or nullptr.
TFuzzEntry FindFuzzEntry(const std::string &name);
