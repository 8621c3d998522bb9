#pragma once

#include <cstdint>
#include <string>

#include "manager/TransferEvents.h"

// The one-line progress display of the running transfer on a terminal, with the whole batch at
// the end: "a.zip  1,234,567 of 2,500,000 bytes  49%  45.7 KiB/s  00:00:27 left  [3 of 12 files,
// 1.2 of 3.4 GB, about 3 min left]".

// "812 B/s", "45.7 KiB/s", "3.2 MiB/s".
std::string FormatRate(double bytesPerSecond);

// What the progress line shows of the running transfer.
struct TProgressFigures
{
    std::string Name;  // the local file's name, as it came (control bytes are escaped here)
    int64_t Count = 0; // bytes so far
    int64_t Total = 0; // 0: unknown (no percentage, no time left)
    double Rate = 0;   // bytes per second; 0 or less: not yet measured (no rate, no time left)
    // The whole batch's field in its long and its short form ("" for none, see BatchField).
    std::string Batch;
    std::string BatchShort;
};

// The whole batch's field: "[3 of 12 files, 1.2 of 3.4 GB, about 3 min left]", or briefly
// "[3/12, about 3 min left]".
std::string BatchField(const TBatchProgressEvent &figures, bool brief);

// The progress line in at most width columns (no limit when width is 0 or less). What does not
// fit goes in a fixed order: the bytes first, then the batch's field gives way to its short form,
// then the percentage, then the batch's short field; the name is cut in the middle as far as
// needed, so that the rate and the time left stay on any terminal of 40 columns or more (on a
// narrower one the rate goes as well).
std::string FormatProgressLine(const TProgressFigures &figures, int width);

// Columns text takes on a terminal, counted so that it is never less than a terminal shows:
// one per character, two from U+1100 on (where the wide characters of East Asian scripts begin).
int DisplayColumns(const std::string &text);

// Cuts text to at most width columns so that it never wraps (a wrapped line cannot be redrawn in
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
