/*
 * Reads the control connection's replies. TReplyCutter collects received bytes and hands out whole
 * lines, and TReplyReader::Take takes them one by one and tells when a reply has ended, single- or
 * multi-line, keeping its code in LastCode. ParseReplyNumber reads the leading code;
 * ParsePassiveReply, ParseQuotedText and the code checks read what later steps use. A cutter is
 * filled by writing at most FreeLength bytes at FreeSpace, then calling Commit, then NextLine
 * until it returns false.
 */
#include "ftp/FtpReply.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "ftp/FtpCodes.h"
#include "util/Numbers.h"

TReplyNumber ParseReplyNumber(std::string_view text, std::size_t from, int64_t limit)
{
    TReplyNumber result;
    std::size_t i = std::min(from, text.size());
    // Leading spaces, tabs, CRs and LFs are passed over before an optional sign.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    // Without digits, Value and Malformed keep their defaults; a negative limit is bounded as 0.
    if (i > digits) {
        const std::optional<uint64_t> value =
            ParseDecimal(text.substr(digits, i - digits), static_cast<uint64_t>(std::max<int64_t>(limit, 0)));
        result.Malformed = !value;
        if (value)
            result.Value = negative ? -static_cast<int64_t>(*value) : static_cast<int64_t>(*value);
    }
    // A "-" right after the digits marks the first line of a multi-line reply: "150-Opening" has
    // Value 150, End 3 and Continuation set.
    result.Continuation = i < text.size() && text[i] == '-';
    result.End = i;
    return result;
}

std::string ParseQuotedText(std::string_view text, std::size_t from)
{
    std::size_t i = std::min(from, text.size());
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::string result;
    // Only text opening with a quote, after blanks, yields anything. A doubled quote inside stands
    // for one, so "/a ""b""" gives /a "b", and text without a closing quote runs to the end.
    if (i >= text.size() || text[i] != '"')
        return result;
    for (++i; i < text.size(); ++i) {
        if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
                result += '"';
                ++i;
                continue;
            }
            break;
        }
        result += text[i];
    }
    return result;
}

namespace {

// The digits at `at` as a number up to `max` (through ParseDecimal); `at` moves past them.
std::optional<uint64_t> TakeNumber(std::string_view text, std::size_t &at, uint64_t max)
{
    // `at` stays at start when no digit is there.
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    return ParseDecimal(text.substr(start, at - start), max);
}

TPassiveReply ParseExtendedPassive(std::string_view text)
{
    TPassiveReply reply;
    const std::size_t open = text.find('(');
    // The form is "(|||port|)", with any printable non-digit delimiter repeated three times. The
    // port must be 1 to 65535 and be followed by the delimiter and ")", or Port keeps its default;
    // no address is read.
    if (open == std::string_view::npos || open + 3 >= text.size())
        return reply;
    const char d = text[open + 1];
    const bool printable = d >= 33 && d <= 126 && !(d >= '0' && d <= '9');
    if (!printable || text[open + 2] != d || text[open + 3] != d)
        return reply;
    std::size_t at = open + 4;
    const std::optional<uint64_t> port = TakeNumber(text, at, 65535);
    if (port && *port > 0 && at + 1 < text.size() && text[at] == d && text[at + 1] == ')')
        reply.Port = static_cast<int>(*port);
    return reply;
}

} // namespace

TPassiveReply ParsePassiveReply(std::string_view line, bool extended)
{
    // Parsing starts after the reply code, so the code's digits are not taken as the first number.
    const std::string_view text = line.substr(std::min(ParseReplyNumber(line).End, line.size()));
    if (extended)
        return ParseExtendedPassive(text);
    TPassiveReply reply;
    std::size_t at = text.find_first_of("0123456789");
    uint64_t numbers[6] = {};
    for (int i = 0; i < 6; ++i) {
        // A comma must come right after each number, with no blanks between them, and each number
        // is bounded at 255.
        if (i > 0 && (at >= text.size() || text[at++] != ','))
            return reply;
        const std::optional<uint64_t> number = at < text.size() ? TakeNumber(text, at, 255) : std::nullopt;
        if (!number)
            return reply;
        numbers[i] = *number;
    }
    const uint64_t port = numbers[4] * 256 + numbers[5];
    // Port 0 leaves the whole reply empty, address included.
    if (port == 0)
        return reply;
    reply.Address = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
                    std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
    reply.Port = static_cast<int>(port);
    return reply;
}

