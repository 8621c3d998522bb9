/*
 * Small helpers shared by the dialogs: fonts that ignore what they inherit, message boxes that
 * show plain text, fixed sizing, centring, and help contexts kept as a dynamic property on an
 * object.
 */
#include "gui/FormUtil.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include "gui/FontConvert.h"

namespace {
const char *const HelpContextProperty = "helpContext";
}

QFont OwnFont(const QString &family, int pixelSize, bool bold)
{
    QFont font = DisplayFont(QFont(family));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // Every style attribute is set explicitly, so none of them is left to be inherited.
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

QFont OwnFont(QFont font)
{
    // Marks every property as set, so a parent's font fills in none of them.
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

QMessageBox::StandardButton ShowMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                           const QString &text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void SetFixedClientSize(QWidget *window, int width, int height)
{
    window->setFixedSize(width, height);
}

void CentreOnScreen(QWidget *window)
{
    // Falls back to the primary screen, and does nothing when there is no screen at all.
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

void SetHelpContext(QObject *object, int context)
{
    object->setProperty(HelpContextProperty, context);
}

int HelpContextOf(const QObject *object)
{
    // An object without the property gives 0, which means it has no context.
    return object->property(HelpContextProperty).toInt();
}
