#include "app/batch/ProgressLine.h"

#include <cmath>
#include <cstdio>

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

std::string FormatDuration(int64_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

} // namespace

std::string FormatProgressLine(const std::string &name, int64_t count, int64_t total, double bytesPerSecond)
{
    std::string line = name + "  " + FormatThousands(count);
    if (total > 0)
        line += " of " + FormatThousands(total);
    line += " bytes";
    // A server may send more than it announced; the figures then say so, the percentage stops.
    const bool totalKnown = total > 0 && count <= total;
    if (totalKnown)
        line += "  " + std::to_string(count * 100 / total) + "%";
    if (bytesPerSecond > 0) {
        line += "  " + FormatRate(bytesPerSecond);
        if (totalKnown) {
            const double left = static_cast<double>(total - count) / bytesPerSecond;
            line += "  " + FormatDuration(static_cast<int64_t>(std::ceil(left))) + " left";
        }
    }
    return line;
}

std::string FitToWidth(const std::string &text, int width)
{
    if (width <= 0 || text.size() <= static_cast<size_t>(width))
        return text;
    if (width <= 3)
        return std::string(static_cast<size_t>(width), '.');
    size_t cut = static_cast<size_t>(width - 3);
    // Back up to the first byte of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "...";
}

bool TRedrawPace::Due(uint32_t tick)
{
    if (HasDrawn && tick - DrawTick < 1000)
        return false;
    HasDrawn = true;
    DrawTick = tick;
    return true;
}
