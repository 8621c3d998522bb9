/*
 * Each target feeds raw fuzzer bytes to one parser and returns an empty string while the
 * properties it checks hold, or a message naming the broken property. Several targets also write
 * the parsed result back out and read it again, expecting the same result, or read the same input
 * two ways and compare. FuzzTargets maps target names to these functions, and FindFuzzEntry looks
 * one up by name.
 */
#include "FuzzEntries.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "FuzzHttpClient.h"
#include "ftp/FtpListing.h"
#include "ftp/FtpReply.h"
#include "http/HttpHeader.h"
#include "http/HttpUrl.h"
#include "manager/EntryURL.h"
#include "manager/ListFile.h"
#include "manager/VersionPage.h"
#include "settings/IniFile.h"

namespace {

// An empty input returns an empty string without reading data, which may then be null.
std::string Text(const uint8_t *data, size_t size)
{
    return size == 0 ? std::string() : std::string(reinterpret_cast<const char *>(data), size);
}

// Servers hand their bytes over in pieces of any size; the first input byte picks the piece size
// so that lines and headers split across receives are covered too.
size_t PieceSize(uint8_t selector)
{
    // A selector of 0 means the whole rest of the input in one piece; any other value gives pieces
    // of 1 to 255 bytes.
    return selector == 0 ? SIZE_MAX : selector;
}

// Returns an empty string for a usable name, else the reason it is unusable; the local-name and
// list targets share it.
std::string CheckLocalName(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return "unusable local name \"" + name + "\"";
    if (name.find('/') != std::string::npos || HasControlChar(name))
        return "local name leaves the directory or holds control bytes: \"" + name + "\"";
    return {};
}

std::string FuzzURL(const uint8_t *data, size_t size)
{
    const std::string url = Text(data, size);
    std::string proto, user, pass, host, port, path;
    ParseURL(url, proto, user, pass, host, port, path);
    // The sum of the parts may exceed the URL's length by at most 5 bytes; a larger sum means the
    // parser produced text the URL does not hold.
    if (host.find('/') != std::string::npos || port.find('/') != std::string::npos)
        return "host or port holds a \"/\"";
    if (proto.size() + user.size() + pass.size() + host.size() + port.size() + path.size() > url.size() + 5)
        return "parts longer than the URL";
    // The results of these calls are not checked; they only have to run to completion on any
    // input.
    CheckEntryURL(url);
    HttpAuthorizationHost(url);
    const TFtpHostPart part = SplitFtpHostPart(host);
    if (part.Host.find('@') != std::string::npos && !part.HasCredentials)
        return "credentials left in the host";
    // The password given before the host never shows; the path may repeat any text.
    const std::string masked = MaskURLPassword(url);
    // The authority is the text between "://" and the next '/'; with no '/', find gives npos and
    // substr takes the rest of the masked URL.
    const size_t scheme = masked.find("://");
    const std::string authority = scheme == std::string::npos
                                      ? std::string()
                                      : masked.substr(scheme + 3, masked.find('/', scheme + 3) - scheme - 3);
    if (pass.find_first_not_of('*') != std::string::npos &&
        authority.find(":" + pass + "@") != std::string::npos)
        return "password shown in \"" + masked + "\"";
    // Positive and negative counts cover searching from the front and from the back; the results
    // are not used.
    for (int count : {1, 2, -1, -2})
        Posn("/", url, count);
    return {};
}

// The rest of the input is cut into pieces and fed into the cutter's free space as network
// receives would be; every line it cuts goes through the number parsers and the reply reader.
std::string FuzzFtpReply(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    const size_t piece = PieceSize(data[0]);
    TReplyCutter cutter;
    TReplyReader reader;
    const TAcceptedCodes any{};
    const TAcceptedCodes some{200, 213, 226, 250, 257, 331, 350};
    size_t at = 1;
    std::string line;
    while (at < size) {
        // After each receive the buffer has either handed out its lines or been cleared on
        // overflow, so some room must be left.
        if (cutter.FreeLength() <= 0)
            return "no room left although the buffer was emptied";
        // Copies the smallest of the free room, the piece size and the input left: with pieces of
        // 3, 10 bytes left and 100 free, 3 bytes go in.
        const size_t count = std::min({static_cast<size_t>(cutter.FreeLength()), piece, size - at});
        std::memcpy(cutter.FreeSpace(), data + at, count);
        cutter.Commit(static_cast<int>(count));
        at += count;
        while (cutter.NextLine(line)) {
            // The longest line fills the buffer but its one free byte, its LF included.
            if (line.find('\n') != std::string::npos || line.size() > TReplyCutter::BufferSize - 2)
                return "a cut reply line holds LF or is too long";
            const TReplyNumber code = ParseReplyNumber(line);
            if (code.End > line.size())
                return "reply number ends past the line";
            // The bounds are INT32_MAX at the top and -2147483647 at the bottom; malformed numbers
            // are not checked.
            if (!code.Malformed && (code.Value > INT32_MAX || code.Value < -INT64_C(2147483647)))
                return "reply code beyond its limit";
            // Take returns true once a whole reply is in; its code must then have three digits.
            if (reader.Take(line)) {
                const int32_t status = reader.Code();
                if (status < 100 || status > 999)
                    return "a reply judged with code " + std::to_string(status);
                // An empty set of accepted codes must not accept a 5xx refusal.
                if (status >= 500 && IsAcceptedCode(status, any))
                    return "a refusal accepted";
                IsAcceptedCode(status, some);
            }
            // The second number is read from where the code ended; its end must lie between the
            // code's end and the line's end.
            const TReplyNumber fileSize = ParseReplyNumber(line, code.End, INT64_MAX);
            if (fileSize.End > line.size() || fileSize.End < std::min(code.End, line.size()))
                return "second number outside the line";
            ParseQuotedText(line, code.End);
        }
        // Clearing the buffer after an overflow lets feeding go on past a line too long for it.
        if (cutter.Overflowed())
            cutter.Clear();
    }
    return {};
}

// A listing from a server, read as MLSD and as LIST: every entry it yields must carry a name that
// can be asked for and a local name that is safe, and no line may yield more than one entry.
std::string FuzzFtpListing(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // A text with no LF still counts as one line.
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const TFtpListFormat format : {TFtpListFormat::Mlsd, TFtpListFormat::List}) {
        // The fixed time argument makes every run read the listing the same way.
        const TFtpListing listing = ParseFtpListing(text, format, 1718452800);
        // Refused lines are counted together with entries; both come from lines.
        if (listing.Entries.size() + static_cast<size_t>(listing.Refused) > lines)
            return "more entries than lines";
        for (const TFtpListEntry &entry : listing.Entries) {
            // The view has a length of 4, so the NUL is among the bytes searched for.
            if (entry.Name.empty() ||
                entry.Name.find_first_of(std::string_view("/\r\n\0", 4)) != std::string::npos)
                return "a name that cannot be asked for: " + entry.Name;
            const std::string &local = entry.LocalName;
            if (local.empty() || local == "." || local == ".." || local.find('/') != std::string::npos)
                return "an unsafe local name: " + local;
            for (const char c : local) {
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    return "a control character in a local name";
            }
            // Nothing left to replace: a safe name stays as it is.
            if (SafeLocalName(local) != local)
                return "a local name that is not safe yet: " + local;
            // Size is optional; only a size that is present is checked.
            if (entry.Size && *entry.Size < 0)
                return "a negative size";
        }
    }
    return {};
}

