/*
 * Reads the version page line by line, keeping the CONTENT values of META HTTP-EQUIV tags whose
 * names start with "zox". ParseVersionDate turns the date text into a TDateTime and returns 0 for
 * any text it cannot place on a real calendar day. IsNewerVersion compares version texts byte by
 * byte.
 */
#include "manager/VersionPage.h"

#include <optional>

#include "util/Numbers.h"
#include "util/Stringroutines.h"

TDateTime ParseVersionDate(const std::string &text)
{
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    // The month is the first three letters, the day the two characters before the comma, and the
    // year the last four. For example, "Sep 12, 1998" gives 9, 12 and 1998. The size and comma
    // checks keep those substrings inside the text.
    const size_t comma = text.find(',');
    if (text.size() < 4 || comma == std::string::npos || comma < 2)
        return 0;
    const std::string month = LowerCase(text.substr(0, 3));
    int m = 0;
    for (int i = 0; i < 12; ++i) {
        if (month == months[i])
            m = i + 1;
    }
    // The day may be written with a blank before a single digit ("Sep  2, 1998").
    auto number = [](std::string digits) {
        digits.erase(0, digits.find_first_not_of(' '));
        // A field that ParseDecimal rejects becomes -1, and the range check below then rejects the
        // date.
        const std::optional<uint64_t> n = ParseDecimal(digits, 9999);
        return n ? static_cast<int>(*n) : -1;
    };
    const int day = number(text.substr(comma - 2, 2));
    const int year = number(text.substr(text.size() - 4));
    if (m == 0 || day < 1 || day > 31 || year < 1)
        return 0;
    // The encoding rolls a day past the month's end over into the next month ("Feb 30" would
    // read as March 1 or 2); such a date is not the one written, so it does not count.
    const TDateTime date = EncodeDateTime(year, m, day);
    const TDateTimeParts parts = DecodeDateTime(date);
    return parts.Year == year && parts.Month == m && parts.Day == day ? date : 0;
}

TVersionPageInfo ParseVersionPage(const std::string &page)
{
    TVersionPageInfo info;
    // The marker and CONTENT must appear in this exact upper case, while the name itself is
    // lowercased, so "ZOX-Version" matches "zox-version".
    static const std::string marker = "META HTTP-EQUIV=\"";
    static const std::string content = "CONTENT=\"";
    size_t start = 0;
    // The "<=" test lets the text after the last line break be read as a line. A page that ends in
    // a line break adds one empty line, which holds no marker.
    while (start <= page.size()) {
        size_t end = page.find('\n', start);
        if (end == std::string::npos)
            end = page.size();
        std::string line = page.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();

        const size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        const size_t nameStart = at + marker.size();
        const size_t nameEnd = line.find('"', nameStart);
        if (nameEnd == std::string::npos)
            continue;
        const std::string name = LowerCase(line.substr(nameStart, nameEnd - nameStart));
        // Names that start with "zox" but match none of the five below pass this test and are then
        // ignored.
        if (name.compare(0, 3, "zox") != 0)
            continue;
        const size_t valueAt = line.find(content, nameEnd + 1);
        if (valueAt == std::string::npos)
            continue;
        const size_t valueStart = valueAt + content.size();
        const size_t valueEnd = line.find('"', valueStart);
        if (valueEnd == std::string::npos)
            continue;
        const std::string value = line.substr(valueStart, valueEnd - valueStart);
        // When a name appears more than once, the later tag overwrites the earlier one.
        if (name == "zox-name")
            info.Name = value;
        else if (name == "zox-version")
            info.Version = value;
        else if (name == "zox-date") {
            info.DateText = value;
            info.Date = ParseVersionDate(value);
        } else if (name == "zox-author")
            info.Author = value;
        else if (name == "zox-url")
            info.URL = value;
    }
    return info;
}

bool IsNewerVersion(const std::string &pageVersion, const std::string &currentVersion)
{
    // The comparison is plain string order, so "2.01" is newer than "2.00", and "2.0a" is newer
    // than its prefix "2.0".
    return pageVersion.compare(currentVersion) > 0;
}
