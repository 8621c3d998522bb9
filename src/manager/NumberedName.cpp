#include "manager/NumberedName.h"

#include <algorithm>

#include "util/Stringroutines.h"

namespace {

constexpr size_t MaxFileName = 255;

// Where the extension begins (the position of its "."), or npos.
size_t ExtensionStart(const std::string &name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return std::string::npos;
    const std::string stem = name.substr(0, dot);
    const size_t tar = stem.size() - std::min<size_t>(stem.size(), 4);
    if (tar > 0 && LowerCase(stem.substr(tar)) == ".tar")
        return tar;
    return dot;
}

// Cuts text to at most size bytes without splitting a UTF-8 sequence.
void CutTo(std::string &text, size_t size)
{
    if (text.size() <= size)
        return;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
        --size;
    text.resize(size);
}

} // namespace

std::string NumberedName(const std::string &name, int number)
{
    const size_t start = ExtensionStart(name);
    std::string stem = name.substr(0, start);
    std::string extension = start == std::string::npos ? std::string() : name.substr(start);
    const std::string suffix = "." + std::to_string(number);
    const size_t room = MaxFileName - suffix.size();
    if (extension.size() >= room) {
        // An extension that leaves no room for a stem is none.
        stem += extension;
        extension.clear();
    }
    CutTo(stem, room - extension.size());
    return stem + suffix + extension;
}

std::optional<std::string> FirstFreeName(const std::string &name,
                                         const std::function<bool(const std::string &)> &taken)
{
    for (int number = 1; number <= MaxNameNumber; ++number) {
        std::string candidate = NumberedName(name, number);
        if (!taken(candidate))
            return candidate;
    }
    return std::nullopt;
}
