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

// Measures the rate of one transfer from the samples of its byte count, and tells when the line
// is due again: the first sample at once, then at most once a second.
class TProgressMeter
{
public:
    // A new transfer begins; its first sample is the base of the rate (a resumed file starts at its
    // restart point, which is not counted as transferred in this run).
    void Restart();
    // Records count at tick (milliseconds); returns whether the line should be redrawn now.
    bool Sample(int64_t count, uint32_t tick);
    double BytesPerSecond() const;
    int64_t Count() const { return LastCount; }

private:
    bool HasBase = false;
    bool HasDrawn = false;
    int64_t BaseCount = 0;
    uint32_t BaseTick = 0;
    int64_t LastCount = 0;
    uint32_t LastTick = 0;
    uint32_t DrawTick = 0;
};
