#pragma once

#include <QColor>
#include <QFont>

#include "util/FontDesc.h"

// The settings keep the program's font as plain values; the windows need a QFont and a colour.
// The QFont is the one to show (see DisplayFont); the description itself is never changed.
QFont QFontFromDesc(const TFontDesc &desc);
// The font to show for the one asked for. When its face is not installed the font system would
// put an unrelated face in its place (fontconfig picks a script italic for "Comic Sans MS" on a
// stock Debian desktop), so the desktop's general font is shown instead, at the same size and in
// the same style.
QFont DisplayFont(const QFont &requested);
// Whether the font system has the face itself, not a stand-in for it.
bool FaceInstalled(const QString &family);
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
