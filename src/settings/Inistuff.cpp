#include "settings/Inistuff.h"

std::optional<TFontDesc> ReadFontSection(const TIniFile &ini, const std::string &section)
{
    const int32_t style = ini.ReadInteger(section, "Style", -1);
    if (style == -1)
        return std::nullopt;
    TFontDesc font;
    font.PixelsPerInch = ini.ReadInteger(section, "PixelsPerInch", 0);
    font.Name = ini.ReadString(section, "Name", std::string());
    font.Color = ini.ReadInteger(section, "Color", 0);
    font.Pitch = ini.ReadInteger(section, "Pitch", 0);
    font.SetSize(ini.ReadInteger(section, "Size", 0));
    // Height last: the stored pixel height decides the final size.
    font.SetHeight(ini.ReadInteger(section, "Height", 0));
    font.Style = static_cast<uint8_t>(
        style & (TFontDesc::fsBold | TFontDesc::fsItalic | TFontDesc::fsUnderline | TFontDesc::fsStrikeOut));
    return font;
}

void WriteFontSection(TIniFile &ini, const std::string &section, const TFontDesc &font)
{
    ini.WriteInteger(section, "PixelsPerInch", font.PixelsPerInch);
    ini.WriteString(section, "Name", font.Name);
    ini.WriteInteger(section, "Color", font.Color);
    ini.WriteInteger(section, "Pitch", font.Pitch);
    ini.WriteInteger(section, "Size", font.Size);
    ini.WriteInteger(section, "Height", font.Height);
    int32_t style = 0;
    for (uint8_t bit :
         {TFontDesc::fsBold, TFontDesc::fsItalic, TFontDesc::fsUnderline, TFontDesc::fsStrikeOut})
        if (font.Has(bit))
            style += bit;
    ini.WriteInteger(section, "Style", style);
}
