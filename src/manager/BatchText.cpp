/*
 * Turns a batch's figures into the text the views show. UnitFor picks a decimal unit, InUnit
 * writes a number in it, and the size formatters build on these two. BatchTexts turns one
 * TBatchProgressEvent into separate parts, and BatchLine joins them with JoinBatchTexts.
 * BatchPercent and BatchSummary work from the figures or the end event on their own.
 */
#include "manager/BatchText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "util/Stringroutines.h"

namespace {

struct TUnit
{
    double Size;
    const char *Name;
};

// Each unit is 1000 times the one before, in decimal steps.
constexpr std::array<TUnit, 5> Units = {{{1, "B"}, {1e3, "kB"}, {1e6, "MB"}, {1e9, "GB"}, {1e12, "TB"}}};

// The unit a size is shown in: the largest not above it, moving on where one decimal would round
// up to 1000 ("999.96 kB" shows as "1.0 MB").
const TUnit &UnitFor(int64_t bytes)
{
    size_t unit = 0;
    // The factor 0.99995 moves to the next unit where one decimal would round up to 1000. For
    // example, 999,960 bytes is at least 999,950, so it shows as "1.0 MB", while 999,940 stays at
    // "999.9 kB".
    while (unit + 1 < Units.size() && static_cast<double>(bytes) >= Units[unit + 1].Size * 0.99995)
        ++unit;
    return Units[unit];
}

std::string InUnit(int64_t bytes, const TUnit &unit)
{
    // Plain bytes are shown whole with thousands grouping, and every larger unit gets one decimal.
    if (unit.Size == 1)
        return FormatThousands(bytes);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / unit.Size);
    return text;
}

std::string Plural(int64_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

std::string FormatSize(int64_t bytes)
{
    const TUnit &unit = UnitFor(bytes);
    return InUnit(bytes, unit) + " " + unit.Name;
}

std::string FormatSizePair(int64_t done, int64_t total)
{
    // Both sizes share the unit of the larger one, so "812 of 1,200 B" can never appear and the
    // pair reads "0.8 of 1.2 kB".
    const TUnit &unit = UnitFor(std::max(done, total));
    return InUnit(done, unit) + " of " + InUnit(total, unit) + " " + unit.Name;
}

std::string FormatBatchRate(double bytesPerSecond)
{
    return FormatSize(static_cast<int64_t>(bytesPerSecond)) + "/s";
}

std::string FormatTimeLeft(int64_t seconds)
{
    std::string text;
    if (seconds < 60) {
        // A count of zero or fewer seconds still shows "1 s", so the text never promises nothing
        // left.
        text = std::to_string(std::max<int64_t>(seconds, 1)) + " s";
    } else if (seconds < 3600) {
        // Minutes round up: 61 s becomes (61+59)/60 = 2 min.
        text = std::to_string((seconds + 59) / 60) + " min";
    } else if (seconds < 48 * 3600) {
        // Hours are built from the rounded-up minutes. For example, 3700 s gives 62 minutes, shown
        // as "1 h 2 min".
        const int64_t minutes = (seconds + 59) / 60;
        text = std::to_string(minutes / 60) + " h";
        if (minutes % 60 != 0)
            text += " " + std::to_string(minutes % 60) + " min";
    } else {
        // Days also round up, but only from 48 hours on, so 50 hours shows as 3 days.
        text = std::to_string((seconds + 86399) / 86400) + " days";
    }
    return "about " + text + " left";
}

TBatchTexts BatchTexts(const TBatchProgressEvent &figures)
{
    TBatchTexts texts;
    texts.Files = std::to_string(figures.FilesDone) + " of " + Plural(figures.FilesTotal, "file", "files");
    // When the known total is no more than what has arrived, a "done of total" pair would mislead,
    // so only the received bytes are shown.
    if (figures.UnknownSizes > 0 && figures.BytesTotal <= figures.BytesDone) {
        texts.Bytes = FormatSize(figures.BytesDone) + " received, " +
                      Plural(figures.UnknownSizes, "size", "sizes") + " unknown";
    } else if (figures.UnknownSizes > 0) {
        texts.Bytes = FormatSizePair(figures.BytesDone, figures.BytesTotal) + " (" +
                      Plural(figures.UnknownSizes, "size", "sizes") + " unknown)";
    } else if (figures.Estimated) {
        const TUnit &unit = UnitFor(std::max(figures.BytesDone, figures.BytesTotal));
        texts.Bytes = InUnit(figures.BytesDone, unit) + " of about " + InUnit(figures.BytesTotal, unit) +
                      " " + unit.Name;
    } else {
        texts.Bytes = FormatSizePair(figures.BytesDone, figures.BytesTotal);
    }
    if (figures.Rate > 0)
        texts.Rate = FormatBatchRate(figures.Rate);
    // The time left is shown only while files remain and the figures carry a non-negative
    // estimate.
    if (figures.SecondsLeft >= 0 && figures.FilesDone < figures.FilesTotal)
        texts.Left = FormatTimeLeft(figures.SecondsLeft);
    if (figures.Failed > 0)
        texts.Failed = std::to_string(figures.Failed) + " failed";
    return texts;
}

std::string JoinBatchTexts(const std::vector<std::string> &parts)
{
    std::string line;
    for (const std::string &part : parts) {
        if (part.empty())
            continue;
        if (!line.empty())
            line += " \u00b7 ";
        line += part;
    }
    return line;
}

std::string BatchLine(const TBatchProgressEvent &figures)
{
    const TBatchTexts texts = BatchTexts(figures);
    // The line leaves the Failed part out.
    return JoinBatchTexts({texts.Files, texts.Bytes, texts.Rate, texts.Left});
}

int BatchPercent(const TBatchProgressEvent &figures)
{
    int64_t done = figures.FilesDone;
    int64_t total = figures.FilesTotal;
    // The percentage uses bytes only when no size is unknown and there is a total, and otherwise
    // falls back to files.
    if (figures.UnknownSizes == 0 && figures.BytesTotal > 0) {
        done = figures.BytesDone;
        total = figures.BytesTotal;
    }
    if (total <= 0)
        return 0;
    // The clamp keeps the value within 0 to 100 even when the bytes done pass an estimated total.
    return static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100));
}

std::string BatchSummary(const TBatchEndedEvent &ended)
{
    std::string text = std::to_string(ended.Transferred) + " transferred, " + std::to_string(ended.Failed) +
                       " failed, " + std::to_string(ended.Skipped) + " skipped";
    if (ended.Aborted > 0)
        text += ", " + std::to_string(ended.Aborted) + " aborted";
    return text;
}
