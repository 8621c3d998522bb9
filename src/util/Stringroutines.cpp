#include "util/Stringroutines.h"

#include <algorithm>

namespace {
constexpr size_t MaxLineLength = 255;
}

std::string ShortenURL(const std::string &text, int limit)
{
    // Lengths in 64 bits so that limit - 11 or n + 3 cannot overflow for any limit.
    const int64_t lim = limit;
    if (static_cast<int64_t>(text.size()) <= lim)
        return text;
    const size_t lastSlash = text.rfind('/');
    if (lastSlash == std::string::npos)
        return text;

    std::string s = text;
    // A last segment too long to show is replaced by "..." (the "/" before it stays).
    if (static_cast<int64_t>(s.size() - lastSlash - 1) > lim - 11) {
        s.resize(lastSlash + 1);
        s += "...";
    }
    const auto n = static_cast<int64_t>(s.size());
    if (n + 3 <= lim)
        return s.substr(0, lastSlash + 2) + "..." + s.substr(lastSlash);

    // Drop whole segments: the rightmost earlier "/" whose cut brings the text within the limit.
    for (size_t p = lastSlash; p-- > 0;) {
        if (s[p] != '/')
            continue;
        if (n + 3 - static_cast<int64_t>(lastSlash - p) <= lim) {
            // A "/" in the first place would leave nothing of the beginning to show.
            if (p == 0)
                break;
            return s.substr(0, p + 1) + "..." + s.substr(lastSlash, MaxLineLength);
        }
    }
    return s;
}

void StripKeyPrefixes(std::vector<std::string> &lines)
{
    for (std::string &line : lines) {
        if (line.empty())
            continue;
        const size_t eq = line.find('=');
        line = eq == std::string::npos ? line.substr(0, MaxLineLength) : line.substr(eq + 1, MaxLineLength);
    }
}

std::string FormatThousands(int64_t n)
{
    // The magnitude in unsigned arithmetic, so that the smallest value has one too.
    uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    char buffer[32];
    char *p = buffer + sizeof buffer;
    int digits = 0;
    do {
        if (digits > 0 && digits % 3 == 0)
            *--p = ',';
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude != 0);
    if (n < 0)
        *--p = '-';
    return std::string(p, buffer + sizeof buffer);
}

std::string FontDescription(const TFontDesc &font)
{
    std::string result = font.Name + ", ";
    if (font.Has(TFontDesc::fsBold))
        result += "Bold, ";
    if (font.Has(TFontDesc::fsItalic))
        result += "Italic, ";
    if (font.Has(TFontDesc::fsUnderline))
        result += "Underline, ";
    if (font.Has(TFontDesc::fsStrikeOut))
        result += "StrikeOut, ";
    return result + std::to_string(font.Size) + " point.";
}

std::string LowerCase(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

namespace {

bool IsC0Control(unsigned char c)
{
    return (c < 32 && c != '\t') || c == 127;
}

void AppendEscaped(std::string &out, unsigned char c)
{
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 15];
}

} // namespace

std::string EscapeControls(const std::string &text)
{
    // Most lines have nothing to escape: they are copied whole, the rest from the first byte that
    // may need it.
    const auto first = std::find_if(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return IsC0Control(byte) || byte == 0xC2;
    });
    if (first == text.end())
        return text;
    std::string out(text.begin(), first);
    out.reserve(text.size());
    for (auto i = static_cast<size_t>(first - text.begin()); i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // U+0080..U+009F are C2 80..C2 9F in UTF-8; some terminals act on them as on ESC sequences.
        const bool c1 =
            c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if (c1) {
            AppendEscaped(out, c);
            AppendEscaped(out, static_cast<unsigned char>(text[++i]));
        } else if (IsC0Control(c)) {
            AppendEscaped(out, c);
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string TrimBlanks(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
