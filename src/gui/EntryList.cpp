#include "gui/EntryList.h"

#include <QPainter>

#include "manager/Main.h"
#include "util/Stringroutines.h"

TEntryListModel::TEntryListModel(const std::vector<std::string> &urls,
                                 const std::vector<std::string> &statuses, QObject *parent)
    : QAbstractListModel(parent)
    , URLs(urls)
    , Statuses(statuses)
    , Rows(static_cast<int>(urls.size()))
{}

int TEntryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Rows;
}

QVariant TEntryListModel::data(const QModelIndex &index, int role) const
{
    const auto row = static_cast<size_t>(index.row());
    if (!index.isValid() || row >= URLs.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // A password written into a URL is never shown.
        return QString::fromStdString(
            ShortenURL(TDownloadManager::DisplayURL(URLs[row]), TEntryDelegate::URLLimit));
    case URLRole:
        return QString::fromStdString(URLs[row]);
    case StatusRole:
        // A waiting entry is still pending (its status is empty); the row says why it has not ended.
        if (WaitingRow && WaitingRow() == index.row() && (row >= Statuses.size() || Statuses[row].empty()))
            return QString::fromLatin1(WaitingText);
        return row < Statuses.size() ? QString::fromStdString(Statuses[row]) : QString();
    default:
        return {};
    }
}

void TEntryListModel::EntriesAdded(int first, int count)
{
    if (Bulk > 0 || count <= 0)
        return;
    beginInsertRows(QModelIndex(), first, first + count - 1);
    Rows += count;
    endInsertRows();
}

void TEntryListModel::EntryChanged(int index)
{
    if (Bulk > 0 || index < 0 || index >= Rows)
        return;
    const QModelIndex i = this->index(index);
    Q_EMIT dataChanged(i, i);
}

void TEntryListModel::EntriesRemoved(int first, int count)
{
    if (Bulk > 0 || count <= 0)
        return;
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    Rows -= count;
    endRemoveRows();
}

void TEntryListModel::EntriesReset()
{
    if (Bulk > 0)
        return;
    beginResetModel();
    Rows = static_cast<int>(URLs.size());
    endResetModel();
}

void TEntryListModel::BeginBulk()
{
    ++Bulk;
}

void TEntryListModel::EndBulk()
{
    if (--Bulk == 0)
        EntriesReset();
}

void TEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QBrush background = selected ? option.palette.highlight() : option.palette.base();
    const QColor text =
        selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text);
    const QRect r = option.rect;

    painter->save();
    painter->fillRect(r, background);
    painter->setFont(option.font);
    painter->setPen(text);
    // Texts are drawn on their own background, so the status covers whatever of the URL is under it.
    painter->setBackgroundMode(Qt::OpaqueMode);
    painter->setBackground(background);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    painter->drawText(QRect(r.left() + 2, r.top(), r.width() - 2, r.height()), flags,
                      index.data(Qt::DisplayRole).toString());
    const QString status = index.data(TEntryListModel::StatusRole).toString();
    if (!status.isEmpty())
        painter->drawText(QRect(r.left() + StatusX, r.top(), qMax(0, r.width() - StatusX), r.height()), flags,
                          QStringLiteral("  ") + status);
    painter->restore();

    if (option.state & QStyle::State_HasFocus) {
        painter->save();
        QPen pen(text, 1, Qt::DotLine);
        painter->setPen(pen);
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

QSize TEntryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width() > 0 ? option.rect.width() : 456, RowHeight};
}
