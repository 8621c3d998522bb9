/*
 * Reads a directory listing into entries. ParseFtpListing cuts the text at LF, drops one trailing
 * CR and empty lines, and hands each line to MlsdLine or, for LIST, to ListLine, which sends lines
 * starting with a digit to DosLine and the rest to UnixLine. Each reader returns a TLine that is
 * an entry, a skip or a refusal, and every entry passes through WithName. WithName drops "." and
 * "..", refuses names that cannot go into a command, and derives the local name with
 * SafeLocalName. Dates go through Moment and DaysFromCivil to seconds since 1970, and UnixLine
 * uses YearOf to place dates that show a time instead of a year.
 */
#include "ftp/FtpListing.h"

#include <array>
#include <cctype>

#include "util/Numbers.h"

namespace {

constexpr int64_t SecondsPerDay = 86400;

enum class TLineKind
{
    Entry,
    // Nothing to report: an empty line, "total", the directory itself or its parent.
    Skip,
    Refused,
};

struct TLine
{
    // Refused is the default, so each bare "return {}" in the line readers counts its line as
    // refused.
    TLineKind Kind = TLineKind::Refused;
    TFtpListEntry Entry;
};

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool StartsNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool AllDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Only plain decimal digits are read: a sign, a blank or an empty token gives no value, and the
// bound `max` is handed to ParseDecimal.
std::optional<int64_t> Number(std::string_view text, uint64_t max)
{
    if (!AllDigits(text))
        return std::nullopt;
    const std::optional<uint64_t> value = ParseDecimal(text, max);
    if (!value)
        return std::nullopt;
    return static_cast<int64_t>(*value);
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day)
{
    // Years are counted from March, so January and February belong to the year before and the leap
    // day ends the year; 1970-01-01 becomes year 1969, day 306 of it.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years, so each 400-year era starts on a March 1st.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // Days since March 1st: for March the month term is (153*0+2)/5 = 0, for January (153*10+2)/5
    // = 306.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the day count of 1970-01-01 from 0000-03-01: for 1970-01-01, era 4 gives 584388
    // and dayOfEra gives 135080, summing to exactly 719468, so the result is 0.
    return era * 146097 + dayOfEra - 719468;
}

int YearOf(int64_t seconds)
{
    // The year whose first day is the last one at or before the day of `seconds`.
    const int64_t day =
        seconds >= 0 ? seconds / SecondsPerDay : (seconds - SecondsPerDay + 1) / SecondsPerDay;
    // The division above rounds down for negative seconds, so one second before 1970 is day -1. A
    // year has at most 366 days, so day / 366 starts close to the answer, and the two loops move
    // it either way to the right year.
    int year = 1970 + static_cast<int>(day / 366);
    while (DaysFromCivil(year + 1, 1, 1) <= day)
        ++year;
    while (DaysFromCivil(year, 1, 1) > day)
        --year;
    return year;
}

std::optional<int64_t> Moment(int64_t year, int month, int day, int hour, int minute, int second)
{
    // Hours, minutes and seconds are not checked for being negative, since every caller passes
    // values read from digits; a second of 60 is let through.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    return DaysFromCivil(year, month, day) * SecondsPerDay + hour * 3600 + minute * 60 + second;
}

bool IsSkippedName(std::string_view name)
{
    return name == "." || name == "..";
}

// Takes the entry's name: skipped, refused, or the entry with its local name.
TLine WithName(TFtpListEntry entry, std::string_view name)
{
    TLine line;
    // "." and ".." are skipped before the name is checked, so they count neither as entries nor as
    // refused.
    if (IsSkippedName(name)) {
        line.Kind = TLineKind::Skip;
        return line;
    }
    // A name that would carry a second command onto the control connection cannot be asked for.
    if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return line;
    // The search above uses a view of length 3 because a plain literal would end at its NUL,
    // leaving NUL unsearched. An empty local name, such as for a name holding "/", refuses the
    // line.
    entry.LocalName = SafeLocalName(name);
    if (entry.LocalName.empty())
        return line;
    entry.Name = std::string(name);
    line.Kind = TLineKind::Entry;
    line.Entry = std::move(entry);
    return line;
}

// --- MLSD: "fact=value;fact=value; name" ---

std::optional<int64_t> MlsdTime(std::string_view value)
{
    // YYYYMMDDHHMMSS, optionally with fractions of a second.
    if (value.size() < 14 || !AllDigits(value.substr(0, 14)))
        return std::nullopt;
    // The 14 digits are checked above, so Number always yields a value here; the 9999 bound only
    // has to cover the four-digit year.
    const auto part = [&](std::size_t at, std::size_t length) {
        return static_cast<int>(*Number(value.substr(at, length), 9999));
    };
    // Whatever follows the fourteenth digit is ignored, and Moment refuses out-of-range fields
    // such as month 13.
    return Moment(part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), part(12, 2));
}

