#pragma once

#include <QColor>
#include <QFont>

#include "util/FontDesc.h"

// The settings keep the program's font as plain values; the windows need a QFont and a colour.
QFont QFontFromDesc(const TFontDesc &desc);
// The text colour of the description; the system's window-text colour becomes an invalid QColor,
// which leaves the widget's palette alone.
QColor QColorFromDesc(const TFontDesc &desc);
// A font chosen in the font dialog, described for the settings. The colour and the resolution
// come from base, since QFont carries neither.
TFontDesc FontDescFromQFont(const QFont &font, const TFontDesc &base);
// Applies the description to a widget: its font and, when the colour is an explicit one, the
// palette's text colours.
class QWidget;
void ApplyFontDesc(QWidget *widget, const TFontDesc &desc);
