/*
 * Presents the download manager's entries to a Qt list view. On every request the model reads
 * URLs, statuses and per-entry facts straight from the manager, and keeps only its own row count.
 * The notification methods keep that count in step through Qt's insert, remove and reset calls.
 * Between BeginBulk and the matching EndBulk those notifications are dropped, and one reset at the
 * end re-reads the count. The delegate paints each row itself: the URL on the left, then a
 * progress bar, the status text or the size, plus a separate size column when the row is wide
 * enough.
 */
#include "gui/EntryList.h"

#include <algorithm>

#include <QPainter>

#include "manager/BatchText.h"
#include "manager/EntryStatus.h"
#include "manager/Main.h"
#include "util/Stringroutines.h"

// Rows is taken from the manager only here and in EntriesReset. Otherwise it changes only through
// the notifications below, so every change to the manager's list must be reported to them.
TEntryListModel::TEntryListModel(const TDownloadManager &manager, QObject *parent)
    : QAbstractListModel(parent)
    , Manager(manager)
    , Rows(static_cast<int>(manager.URLList().size()))
{}

// The model is a flat list, so only the invisible root has rows.
int TEntryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Rows;
}

QVariant TEntryListModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the URL list only. The status and fact lists may be shorter, so
    // each role checks its own list.
    const std::vector<std::string> &urls = Manager.URLList();
    const std::vector<std::string> &statuses = Manager.StatusList();
    const std::vector<TEntryFacts> &facts = Manager.EntryFacts();
    const auto row = static_cast<size_t>(index.row());
    if (!index.isValid() || row >= urls.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // A password written into a URL is never shown.
        return QString::fromStdString(
            ShortenURL(TDownloadManager::DisplayURL(urls[row]), TEntryDelegate::URLLimit));
    case Qt::ToolTipRole:
        return ToolTip(row);
    // URLRole returns the stored URL, neither shortened nor passed through DisplayURL.
    case URLRole:
        return QString::fromStdString(urls[row]);
    case StatusRole:
        // A waiting entry is still pending (its status is empty); the row says why it has not ended.
        if (Manager.IsRetryWaiting(index.row()) && (row >= statuses.size() || statuses[row].empty()))
            return QString::fromLatin1(WaitingText);
        return row < statuses.size() ? QString::fromStdString(statuses[row]) : QString();
    case SizeRole:
        // -1 is returned when no facts exist for the row; both the tooltip and the delegate treat
        // a negative size as unknown.
        return static_cast<qint64>(row < facts.size() ? facts[row].Size : -1);
    case BytesRole:
        // Only an entry whose data flows has a position; one waiting to be tried again has none.
        return static_cast<qint64>(row < facts.size() && Manager.IsTransferring(index.row()) &&
                                           !Manager.IsRetryWaiting(index.row())
                                       ? facts[row].Bytes
                                       : -1);
    case ReasonRole:
        return row < facts.size() ? QString::fromStdString(facts[row].Reason) : QString();
    default:
        return {};
    }
}

// The tooltip starts with the displayed URL. It then adds progress for a transferring entry, or
// else the size and a status line. Progress shows bytes of total when the total is known, and
// bytes alone otherwise. A status such as 00:01:23, which is eight characters with colons at
// positions 2 and 5, reads as the time the transfer took.
QString TEntryListModel::ToolTip(size_t row) const
{
    const std::string status = row < Manager.StatusList().size() ? Manager.StatusList()[row] : std::string();
    const TEntryFacts facts = row < Manager.EntryFacts().size() ? Manager.EntryFacts()[row] : TEntryFacts();
    // Only data calls this, after checking the row against the URL list, so the index is not
    // checked again here.
    std::vector<std::string> lines = {TDownloadManager::DisplayURL(Manager.URLList()[row])};
    if (Manager.IsTransferring(static_cast<int>(row))) {
        std::string progress = "Transferring";
        if (facts.Bytes >= 0)
            progress +=
                ": " + (facts.Size > 0 ? FormatSizePair(facts.Bytes, facts.Size) : FormatSize(facts.Bytes));
        lines.push_back(progress);
    } else {
        if (facts.Size >= 0)
            lines.push_back("Size: " + FormatSize(facts.Size));
        if (IsPendingStatus(status))
            lines.emplace_back("Pending");
        else if (IsFailedStatus(status))
            lines.push_back(facts.Reason.empty() ? status : "Failed: " + facts.Reason);
        else if (status.size() == 8 && status[2] == ':' && status[5] == ':')
            lines.push_back("Transferred in " + status);
        else
            lines.push_back(status);
    }
    // Shown as rich text so that a URL or a server's reason holding "<" can never be taken for
    // markup: every line is escaped.
    QString tip = QStringLiteral("<qt>");
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            tip += QStringLiteral("<br>");
        tip += QString::fromStdString(lines[i]).toHtmlEscaped();
    }
    return tip + QStringLiteral("</qt>");
}

// The new rows must sit at first to first + count - 1. For example, first 5 and count 3 announce
// rows 5 to 7, and Rows grows by 3.
void TEntryListModel::EntriesAdded(int first, int count)
{
    if (Bulk > 0 || count <= 0)
        return;
    beginInsertRows(QModelIndex(), first, first + count - 1);
    Rows += count;
    endInsertRows();
}

