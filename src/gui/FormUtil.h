#pragma once

#include <QFont>
#include <QMessageBox>
#include <QString>

class QObject;
class QWidget;

// Results of the program's modal dialogs, with the values the desktop class library gives them.
enum TModalResult : int
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7
};

// A font of a control that keeps its own font: every attribute is set, so nothing of the window's
// font (the user's choice) leaks into it.
QFont OwnFont(const QString &family, int pixelSize, bool bold = false);
// The same for a given font (the application's default, for a control that keeps it).
QFont OwnFont(QFont font);

// A modal message box, the text shown as written: a path or a server's words are never taken for
// markup. Returns the button chosen.
QMessageBox::StandardButton ShowMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                           const QString &text, QMessageBox::StandardButtons buttons);

// Fixed client area, not resizable.
void SetFixedClientSize(QWidget *window, int width, int height);
// Puts a top-level window in the middle of the screen it is on.
void CentreOnScreen(QWidget *window);

// Help contexts: the help window opens at the anchor of the nearest widget (or menu action)
// that carries one.
void SetHelpContext(QObject *object, int context);
int HelpContextOf(const QObject *object);
