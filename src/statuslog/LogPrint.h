#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the printed log is drawn: the printer in the program, a recording in tests. Positions
// are device pixels from the top left of the printable area, y growing downwards; a text is
// drawn with its top-left corner at the point.
class TPageSurface
{
public:
    virtual ~TPageSurface() = default;
    // Starts the print job with this title; drawing goes onto its first page.
    virtual void BeginDoc(const std::string &title) = 0;
    // Font for the following texts; color as the settings file keeps colours (0 is black).
    virtual void SetFont(const std::string &name, int sizePoints, int32_t color) = 0;
    virtual void SetUnderline(bool on) = 0;
    virtual void TextOut(int x, int y, const std::string &text) = 0;
    // Ends the current page and starts the next one.
    virtual void NewPage() = 0;
    // Ends the last page and the job.
    virtual void EndDoc() = 0;
};

// Prints the lines (as the log window shows them, a wrapped line counting as several) onto the
// surface: each page has the underlined header "Status Log From Brisklet" at (1800, 100), the
// footer "Page n" at (4000, 6100), and up to 58 lines at x = 10, y = 300, 400, ..., 6000. The
// positions are fixed device units, not scaled to the printer's resolution. No lines give a job
// with nothing on it.
void PrintLog(TPageSurface &surface, const std::vector<std::string> &lines);
