/*
 * Lays the lines onto the surface page by page. The outer loop draws each page's header and
 * footer, and the inner loop places lines downward until y passes LastLineY. A new page starts
 * only while lines remain. The font is set once, before the first page.
 */
#include "statuslog/LogPrint.h"

namespace {
constexpr int HeaderX = 1800, HeaderY = 100;
constexpr int FooterX = 4000, FooterY = 6100;
constexpr int LineX = 10, FirstLineY = 300, LineStep = 100, LastLineY = 6000;
} // namespace

void PrintLog(TPageSurface &surface, const std::vector<std::string> &lines)
{
    surface.BeginDoc("Status Log");
    int page = 1;
    surface.SetFont("Arial", 10, 0);
    size_t i = 0;
    while (i < lines.size()) {
        surface.SetUnderline(true);
        surface.TextOut(HeaderX, HeaderY, "Status Log From Brisklet");
        surface.SetUnderline(false);
        surface.TextOut(FooterX, FooterY, "Page " + std::to_string(page));
        int y = FirstLineY;
        while (i < lines.size()) {
            surface.TextOut(LineX, y, lines[i]);
            ++i;
            y += LineStep;
            // After the line at y 6000, y becomes 6100 and the page is full, so 58 lines fit
            // starting from 300.
            if (y > LastLineY) {
                // A page break only when another line follows, so no empty last page.
                if (i < lines.size()) {
                    surface.NewPage();
                    ++page;
                }
                break;
            }
        }
    }
    surface.EndDoc();
}