std::string FuzzLocalName(const uint8_t *data, size_t size)
{
    const std::string url = Text(data, size);
    const std::string local = LocalNameOfURL(url);
    // 255 bytes is the longest file name most file systems allow.
    if (local.size() > 255)
        return "local name longer than a file name may be";
    if (std::string broken = CheckLocalName(local); !broken.empty())
        return broken;
    // SafeLocalName gets the whole URL here, and its result must be usable on its own.
    return CheckLocalName(SafeLocalName(url));
}

std::string FuzzListFile(const uint8_t *data, size_t size)
{
    // Every line is written back ending in CR LF, the way a list is written, and must split back
    // into the same lines.
    const std::vector<std::string> lines = SplitListText(Text(data, size));
    std::string written;
    for (const std::string &line : lines) {
        // The length 3 keeps the NUL in the search set.
        if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            return "a list line holds a line break or NUL";
        // The results of CheckEntryURL and MaskURLPassword are not checked; these calls only have
        // to run.
        CheckEntryURL(line);
        if (std::string broken = CheckLocalName(LocalNameOfURL(line)); !broken.empty())
            return broken;
        MaskURLPassword(line);
        written += line + "\r\n";
    }
    // What the program writes back as a list reads back as the same entries.
    if (SplitListText(written) != lines)
        return "a written list reads back differently";
    // The entries a person's list holds: trimmed, none empty or a comment, and written back as a
    // list they read back the same (unless the first begins with a byte order mark, which reading
    // takes away).
    const std::vector<std::string> entries = ListEntries(Text(data, size));
    std::string saved;
    for (const std::string &entry : entries) {
        if (entry.empty() || entry.front() == '#' || entry.front() == ' ' || entry.front() == '\t' ||
            entry.back() == ' ' || entry.back() == '\t')
            return "a list entry is empty, a comment or untrimmed";
        saved += entry + "\r\n";
    }
    // The check is skipped when saved begins with a byte order mark, since reading it back would
    // drop those bytes from the first entry.
    if (!saved.starts_with("\xEF\xBB\xBF") && ListEntries(saved) != entries)
        return "saved entries read back differently";
    return {};
}

