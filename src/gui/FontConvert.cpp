/*
 * Converts between the program's stored font description and the QFont and QColor that widgets
 * use. Every QFont built from a description passes through DisplayFont, which uses FaceInstalled
 * and its cache. ApplyFontDesc combines the font and the colour for one widget, and
 * FontDescFromQFont turns a QFont back into a description.
 */
#include "gui/FontConvert.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QPalette>
#include <QWidget>

QFont QFontFromDesc(const TFontDesc &desc)
{
    QFont font;
    if (!desc.Name.empty())
        font.setFamily(QString::fromStdString(desc.Name));
    // Points win over height; a height gives the same pixel size whatever its sign (-13 or 13
    // gives 13 px), and zero for both leaves Qt's default size.
    if (desc.Size > 0)
        font.setPointSize(desc.Size);
    else if (desc.Height < 0)
        font.setPixelSize(-desc.Height);
    else if (desc.Height > 0)
        font.setPixelSize(desc.Height);
    font.setBold(desc.Has(TFontDesc::fsBold));
    font.setItalic(desc.Has(TFontDesc::fsItalic));
    font.setUnderline(desc.Has(TFontDesc::fsUnderline));
    font.setStrikeOut(desc.Has(TFontDesc::fsStrikeOut));
    // Only a fixed pitch is passed on; any other pitch leaves the font's default.
    if (desc.Pitch == TFontDesc::fpFixed)
        font.setFixedPitch(true);
    return DisplayFont(font);
}

bool FaceInstalled(const QString &family)
{
    // Asked once per face: every window and dialog asks for the same few.
    static QHash<QString, bool> known;
    // The cache is static and lasts as long as the program, so a face installed while it runs is
    // not noticed.
    const auto found = known.constFind(family);
    if (found != known.constEnd())
        return *found;
    // QFontInfo reports the face that was actually matched; the comparison ignores case, so
    // "arial" matched as "Arial" counts as installed.
    const bool installed = QFontInfo(QFont(family)).family().compare(family, Qt::CaseInsensitive) == 0;
    known.insert(family, installed);
    return installed;
}

QFont DisplayFont(const QFont &requested)
{
    // Only the first family is checked; a font with no family is returned unchanged.
    if (requested.families().isEmpty() || FaceInstalled(requested.families().constFirst()))
        return requested;
    QFont shown = requested;
    // Only the family list is replaced; size, weight and style are kept from the request.
    shown.setFamilies(QFontDatabase::systemFont(QFontDatabase::GeneralFont).families());
    return shown;
}

QColor QColorFromDesc(const TFontDesc &desc)
{
    // A negative value names a system colour; only plain 0x00BBGGRR values are colours of their own.
    if (desc.Color < 0)
        return {};
    // Example: 0x000080FF gives red 255, green 128 and blue 0; the top byte is ignored.
    const auto c = static_cast<uint32_t>(desc.Color);
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

TFontDesc FontDescFromQFont(const QFont &font, const TFontDesc &base)
{
    TFontDesc desc = base;
    desc.Name = font.family().toStdString();
    // A pixel size is stored as a negative height, so QFontFromDesc turns 13 px into height -13
    // and back into 13 px.
    if (font.pointSize() > 0)
        desc.SetSize(font.pointSize());
    else if (font.pixelSize() > 0)
        desc.SetHeight(-font.pixelSize());
    // The style is rebuilt from the four flags alone, so no style bit from base survives.
    desc.Style = 0;
    if (font.bold())
        desc.Style |= TFontDesc::fsBold;
    if (font.italic())
        desc.Style |= TFontDesc::fsItalic;
    if (font.underline())
        desc.Style |= TFontDesc::fsUnderline;
    if (font.strikeOut())
        desc.Style |= TFontDesc::fsStrikeOut;
    // A non-fixed font clears only fpFixed; any other pitch taken from base stays.
    if (font.fixedPitch())
        desc.Pitch = TFontDesc::fpFixed;
    else if (desc.Pitch == TFontDesc::fpFixed)
        desc.Pitch = TFontDesc::fpDefault;
    return desc;
}

void ApplyFontDesc(QWidget *widget, const TFontDesc &desc)
{
    widget->setFont(QFontFromDesc(desc));
    const QColor color = QColorFromDesc(desc);
    if (color.isValid()) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        palette.setColor(QPalette::ButtonText, color);
        widget->setPalette(palette);
    }
}
