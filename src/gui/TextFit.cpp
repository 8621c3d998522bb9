#include "gui/TextFit.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

namespace {

double Ratio(int needed, int present)
{
    return present > 0 ? static_cast<double>(needed) / present : 0;
}

// The part of a button its style draws the text in.
QRect ButtonTextRoom(const QAbstractButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QRadioButton *>(button))
        element = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<const QCheckBox *>(button))
        element = QStyle::SE_CheckBoxContents;
    return button->style()->subElementRect(element, &option, button);
}

QRect GroupBoxTitle(const QGroupBox *box)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
}

// The controls of the dialog itself, not those of the dialogs it owns.
QList<QWidget *> Controls(QWidget *dialog)
{
    QList<QWidget *> controls;
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        if (!w->isWindow() && w->window() == dialog && !w->isHidden())
            controls.append(w);
    }
    return controls;
}

int Scaled(int value, double factor)
{
    return static_cast<int>(std::lround(value * factor));
}

// The path with folders left out in its middle so that it is at most width wide; the file name
// stays whole when it fits with a little of the folders.
QString ShortenedPath(const QFontMetrics &metrics, const QString &path, int width)
{
    const int slash = static_cast<int>(path.lastIndexOf(QLatin1Char('/')));
    if (slash >= 0) {
        const QString name = path.mid(slash + 1);
        const int rest = width - metrics.horizontalAdvance(name);
        if (rest >= metrics.horizontalAdvance(QStringLiteral("/…/")))
            return metrics.elidedText(path.left(slash + 1), Qt::ElideMiddle, rest) + name;
    }
    return metrics.elidedText(path, Qt::ElideMiddle, width);
}

// What a control needs for its text against what it has, in each direction, with the space its
// style draws around the text; nothing for a control without text.
struct TTextNeed
{
    double Across = 0;
    double Down = 0;
};

TTextNeed TextNeed(const QWidget *control)
{
    const QFontMetrics metrics(control->font());
    TTextNeed need;
    if (const auto *label = qobject_cast<const QLabel *>(control)) {
        if (label->text().isEmpty())
            return need;
        const QSize frame = label->size() - label->contentsRect().size();
        if (label->wordWrap()) {
            need.Down = Ratio(label->heightForWidth(label->width()), label->height());
        } else {
            const QSize text = metrics.size(Qt::TextShowMnemonic, label->text()) + frame;
            need = {Ratio(text.width(), label->width()), Ratio(text.height(), label->height())};
        }
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(control)) {
        if (button->text().isEmpty())
            return need;
        const QSize around = button->size() - ButtonTextRoom(button).size();
        const QSize text = metrics.size(Qt::TextShowMnemonic, button->text()) + around;
        need = {Ratio(text.width(), button->width()), Ratio(text.height(), button->height())};
    } else if (const auto *box = qobject_cast<const QGroupBox *>(control)) {
        const QRect title = GroupBoxTitle(box);
        // The title with the same margin after it as before it.
        need.Across =
            Ratio(2 * title.left() + metrics.size(Qt::TextShowMnemonic, box->title()).width(), box->width());
        // Whatever the box holds starts below its title.
        for (const QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!child->isHidden())
                need.Down = std::max(need.Down, Ratio(title.bottom() + 1, child->y()));
        }
    } else if (const auto *edit = qobject_cast<const QLineEdit *>(control)) {
        need.Down = Ratio(edit->minimumSizeHint().height(), edit->height());
    }
    return need;
}

} // namespace

void StretchToFit(QWidget *dialog, const QLabel *fitsItsWidth)
{
    const QList<QWidget *> controls = Controls(dialog);
    double factor = 1;
    for (const QWidget *w : controls) {
        const TTextNeed need = TextNeed(w);
        factor = std::max({factor, w == fitsItsWidth ? 0 : need.Across, need.Down});
    }
    if (factor <= 1)
        return;
    // A little more, so that rounding to whole pixels never takes back what a text needs.
    factor *= 1.02;
    for (QWidget *w : controls) {
        const QRect g = w->geometry();
        const int left = Scaled(g.left(), factor);
        const int top = Scaled(g.top(), factor);
        w->setGeometry(left, top, Scaled(g.left() + g.width(), factor) - left,
                       Scaled(g.top() + g.height(), factor) - top);
    }
    dialog->setFixedSize(Scaled(dialog->width(), factor), Scaled(dialog->height(), factor));
}

void FitPathText(QWidget *dialog, int baseWidth, QLabel *label, const QString &path, const QString &suffix)
{
    const QString whole = path + suffix;
    const QFontMetrics metrics(label->font());
    const int previous = dialog->width() - baseWidth;
    const int baseLabel = label->width() - previous;
    const int frame = label->width() - label->contentsRect().width();
    const QScreen *screen = dialog->screen();
    const int widest = screen ? screen->availableGeometry().width() * 3 / 4 : baseWidth;
    // One pixel more than the text: the width of a whole text may round up once it is drawn.
    const int needed = metrics.horizontalAdvance(whole) + frame + 1;
    const int growth = std::clamp(needed - baseLabel, 0, std::max(0, widest - baseWidth));
    for (QWidget *w : dialog->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w != label && !w->isWindow())
            w->move(w->x() + growth / 2 - previous / 2, w->y());
    }
    label->resize(baseLabel + growth, label->height());
    dialog->setFixedSize(baseWidth + growth, dialog->height());

    const int room = label->contentsRect().width() - 1;
    if (metrics.horizontalAdvance(whole) <= room) {
        label->setText(whole);
        label->setToolTip(QString());
        return;
    }
    label->setText(ShortenedPath(metrics, path, room - metrics.horizontalAdvance(suffix)) + suffix);
    label->setToolTip(whole);
}

int BelowTitle(const QGroupBox *box)
{
    return GroupBoxTitle(box).bottom() + 1;
}

QSize ButtonNeed(const QAbstractButton *button)
{
    const QFontMetrics metrics(button->font());
    const QSize around = button->size() - ButtonTextRoom(button).size();
    // One pixel more each way: the width of a whole text may round up once it is drawn.
    return metrics.size(Qt::TextShowMnemonic, button->text()) + around + QSize(1, 1);
}
