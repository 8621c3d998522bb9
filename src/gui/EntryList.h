#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QStyledItemDelegate>

class TDownloadManager;

// The entry list as a model over the manager's lists; it holds no copy of them, so 100,000 entries
// cost nothing beyond the lists themselves. The row count is the model's own and follows the
// manager's notifications, so that the view always hears of a change in Qt's order.
class TEntryListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum
    {
        StatusRole = Qt::UserRole + 1,
        URLRole,
        SizeRole,  // qint64: bytes of the document, -1 while unknown
        BytesRole, // qint64: position of the entry in transfer, -1 for every other entry
        ReasonRole // why the entry failed, "" when it did not or the reason is not known
    };

    explicit TEntryListModel(const TDownloadManager &manager, QObject *parent = nullptr);

    // The status the entry that waits to be tried again shows (its own status is still empty).
    static constexpr const char *WaitingText = "Waiting to retry";

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // DisplayRole: the shortened URL; ToolTipRole: the whole URL, the size, and what became of the
    // entry (the reason of a failure).
    QVariant data(const QModelIndex &index, int role) const override;

    void EntriesAdded(int first, int count);
    void EntryChanged(int index);
    void EntriesRemoved(int first, int count);
    void EntriesReset();
    // Many changes at once (loading the settings, adding a list file): the notifications between
    // the two calls are gathered into one reset.
    void BeginBulk();
    void EndBulk();

private:
    const TDownloadManager &Manager;
    int Rows = 0;
    int Bulk = 0;

    QString ToolTip(size_t row) const;
};

// Draws a row: the shortened URL at the left, and two blanks and the status 370 pixels on, over
// the URL where they meet. Rows are 17 pixels high. In the status's place a pending entry shows
// its size once known, and the entry in transfer a bar of its progress. A row wider than the
// design's keeps the status column at its right end and shows the size in a column before it.
class TEntryDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int RowHeight = 17;
    static constexpr int StatusX = 370;
    // The design's row width, and the status column's width in it.
    static constexpr int DesignWidth = 456;
    static constexpr int StatusWidth = DesignWidth - StatusX;
    // The size column of a wider row.
    static constexpr int SizeWidth = 80;
    static constexpr int URLLimit = 60;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
