#pragma once

#include <cstdint>
#include <string>

// The one-line progress display of the running transfer on a terminal:
// "a.zip  1,234,567 of 2,500,000 bytes  49%  45.7 KiB/s  00:00:27 left".

// "812 B/s", "45.7 KiB/s", "3.2 MiB/s".
std::string FormatRate(double bytesPerSecond);

// The progress line. total 0 means unknown (no percentage, no time left); a rate of 0 or less
// means not yet measured.
std::string FormatProgressLine(const std::string &name, int64_t count, int64_t total, double bytesPerSecond);

// Cuts text to at most width bytes so that it never wraps (a wrapped line cannot be redrawn in
// place); a cut line ends in "...". UTF-8 sequences are not split.
std::string FitToWidth(const std::string &text, int width);

// Tells when the progress line is due again: a transfer's first figures at once, then at most once
// a second.
class TRedrawPace
{
public:
    // A new transfer begins.
    void Restart() { HasDrawn = false; }
    // Whether to redraw at tick (milliseconds); a yes counts as drawn.
    bool Due(uint32_t tick);

private:
    bool HasDrawn = false;
    uint32_t DrawTick = 0;
};
