#include "ftp/FtpReply.h"

#include <algorithm>
#include <cstring>

TReplyNumber ParseReplyNumber(std::string_view text, std::size_t from, int64_t limit)
{
    TReplyNumber result;
    std::size_t i = std::min(from, text.size());
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        const int digit = text[i] - '0';
        if (!result.Malformed && value > (limit - digit) / 10)
            result.Malformed = true;
        if (!result.Malformed)
            value = value * 10 + digit;
        ++i;
    }
    result.Value = result.Malformed ? 0 : (negative ? -value : value);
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

bool IsAcceptedCode(int32_t code, const TAcceptedCodes &accepted)
{
    if (accepted[0] == 0)
        return code < 500;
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
    if (OpenCode != 0) {
        const std::string code = std::to_string(OpenCode);
        if (line.substr(0, 3) != code || (line.size() > 3 && line[3] == '-'))
            return false;
        OpenCode = 0;
        return true;
    }
    const TReplyNumber number = ParseReplyNumber(line);
    const bool readable = !number.Malformed && number.Value >= 100 && number.Value <= 999;
    LastCode = readable ? static_cast<int32_t>(number.Value) : 500;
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
    if (Start > 0) {
        std::memmove(Buffer.data(), Buffer.data() + Start, static_cast<std::size_t>(Count));
        Start = 0;
    }
    return Buffer.data() + Count;
}

void TReplyCutter::Commit(int count)
{
    Count += std::clamp(count, 0, FreeLength());
}

bool TReplyCutter::NextLine(std::string &line)
{
    const char *begin = Buffer.data() + Start;
    for (int i = 0; i + 1 < Count; ++i) {
        if (begin[i] == '\r' && begin[i + 1] == '\n') {
            line.assign(begin, static_cast<std::size_t>(i));
            Start += i + 2;
            Count -= i + 2;
            if (Count == 0)
                Start = 0;
            return true;
        }
    }
    return false;
}

void TReplyCutter::Clear()
{
    Start = 0;
    Count = 0;
}