TLine MlsdLine(std::string_view text)
{
    // Everything after the first space is the name, so the name may hold spaces, leading ones
    // included.
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos)
        return {};
    TFtpListEntry entry;
    std::string_view facts = text.substr(0, space);
    bool typed = false;
    while (!facts.empty()) {
        // Facts are split at ";". The empty piece after a trailing ";" ends the loop, and a piece
        // without "=" is passed over.
        const std::size_t end = facts.find(';');
        const std::string_view fact = facts.substr(0, end);
        facts = end == std::string_view::npos ? std::string_view() : facts.substr(end + 1);
        const std::size_t equals = fact.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view name = fact.substr(0, equals);
        const std::string_view value = fact.substr(equals + 1);
        // Fact names and type values are compared in any case.
        if (EqualsNoCase(name, "type")) {
            typed = true;
            // The entries for the listed directory and its parent are skipped at once, whatever
            // facts remain.
            if (EqualsNoCase(value, "cdir") || EqualsNoCase(value, "pdir"))
                return {TLineKind::Skip, {}};
            if (EqualsNoCase(value, "file")) {
                entry.Type = TFtpEntryType::File;
            } else if (EqualsNoCase(value, "dir")) {
                entry.Type = TFtpEntryType::Directory;
            } else if (StartsNoCase(value, "OS.unix=slink") || StartsNoCase(value, "OS.unix=symlink")) {
                entry.Type = TFtpEntryType::Link;
                const std::size_t colon = value.find(':');
                if (colon != std::string_view::npos)
                    entry.LinkTarget = std::string(value.substr(colon + 1));
            } else {
                entry.Type = TFtpEntryType::Other;
            }
        } else if (EqualsNoCase(name, "size")) {
            // A size that is not plain digits leaves Size absent.
            entry.Size = Number(value, INT64_MAX);
        } else if (EqualsNoCase(name, "modify")) {
            entry.Modified = MlsdTime(value);
        }
    }
    // An entry of unknown type cannot be fetched as a file safely: it may be anything.
    if (!typed)
        entry.Type = TFtpEntryType::Other;
    return WithName(std::move(entry), text.substr(space + 1));
}

// --- LIST ---

// The first tokens of a line and where each starts; the rest of the line stays untouched, since a
// name may hold any run of blanks.
struct TTokens
{
    // Twelve tokens are enough to reach the date and its time or year in the Unix form; the name
    // itself is never tokenized but cut from the line at End.
    static constexpr std::size_t Most = 12;
    std::array<std::string_view, Most> Text{};
    // The index just past each token, from which the name is cut.
    std::array<std::size_t, Most> End{};
    std::size_t Count = 0;
};

TTokens Tokens(std::string_view line)
{
    TTokens tokens;
    std::size_t at = 0;
    // Blanks are spaces and tabs; scanning stops after Most tokens or at the line's end.
    while (tokens.Count < TTokens::Most) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at >= line.size())
            break;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        tokens.Text[tokens.Count] = line.substr(start, at - start);
        tokens.End[tokens.Count] = at;
        ++tokens.Count;
    }
    return tokens;
}

