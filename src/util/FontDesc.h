#pragma once

#include <cstdint>
#include <string>

// A font described in plain values, as the settings file keeps it; the GUI turns it into a QFont.
// Size (points) and Height (pixels, negative for a character height) describe one measure:
// setting either recomputes the other at PixelsPerInch, so the one set last decides.
struct TFontDesc
{
    enum : uint8_t
    {
        fsBold = 1,
        fsItalic = 2,
        fsUnderline = 4,
        fsStrikeOut = 8
    };
    enum : int
    {
        fpDefault = 0,
        fpVariable = 1,
        fpFixed = 2
    };
    // The system window-text colour, as the settings file stores it.
    static constexpr int32_t clWindowText = -2147483640;

    std::string Name;
    int32_t Color = 0;
    int Pitch = fpDefault;
    int Size = 0;
    int Height = 0;
    uint8_t Style = 0;
    int PixelsPerInch = 96;

    void SetSize(int points)
    {
        Size = points;
        Height = -MulDiv(points, PixelsPerInch, 72);
    }
    void SetHeight(int pixels)
    {
        Height = pixels;
        Size = -MulDiv(pixels, 72, PixelsPerInch);
    }
    bool Has(uint8_t style) const { return (Style & style) != 0; }
    bool operator==(const TFontDesc &) const = default;

    // a * b / c rounded half away from zero; 0 when c is 0 (a font read with no resolution).
    static int MulDiv(int a, int b, int c)
    {
        if (c == 0)
            return 0;
        const int64_t p = static_cast<int64_t>(a) * b;
        const int64_t q =
            (p >= 0) == (c > 0) ? (p + (c > 0 ? c : -c) / 2) / c : (p - (c > 0 ? c : -c) / 2) / c;
        return static_cast<int>(q);
    }
};
