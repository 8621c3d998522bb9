#pragma once

#include <optional>
#include <string>

#include "settings/IniFile.h"
#include "util/FontDesc.h"

// Builds a font from a font section: PixelsPerInch, Name, Color, Pitch, Size, then Height (so the
// stored height decides the size), then the style bits. A section without a "Style" key (or with
// Style -1) holds no font and gives none.
std::optional<TFontDesc> ReadFontSection(const TIniFile &ini, const std::string &section);

// Writes PixelsPerInch, Name, Color, Pitch, Size, Height and last Style (1 bold, 2 italic,
// 4 underline, 8 strike-out), in this order.
void WriteFontSection(TIniFile &ini, const std::string &section, const TFontDesc &font);