int MonthOf(std::string_view token)
{
    static constexpr std::array<std::string_view, 12> Months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::size_t i = 0; i < Months.size(); ++i) {
        if (EqualsNoCase(token, Months[i]))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// "HH:MM" as minutes since midnight.
std::optional<int> ClockTime(std::string_view token)
{
    const std::size_t colon = token.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto hour = Number(token.substr(0, colon), 23);
    const auto minute = Number(token.substr(colon + 1), 59);
    if (!hour || !minute)
        return std::nullopt;
    return static_cast<int>(*hour * 60 + *minute);
}

// "drwxr-xr-x 2 owner group 4096 Jan  5 12:00 name": the month, its day and a time or a year,
// with the size right before them, whether or not the owner and group columns are there.
TLine UnixLine(std::string_view line, int64_t now)
{
    const TTokens tokens = Tokens(line);
    // The first token is the mode string, such as "drwxr-xr-x", at least 10 characters long. Its
    // first character gives the type, and any other first character refuses the line.
    if (tokens.Count == 0 || tokens.Text[0].size() < 10)
        return {};
    TFtpListEntry entry;
    switch (tokens.Text[0][0]) {
    case '-':
        entry.Type = TFtpEntryType::File;
        break;
    case 'd':
        entry.Type = TFtpEntryType::Directory;
        break;
    case 'l':
        entry.Type = TFtpEntryType::Link;
        break;
    case 'b':
    case 'c':
    case 'p':
    case 's':
        entry.Type = TFtpEntryType::Other;
        break;
    default:
        return {};
    }
    // The date is the first place where a month name is followed by a day of 1 to 31 and a time or
    // four-digit year, with a plain number before it as the size. Starting at m = 2 lets the size
    // be the token right after the mode. In "drwxr-xr-x 2 owner group 4096 Jan 5 12:00 name" this
    // is m = 5; without the owner and group columns it is m = 3.
    for (std::size_t m = 2; m + 2 < tokens.Count; ++m) {
        const int month = MonthOf(tokens.Text[m]);
        const auto day = Number(tokens.Text[m + 1], 31);
        const auto size = Number(tokens.Text[m - 1], INT64_MAX);
        if (month == 0 || !day || *day == 0 || !size)
            continue;
        const std::string_view when = tokens.Text[m + 2];
        if (const auto minutes = ClockTime(when)) {
            // Within the last half year, as ls shows it: the year that puts it no more than a day ahead.
            int year = YearOf(now);
            auto moment = Moment(year, month, static_cast<int>(*day), *minutes / 60, *minutes % 60, 0);
            if (moment && *moment > now + SecondsPerDay)
                moment = Moment(year - 1, month, static_cast<int>(*day), *minutes / 60, *minutes % 60, 0);
            entry.Modified = moment;
        } else if (const auto year = Number(when, 9999); year && when.size() == 4) {
            entry.Modified = Moment(*year, month, static_cast<int>(*day), 0, 0, 0);
        } else {
            continue;
        }
        entry.Size = size;
        // One blank separates the date from the name; any more belong to the name.
        const std::size_t nameStart = tokens.End[m + 2] + 1;
        if (nameStart > line.size())
            return {};
        std::string_view name = line.substr(nameStart);
        // The name is cut at the first " -> ", and the rest is the target.
        if (entry.Type == TFtpEntryType::Link) {
            const std::size_t arrow = name.find(" -> ");
            if (arrow != std::string_view::npos) {
                entry.LinkTarget = std::string(name.substr(arrow + 4));
                name = name.substr(0, arrow);
            }
        }
        return WithName(std::move(entry), name);
    }
    return {};
}

// "01-31-24  09:15PM       <DIR>          name" or "... 1234 name"; years of two or four digits.
TLine DosLine(std::string_view line)
{
    const TTokens tokens = Tokens(line);
    if (tokens.Count < 4)
        return {};
    const std::string_view date = tokens.Text[0];
    const std::string_view time = tokens.Text[1];
    // The date needs dashes at positions 2 and 5. The time needs at least six characters: hours
    // and minutes, then AM or PM as its last two.
    if (date.size() < 8 || date[2] != '-' || date[5] != '-' || time.size() < 6)
        return {};
    const auto month = Number(date.substr(0, 2), 12);
    const auto day = Number(date.substr(3, 2), 31);
    auto year = Number(date.substr(6), 9999);
    const auto minutes = ClockTime(time.substr(0, time.size() - 2));
    const std::string_view half = time.substr(time.size() - 2);
    const bool pm = EqualsNoCase(half, "PM");
    if (!month || !day || !year || !minutes || (!pm && !EqualsNoCase(half, "AM")))
        return {};
    // Two-digit years below 70 are 20xx and the rest 19xx: "24" gives 2024, "95" gives 1995.
    if (date.size() == 8)
        *year += *year < 70 ? 2000 : 1900;
    // Converts the twelve-hour clock to 24 hours: "12:05AM" gives 0, "12:05PM" 12, "09:15PM" 21.
    // ClockTime has already refused hours above 23.
    const int hour = *minutes / 60 % 12 + (pm ? 12 : 0);
    TFtpListEntry entry;
    entry.Modified = Moment(*year, static_cast<int>(*month), static_cast<int>(*day), hour, *minutes % 60, 0);
    // The third column is "<DIR>", in any case, or the size; anything else refuses the line.
    if (EqualsNoCase(tokens.Text[2], "<DIR>")) {
        entry.Type = TFtpEntryType::Directory;
    } else if (const auto size = Number(tokens.Text[2], INT64_MAX)) {
        entry.Type = TFtpEntryType::File;
        entry.Size = size;
    } else {
        return {};
    }
    // Every space after the third column is skipped, unlike in the Unix form, so a name's leading
    // spaces are lost.
    std::size_t nameStart = tokens.End[2];
    while (nameStart < line.size() && line[nameStart] == ' ')
        ++nameStart;
    return WithName(std::move(entry), line.substr(nameStart));
}

TLine ListLine(std::string_view line, int64_t now)
{
    // "total ", in any case, is the block count line of ls.
    if (StartsNoCase(line, "total "))
        return {TLineKind::Skip, {}};
    // A DOS line starts with its date, a Unix one with the letter of its mode string.
    if (!line.empty() && line[0] >= '0' && line[0] <= '9')
        return DosLine(line);
    return UnixLine(line, now);
}

// The length of the UTF-8 sequence at `at`, 0 when the bytes there are not one; `code` its value.
std::size_t Utf8Sequence(std::string_view text, std::size_t at, uint32_t &code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    uint32_t min;
    // Bytes 0x80 to 0xC1 and 0xF5 and above cannot lead: C0 and C1 would only start overlong
    // two-byte forms, and F5 up values past U+10FFFF.
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the text's end is not one.
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF that an F4
    // lead can still reach, and the UTF-16 surrogates.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool IsUnsafeCharacter(uint32_t code)
{
    // The bidirectional ranges are the embeddings and overrides U+202A to U+202E, the isolates
    // U+2066 to U+2069, and the two direction marks.
    return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x200E ||
           code == 0x200F;
}

} // namespace

std::string SafeLocalName(std::string_view name)
{
    if (name.empty() || IsSkippedName(name) || name.find('/') != std::string_view::npos)
        return {};
    std::string safe;
    safe.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        uint32_t code = 0;
        const std::size_t length = Utf8Sequence(name, at, code);
        // Each byte that starts no valid sequence becomes its own "_", while an unsafe character
        // of several bytes becomes one: "a\xFF\xFEb" gives "a__b", and U+202E, three bytes long,
        // gives one "_".
        if (length == 0 || IsUnsafeCharacter(code)) {
            safe += '_';
            at += length == 0 ? 1 : length;
            continue;
        }
        // Each "_" replaces at least one byte, so the result is never longer than the name and
        // fits the reserved size.
        safe.append(name.substr(at, length));
        at += length;
    }
    return safe;
}

TFtpListing ParseFtpListing(std::string_view text, TFtpListFormat format, int64_t now)
{
    TFtpListing listing;
    while (!text.empty()) {
        // Only LF ends a line; one CR right before it is dropped below, and any other CR stays in
        // the line.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Empty lines and lines read as Skip touch neither Entries nor Refused.
        if (line.empty())
            continue;
        TLine parsed = format == TFtpListFormat::Mlsd ? MlsdLine(line) : ListLine(line, now);
        if (parsed.Kind == TLineKind::Entry)
            listing.Entries.push_back(std::move(parsed.Entry));
        else if (parsed.Kind == TLineKind::Refused)
            ++listing.Refused;
    }
    return listing;
}