bool IsAcceptedCode(int32_t code, const TAcceptedCodes &accepted)
{
    // A first slot of 0 means no list was given, and every code below FtpCode::FirstRefusal is
    // accepted. Otherwise the list ends at its first 0.
    if (accepted[0] == 0)
        return code < FtpCode::FirstRefusal;
    for (const int32_t slot : accepted) {
        if (slot == 0)
            return false;
        if (slot == code)
            return true;
    }
    return false;
}

bool TReplyReader::Take(std::string_view line)
{
    // Inside a multi-line reply, only a line opening with the same code and no "-" right after it
    // ends the reply; every other line, a repeated "150-" included, is text.
    if (OpenCode != 0) {
        const std::string code = std::to_string(OpenCode);
        if (line.substr(0, 3) != code || (line.size() > 3 && line[3] == '-'))
            return false;
        OpenCode = 0;
        return true;
    }
    const TReplyNumber number = ParseReplyNumber(line);
    // Codes outside 100 to 999, or unreadable ones, become FtpCode::Unreadable.
    const bool readable = !number.Malformed && number.Value >= 100 && number.Value <= 999;
    LastCode = readable ? static_cast<int32_t>(number.Value) : FtpCode::Unreadable;
    if (!number.Continuation)
        return true;
    // Only a well-formed first line opens a multi-line reply; anything else ends at its next line.
    if (readable && line.substr(0, 3) == std::to_string(LastCode))
        OpenCode = LastCode;
    return false;
}

void TReplyReader::Reset()
{
    OpenCode = 0;
    LastCode = 0;
}

char *TReplyCutter::FreeSpace()
{
    // Unread bytes move to the buffer's front so the free space after them is one run.
    if (Start > 0) {
        std::memmove(Buffer.data(), Buffer.data() + Start, static_cast<std::size_t>(Count));
        Start = 0;
    }
    return Buffer.data() + Count;
}

void TReplyCutter::Commit(int count)
{
    // Clamped so that a negative count adds nothing and no count reaches past the buffer's free
    // space.
    Count += std::clamp(count, 0, FreeLength());
}

bool TReplyCutter::NextLine(std::string &line)
{
    const char *begin = Buffer.data() + Start;
    const void *found = std::memchr(begin, '\n', static_cast<std::size_t>(Count));
    // Without an LF, the partial line stays buffered for the next Commit.
    if (found == nullptr)
        return false;
    const int end = static_cast<int>(static_cast<const char *>(found) - begin);
    // One CR before the LF belongs to the line end; any other CR is text.
    const int length = end > 0 && begin[end - 1] == '\r' ? end - 1 : end;
    line.assign(begin, static_cast<std::size_t>(length));
    // For "220 ok\r\n" the LF is at 7 and the CR before it is dropped, so the line is "220 ok" and
    // 8 bytes are consumed.
    Start += end + 1;
    Count -= end + 1;
    // An emptied buffer restarts at its front, so FreeSpace has nothing to move.
    if (Count == 0)
        Start = 0;
    return true;
}

void TReplyCutter::Clear()
{
    Start = 0;
    Count = 0;
}

bool IsUnknownCommandReply(int32_t code)
{
    return code == FtpCode::CommandUnknown || code == FtpCode::BadArgument ||
           code == FtpCode::NotImplemented || code == FtpCode::ParameterNotImplemented;
}

bool IsTooManyConnectionsReply(int32_t code, std::string_view line)
{
    // ServiceClosing always counts; NotLoggedIn counts only when its line holds "too many",
    // "maximum" or "limit" in any case.
    if (code == FtpCode::ServiceClosing)
        return true;
    if (code != FtpCode::NotLoggedIn)
        return false;
    std::string lower(line);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *word : {"too many", "maximum", "limit"}) {
        if (lower.find(word) != std::string::npos)
            return true;
    }
    return false;
}
