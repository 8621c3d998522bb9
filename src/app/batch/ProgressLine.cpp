#include "app/batch/ProgressLine.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "manager/BatchText.h"
#include "util/Stringroutines.h"

std::string FormatRate(double bytesPerSecond)
{
    static const char *const units[] = {"KiB/s", "MiB/s", "GiB/s", "TiB/s"};
    if (bytesPerSecond < 1024)
        return std::to_string(static_cast<int64_t>(bytesPerSecond)) + " B/s";
    double value = bytesPerSecond / 1024;
    size_t unit = 0;
    // 1023.96 KiB/s would print as "1024.0 KiB/s": move on before the rounding does.
    while (value >= 1023.95 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

namespace {

// A name keeps this many columns before a field is dropped for it, and at least the second
// number once only the rate and the time left are left beside it.
constexpr int ComfortableName = 20;
constexpr int LeastName = 5;

std::string FormatDuration(int64_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// One character of a UTF-8 text: where it starts, its bytes, its columns. A byte that begins no
// valid sequence is a character of its own, one column wide.
struct TCharacter
{
    size_t Start;
    size_t Length;
    int Columns;
};

std::vector<TCharacter> Characters(const std::string &text)
{
    std::vector<TCharacter> characters;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (i + length > text.size())
            length = 1;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                length = 1;
        }
        int columns = 1;
        if (length == 4) {
            columns = 2;
        } else if (length == 3) {
            const unsigned codePoint = (lead & 0x0Fu) << 12 |
                                       (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                                       (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            columns = codePoint >= 0x1100 ? 2 : 1;
        }
        characters.push_back({i, length, columns});
        i += length;
    }
    return characters;
}

// The first characters of text that fit in width columns.
std::string Head(const std::string &text, const std::vector<TCharacter> &characters, int width)
{
    size_t end = 0;
    for (const TCharacter &c : characters) {
        if (c.Columns > width)
            break;
        width -= c.Columns;
        end = c.Start + c.Length;
    }
    return text.substr(0, end);
}

std::string Tail(const std::string &text, const std::vector<TCharacter> &characters, int width)
{
    size_t start = text.size();
    for (auto c = characters.rbegin(); c != characters.rend(); ++c) {
        if (c->Columns > width)
            break;
        width -= c->Columns;
        start = c->Start;
    }
    return text.substr(start);
}

// A name cut in the middle keeps its beginning and its end, where the extension is.
std::string CutMiddle(const std::string &name, int width)
{
    if (DisplayColumns(name) <= width)
        return name;
    if (width < LeastName)
        return FitToWidth(name, width);
    const std::vector<TCharacter> characters = Characters(name);
    return Head(name, characters, (width - 2) / 2) + "..." + Tail(name, characters, (width - 3) / 2);
}

} // namespace

int DisplayColumns(const std::string &text)
{
    int columns = 0;
    for (const TCharacter &c : Characters(text))
        columns += c.Columns;
    return columns;
}

std::string FitToWidth(const std::string &text, int width)
{
    if (width <= 0 || DisplayColumns(text) <= width)
        return text;
    if (width <= 3)
        return std::string(static_cast<size_t>(width), '.');
    return Head(text, Characters(text), width - 3) + "...";
}

std::string FormatProgressLine(const TProgressFigures &figures, int width)
{
    const std::string name = EscapeControls(figures.Name);
    const int64_t count = figures.Count;
    const int64_t total = figures.Total;
    // A server may send more than it announced; the figures then say so, the percentage stops.
    const bool totalKnown = total > 0 && count <= total;
    const std::string bytes =
        FormatThousands(count) + (total > 0 ? " of " + FormatThousands(total) : std::string()) + " bytes";
    const std::string percent = totalKnown ? std::to_string(count * 100 / total) + "%" : std::string();
    const bool measured = figures.Rate > 0;
    const std::string rate = measured ? FormatRate(figures.Rate) : std::string();
    const std::string left = measured && totalKnown
                                 ? FormatDuration(static_cast<int64_t>(
                                       std::ceil(static_cast<double>(total - count) / figures.Rate))) +
                                       " left"
                                 : std::string();

    // Each stage drops the next field of the fixed order.
    const std::string &batch = figures.Batch;
    const std::string &brief = figures.BatchShort;
    const std::vector<std::string> stages[] = {{bytes, percent, rate, left, batch},
                                               {percent, rate, left, batch},
                                               {percent, rate, left, brief},
                                               {rate, left, brief},
                                               {rate, left},
                                               {left}};
    const int nameColumns = DisplayColumns(name);
    std::string rest;
    for (size_t stage = 0; stage < std::size(stages); ++stage) {
        rest.clear();
        for (const std::string &field : stages[stage]) {
            if (!field.empty())
                rest += "  " + field;
        }
        if (width <= 0)
            return name + rest;
        const int room = width - DisplayColumns(rest);
        if (room >= std::min(nameColumns, stage < 3 ? ComfortableName : LeastName))
            return CutMiddle(name, room) + rest;
    }
    return FitToWidth(name + rest, width);
}

std::string BatchField(const TBatchProgressEvent &figures, bool brief)
{
    const TBatchTexts texts = BatchTexts(figures);
    std::string field = brief ? std::to_string(figures.FilesDone) + "/" + std::to_string(figures.FilesTotal)
                              : texts.Files + ", " + texts.Bytes;
    if (!texts.Left.empty())
        field += ", " + texts.Left;
    return "[" + field + "]";
}

bool TRedrawPace::Due(uint32_t tick)
{
    if (HasDrawn && tick - DrawTick < 1000)
        return false;
    HasDrawn = true;
    DrawTick = tick;
    return true;
}
