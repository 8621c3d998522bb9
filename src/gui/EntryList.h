#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QStyledItemDelegate>

// The entry list as a model over the manager's two parallel lists; it holds no copy of them, so
// 100,000 entries cost nothing beyond the lists themselves. The row count is the model's own and
// follows the manager's notifications, so that the view always hears of a change in Qt's order.
class TEntryListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum
    {
        StatusRole = Qt::UserRole + 1,
        URLRole
    };

    TEntryListModel(const std::vector<std::string> &urls, const std::vector<std::string> &statuses,
                    QObject *parent = nullptr);

    // The row of the entry that waits to be tried again, or -1: it shows WaitingText as its status.
    std::function<int()> WaitingRow;
    static constexpr const char *WaitingText = "Waiting to retry";

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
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
    const std::vector<std::string> &URLs;
    const std::vector<std::string> &Statuses;
    int Rows = 0;
    int Bulk = 0;
};

// Draws a row: the shortened URL at the left, and two blanks and the status 370 pixels on, over
// the URL where they meet. Rows are 17 pixels high.
class TEntryDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int RowHeight = 17;
    static constexpr int StatusX = 370;
    static constexpr int URLLimit = 60;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
