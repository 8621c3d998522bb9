#pragma once

#include <QString>

#include <QSize>

class QAbstractButton;
class QGroupBox;
class QLabel;
class QWidget;

// The dialogs are laid out in fixed pixel positions for the design font. With a larger font (the
// user's choice, a desktop set up for large print) their texts would be cut, so a dialog is
// enlarged as a whole: every position and size is stretched by the one smallest factor that lets
// every text show whole. At the design font the factor is 1 and nothing moves. fitsItsWidth,
// when given, is a label that widens the dialog for its text itself (FitPathText).
void StretchToFit(QWidget *dialog, const QLabel *fitsItsWidth = nullptr);

// Shows path followed by suffix in a one-line label. The dialog and the label widen for it (up
// to three quarters of the screen); every other control moves by half the growth, so that the
// dialog's centred rows stay centred. A text still too long has the path shortened
// in the middle of its folders, keeping the file name whole where it fits; the whole text is then
// the label's tool tip. baseWidth is the dialog's width before any path widened it.
void FitPathText(QWidget *dialog, int baseWidth, QLabel *label, const QString &path, const QString &suffix);

// The least y at which a group box's children sit clear of its title, at the box's font.
int BelowTitle(const QGroupBox *box);
// The size a button needs to show its text whole at its font, with the room its style keeps
// around the text.
QSize ButtonNeed(const QAbstractButton *button);
