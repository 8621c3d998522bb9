/*
 * Finds texts that a window does not show in full, for layout tests. Each visible widget of the
 * window is measured with its own font and compared with the room its style gives it. Every widget
 * is also checked against its parent's rectangle and its siblings. Each problem becomes one
 * readable line in the returned list, which is empty when everything fits. LargeBoldFont supplies
 * a font that such tests can apply before checking.
 */
#include "TextChecks.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTextDocumentFragment>

#include "settings/Globals.h"

namespace {

std::string Name(const QWidget *w)
{
    // Falls back to the class name when the widget has no object name, so messages still say what
    // kind of widget it was.
    return (w->objectName().isEmpty() ? std::string(w->metaObject()->className())
                                      : w->objectName().toStdString());
}

std::string Describe(const QWidget *w, const QString &text, const QSize &needed, const QRect &room)
{
    return Name(w) + " \"" + text.toStdString() + "\" needs " + std::to_string(needed.width()) + "x" +
           std::to_string(needed.height()) + ", has " + std::to_string(room.width()) + "x" +
           std::to_string(room.height());
}

void CheckFits(std::vector<std::string> &cut, const QWidget *w, const QString &text, const QSize &needed,
               const QRect &room)
{
    // Either dimension alone being too small counts as cut.
    if (needed.width() > room.width() || needed.height() > room.height())
        cut.push_back(Describe(w, text, needed, room));
}

// The room a button's style leaves for its text, read here apart from the code under test.
QRect ButtonTextRoom(const QAbstractButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // Push buttons are the default; radio buttons and check boxes use their own content areas
    // beside the indicator.
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QRadioButton *>(button))
        element = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<const QCheckBox *>(button))
        element = QStyle::SE_CheckBoxContents;
    return button->style()->subElementRect(element, &option, button);
}

} // namespace

// Every text in the window that is cut, hidden under a neighbour or outside its parent, described.
std::vector<std::string> CutTexts(QWidget *window)
{
    std::vector<std::string> cut;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        // Hidden widgets, and widgets in other top-level windows such as child dialogs, are
        // skipped.
        if (!w->isVisible() || w->window() != window)
            continue;
        const QFontMetrics metrics(w->font());
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // An empty label is skipped entirely, including the parent and sibling checks below.
            if (label->text().isEmpty())
                continue;
            // A marked-up text is measured as it is shown.
            const QString text = label->textFormat() == Qt::RichText
                                     ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                     : label->text();
            const QRect room = label->contentsRect();
            // A word-wrapped label is measured at the room's width inside a very tall rectangle,
            // so mostly its height decides; other labels take one line's size, with an ampersand
            // counted as a mnemonic marker rather than a drawn character.
            const QRect needed =
                label->wordWrap()
                    ? metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text)
                    : QRect(QPoint(), metrics.size(Qt::TextShowMnemonic, text));
            CheckFits(cut, w, text, needed.size(), room);
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            if (!button->text().isEmpty())
                CheckFits(cut, w, button->text(), metrics.size(Qt::TextShowMnemonic, button->text()),
                          ButtonTextRoom(button));
        } else if (auto *box = qobject_cast<QGroupBox *>(w)) {
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect title =
                box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
            // The title's room is clipped to the box, so a title running past the box's edge
            // counts as cut.
            CheckFits(cut, w, box->title(), metrics.size(Qt::TextShowMnemonic, box->title()),
                      title.intersected(box->rect()));
            for (QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                // Direct children that cross the title rectangle are reported as lying under it.
                if (child->isVisible() && child->geometry().intersects(title))
                    cut.push_back(Name(child) + " lies under the title of " + Name(box));
            }
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            // Line edits are checked only for height, against their minimumSizeHint.
            if (edit->height() < edit->minimumSizeHint().height())
                cut.push_back(Name(w) + " is too low for its text: " + std::to_string(edit->height()) +
                              " of " + std::to_string(edit->minimumSizeHint().height()));
        }
        QWidget *parent = w->parentWidget();
        // Any widget of any kind that reaches past its parent's rectangle is reported.
        if (parent && !parent->rect().contains(w->geometry()))
            cut.push_back(Name(w) + " reaches outside " + Name(parent));
        if (!parent)
            continue;
        // The Name(w) < Name(sibling) test reports each overlapping pair once, from the side with
        // the smaller name; two siblings with the same name are never reported.
        for (QWidget *sibling : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // A bevel is a plain frame drawn under the controls that sit on it.
            if (sibling != w && sibling->isVisible() &&
                qstrcmp(sibling->metaObject()->className(), "QFrame") != 0 &&
                qstrcmp(w->metaObject()->className(), "QFrame") != 0 &&
                sibling->geometry().intersects(w->geometry()) && Name(w) < Name(sibling))
                cut.push_back(Name(w) + " overlaps " + Name(sibling));
        }
    }
    return cut;
}

// The design font, and a large bold one as people who need large print choose.
TFontDesc LargeBoldFont()
{
    TFontDesc font = MainWindowDesignFont();
    // Only the face changes to the platform's general font; size and style are set next, and the
    // rest of the design font is kept.
    font.Name = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
    font.SetSize(15);
    font.Style = TFontDesc::fsBold;
    return font;
}