// An index outside the announced rows is ignored, so the view is never told about a row it does
// not have.
void TEntryListModel::EntryChanged(int index)
{
    if (Bulk > 0 || index < 0 || index >= Rows)
        return;
    const QModelIndex i = this->index(index);
    Q_EMIT dataChanged(i, i);
}

// For example, first 2 and count 1 removes row 2 only, and Rows shrinks by 1.
void TEntryListModel::EntriesRemoved(int first, int count)
{
    if (Bulk > 0 || count <= 0)
        return;
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    Rows -= count;
    endRemoveRows();
}

// This discards whatever Rows held and re-reads the count from the manager.
void TEntryListModel::EntriesReset()
{
    if (Bulk > 0)
        return;
    beginResetModel();
    Rows = static_cast<int>(Manager.URLList().size());
    endResetModel();
}

// Calls may nest, and every call must be matched by one EndBulk.
void TEntryListModel::BeginBulk()
{
    ++Bulk;
}

// Bulk is already 0 when EntriesReset runs, so the reset is not blocked. For example, Begin,
// Begin, End, End resets once, at the last End.
void TEntryListModel::EndBulk()
{
    if (--Bulk == 0)
        EntriesReset();
}

// The delegate draws everything itself: the background, the URL, then one of progress bar, status
// or size, and finally the focus frame.
void TEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QBrush background = selected ? option.palette.highlight() : option.palette.base();
    const QColor text =
        selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text);
    const QRect r = option.rect;
    const QString status = index.data(TEntryListModel::StatusRole).toString();
    const qint64 size = index.data(TEntryListModel::SizeRole).toLongLong();
    const qint64 bytes = index.data(TEntryListModel::BytesRole).toLongLong();
    // The status column stays at the design's place, or at the right end of a wider row, where
    // there is room for the size before it.
    const int statusX = std::max(StatusX, r.width() - StatusWidth);
    // The size column appears only when the row is at least SizeWidth wider than the design.
    // Otherwise the URL may run to the row's right end and lie under the status.
    const bool sizeColumn = r.width() >= DesignWidth + SizeWidth;
    const int urlRight = sizeColumn ? statusX - SizeWidth : r.width();

    painter->save();
    painter->fillRect(r, background);
    painter->setFont(option.font);
    painter->setPen(text);
    // Texts are drawn on their own background, so the status covers whatever of the URL is under it.
    painter->setBackgroundMode(Qt::OpaqueMode);
    painter->setBackground(background);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    painter->drawText(QRect(r.left() + 2, r.top(), urlRight - 2, r.height()), flags,
                      index.data(Qt::DisplayRole).toString());
    const QRect statusRect(r.left() + statusX, r.top(), std::max(0, r.width() - statusX), r.height());
    // A non-negative byte count marks a transfer, so the bar takes the place of any status text.
    if (bytes >= 0) {
        // The entry in transfer: a bar of its progress, with the percentage or the bytes so far.
        const QRect bar = statusRect.adjusted(4, 2, -4, -2);
        painter->setPen(text);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(bar.adjusted(0, 0, -1, -1));
        QString label = QString::fromStdString(FormatSize(bytes));
        if (size > 0) {
            // The fraction is clamped so that a byte count above the size fills the bar no more
            // than fully. For example, 750 of 1000 bytes fills three quarters of the inner width.
            const double part = std::clamp(static_cast<double>(bytes) / static_cast<double>(size), 0.0, 1.0);
            painter->fillRect(
                QRect(bar.left() + 1, bar.top() + 1, static_cast<int>((bar.width() - 2) * part),
                      bar.height() - 2),
                option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight));
            // The cast truncates, so 999 of 1000 bytes reads 99%, and 100% appears only once the
            // bytes reach the size.
            label = QStringLiteral("%1%").arg(static_cast<int>(part * 100));
        }
        painter->setBackgroundMode(Qt::TransparentMode);
        painter->setPen(text);
        QFont small = option.font;
        // The label's pixel size follows the bar's height, but is never below 8.
        small.setPixelSize(std::max(8, bar.height() - 2));
        painter->setFont(small);
        painter->drawText(bar, Qt::AlignCenter | Qt::TextSingleLine, label);
    } else if (!status.isEmpty()) {
        painter->drawText(statusRect, flags, QStringLiteral("  ") + status);
    } else if (size >= 0 && !sizeColumn) {
        painter->drawText(statusRect, flags, QStringLiteral("  ") + QString::fromStdString(FormatSize(size)));
    }
    // During a transfer the size column stays empty, because the bar already shows progress.
    if (sizeColumn && size >= 0 && bytes < 0) {
        painter->drawText(QRect(r.left() + statusX - SizeWidth, r.top(), SizeWidth - 4, r.height()),
                          Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine,
                          QString::fromStdString(FormatSize(size)));
    }
    painter->restore();

    // The focus frame is drawn after the restore, in its own save and restore, as a dotted line in
    // the text colour.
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
    // The width follows the view's rect when it is known, and the design width otherwise. Every
    // row is RowHeight high.
    return {option.rect.width() > 0 ? option.rect.width() : DesignWidth, RowHeight};
}