std::string FuzzIniFile(const uint8_t *data, size_t size)
{
    // Every section and key is read through every typed reader, so that each reader meets any
    // text; the values read are not checked.
    const std::unique_ptr<TIniFile> ini = TIniFile::FromText(Text(data, size));
    for (const std::string &section : ini->ReadSections()) {
        ini->ReadSectionValues(section);
        for (const std::string &key : ini->ReadSection(section)) {
            ini->ReadString(section, key, "");
            ini->ReadInteger(section, key, 7);
            ini->ReadBool(section, key, false);
        }
    }
    const std::string text = ini->Text();
    // Writing, reading and writing again must give the same text, so the written form is stable.
    if (TIniFile::FromText(text)->Text() != text)
        return "the written file does not read back as itself";
    // A value the program stores reads back unchanged (line breaks aside, which cannot be stored).
    std::string value = Text(data, std::min<size_t>(size, 64));
    std::replace_if(
        value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    ini->WriteString("Fuzz", "Value", value);
    const std::unique_ptr<TIniFile> reread = TIniFile::FromText(ini->Text());
    if (reread->ReadString("Fuzz", "Value", "<missing>") != value)
        return "a written value reads back as \"" + reread->ReadString("Fuzz", "Value", "<missing>") + "\"";
    return {};
}

// The line of page that gives a field its value: a "zox-" META line naming the field, with the
// value quoted after CONTENT=. Empty when there is none.
std::string LineOfField(const std::string &page, const std::string &field, const std::string &value)
{
    // Searches line by line. The test start <= page.size() also checks a last line with no LF, and
    // an empty page is read as one empty line.
    const std::string marker = "META HTTP-EQUIV=\"";
    const std::string content = "CONTENT=\"" + value + "\"";
    size_t start = 0;
    while (start <= page.size()) {
        // When no LF is left, find gives npos and min turns it into the page's end.
        const size_t end = std::min(page.find('\n', start), page.size());
        const std::string line = page.substr(start, end - start);
        start = end + 1;
        const size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        const size_t name = at + marker.size();
        // Takes one character more than the field name so the closing quote is compared too;
        // lowercasing lets the META name match in any case. Field "zox-name" is compared against
        // "zox-name" followed by a quote.
        std::string named = line.substr(name, field.size() + 1);
        std::transform(named.begin(), named.end(), named.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        // The CONTENT part must come after the field name on the same line.
        if (named == field + "\"" && line.find(content, name + field.size() + 1) != std::string::npos)
            return line;
    }
    return {};
}

bool SameInfo(const TVersionPageInfo &a, const TVersionPageInfo &b)
{
    // All six fields are compared, the decoded Date included.
    return a.Name == b.Name && a.Version == b.Version && a.DateText == b.DateText && a.Date == b.Date &&
           a.Author == b.Author && a.URL == b.URL;
}

// Every non-empty field must trace back to a META line naming it. Reading the page twice, or with
// CR LF line ends, must give the same fields, and the date must agree with its text.
std::string FuzzVersionPage(const uint8_t *data, size_t size)
{
    const std::string page = Text(data, size);
    const TVersionPageInfo info = ParseVersionPage(page);
    const std::pair<const char *, const std::string *> fields[] = {
        {"zox-name", &info.Name},     {"zox-version", &info.Version}, {"zox-date", &info.DateText},
        {"zox-author", &info.Author}, {"zox-url", &info.URL},
    };
    for (const auto &[field, value] : fields) {
        if (value->empty())
            continue;
        const std::string line = LineOfField(page, field, *value);
        if (line.empty())
            return std::string(field) + " \"" + *value + "\" comes from no META line naming it";
        // A value shorter than its line and holding no quote or LF can only be a quoted part of
        // that line.
        if (value->size() >= line.size() || value->find_first_of("\"\n") != std::string::npos)
            return std::string(field) + " \"" + *value + "\" is not a quoted part of its line";
    }
    // The reading depends on the text alone, and lines end alike with LF or CR LF.
    std::string crlf;
    // Every LF becomes CR LF; a CR already before an LF becomes CR CR LF.
    for (char c : page)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    if (!SameInfo(ParseVersionPage(page), info) || !SameInfo(ParseVersionPage(crlf), info))
        return "the same page reads differently";
    // Date must equal what ParseVersionDate gives for DateText, and it must be zero when there is
    // no date text.
    if (info.Date != ParseVersionDate(info.DateText) || (info.DateText.empty() && info.Date != 0))
        return "the date does not come from the date text";
    if (info.Date != 0) {
        // A date that is read is the one written: no day past the month's end rolls over.
        static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                             "jul", "aug", "sep", "oct", "nov", "dec"};
        // The decoded parts are checked against the text: the month against its first three
        // letters, the day against the two characters before the comma, the year against the last
        // four characters. The time must be midnight.
        const TDateTimeParts parts = DecodeDateTime(info.Date);
        std::string month = info.DateText.substr(0, 3);
        std::transform(month.begin(), month.end(), month.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        const std::string &text = info.DateText;
        const size_t comma = text.find(',');
        // Spaces are skipped, so a day written as " 5" reads as 5.
        auto number = [](const std::string &digits) {
            int n = 0;
            for (char c : digits) {
                if (c != ' ')
                    n = n * 10 + (c - '0');
            }
            return n;
        };
        if (parts.Month < 1 || parts.Month > 12 || month != months[parts.Month - 1] ||
            parts.Day != number(text.substr(comma - 2, 2)) ||
            parts.Year != number(text.substr(text.size() - 4)) || parts.Hour != 0 || parts.Minute != 0)
            return "date \"" + text + "\" read as another day";
    }
    return {};
}

} // namespace

const std::vector<TFuzzTarget> &FuzzTargets()
{
    // These names are the ones FindFuzzEntry matches against.
    static const std::vector<TFuzzTarget> targets{
        {"url", FuzzURL},
        {"http_head", FuzzHttpClient},
        {"ftp_reply", FuzzFtpReply},
        {"ftp_listing", FuzzFtpListing},
        {"local_name", FuzzLocalName},
        {"list_file", FuzzListFile},
        {"ini_file", FuzzIniFile},
        {"version_page", FuzzVersionPage},
    };
    return targets;
}

// Searches the table in order and returns nullptr for a name not in it.
TFuzzEntry FindFuzzEntry(const std::string &name)
{
    for (const TFuzzTarget &target : FuzzTargets()) {
        if (name == target.Name)
            return target.Entry;
    }
    return nullptr;
}
