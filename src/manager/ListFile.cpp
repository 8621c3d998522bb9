/*
 * Converts between list-file text and lists of entries. ReadListFile reads the whole file into
 * memory, and ListEntries drops a leading byte order mark, splits the text with SplitListText,
 * trims each line and skips empty and "#" lines. WriteListFile does the reverse, ending each URL
 * with CR LF.
 */
#include "manager/ListFile.h"

#include <algorithm>
#include <utility>

#include "util/Streams.h"
#include "util/Stringroutines.h"

std::vector<std::string> SplitListText(const std::string &text)
{
    std::vector<std::string> lines;
    // find gives npos when there is no NUL, so end is text.size(); for "a\0b", end is 1.
    const size_t end = std::min(text.size(), text.find('\0'));
    size_t start = 0;
    size_t i = 0;
    while (i < end) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        ++i;
        // CR LF is a single break: "a\r\nb" gives {"a", "b"}, but "a\n\rb" gives {"a", "", "b"}.
        if (c == '\r' && i < end && text[i] == '\n')
            ++i;
        start = i;
    }
    // A text ending in a break adds no empty last line.
    if (start < end)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::vector<std::string> ListEntries(const std::string &text)
{
    static const std::string ByteOrderMark = "\xEF\xBB\xBF";
    // A text shorter than the mark compares unequal and is taken as unmarked.
    const bool marked = text.compare(0, ByteOrderMark.size(), ByteOrderMark) == 0;
    std::vector<std::string> entries;
    for (std::string &line : SplitListText(marked ? text.substr(ByteOrderMark.size()) : text)) {
        std::string entry = TrimBlanks(line);
        if (entry.empty() || entry[0] == '#')
            continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> ReadListFile(const std::string &fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    std::string text;
    char buffer[65536];
    for (;;) {
        const int64_t n = file.Read(buffer, sizeof buffer);
        // Reading stops at the first zero or negative count.
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return ListEntries(text);
}

void WriteListFile(const std::string &fileName, const std::vector<std::string> &urls)
{
    std::string text;
    for (const std::string &url : urls) {
        text += url;
        text += "\r\n";
    }
    TFileStream file(fileName, fmCreate | fmShareExclusive);
    // An empty URL list leaves a created, empty file.
    if (!text.empty())
        file.Write(text.data(), static_cast<int64_t>(text.size()));
}
