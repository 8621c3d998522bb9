// The list's commands beyond its first ones: moving entries, opening a transferred file or
// its folder, and URLs that come from a drop, a paste or outside the program.
#include "gui/MainWindow.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "gui/EntryList.h"
#include "manager/EntryStatus.h"
#include "manager/TextURLs.h"
#include "util/AppException.h"

namespace {

// The URLs of a drop: its links (file managers, browsers), or those of its text.
std::vector<std::string> DroppedURLs(const QMimeData *mime)
{
    // Links win over text: a drop carrying both yields only its links, and one carrying neither
    // yields an empty list.
    std::vector<std::string> urls;
    if (mime->hasUrls()) {
        for (const QUrl &url : mime->urls())
            urls.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    } else if (mime->hasText()) {
        urls = URLsInText(mime->text().toStdString());
    }
    return urls;
}

} // namespace

void TfrmMain::MoveSelectedEntries(int step)
{
    // The manager answers with the moved rows' new positions; an empty answer leaves the selection
    // as it was.
    const std::vector<int> moved = Manager.MoveEntries(SelectedRows(), step);
    if (moved.empty())
        return;
    // The selection goes with the rows.
    QItemSelection selection;
    for (int row : moved)
        selection.select(Entries->index(row), Entries->index(row));
    QItemSelectionModel *model = lstbxFiles->selectionModel();
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    // The current row is the moved one leading in the direction of travel (first going up, last
    // going down), so the scroll keeps it in view; NoUpdate keeps that step from disturbing the
    // selection just made.
    const int current = step < 0 ? moved.front() : moved.back();
    model->setCurrentIndex(Entries->index(current), QItemSelectionModel::NoUpdate);
    lstbxFiles->scrollTo(Entries->index(current));
}

void TfrmMain::ShowListMenu(const QPoint &at)
{
    const QModelIndex under = lstbxFiles->indexAt(at);
    // MenuRow keeps the clicked row for OpenEntryFile; a click beside the rows falls back to the
    // current row, which is -1 when there is none.
    MenuRow = under.isValid() ? under.row() : lstbxFiles->currentIndex().row();
    // A file is there to open once its entry was transferred (or skipped for the file it found).
    const bool done = MenuRow >= 0 && MenuRow < static_cast<int>(Manager.StatusList().size()) &&
                      IsTransferredStatus(Manager.StatusList()[static_cast<size_t>(MenuRow)]);
    pmnuOpenFile->setEnabled(done);
    pmnuOpenFolder->setEnabled(done);
    const bool selected = lstbxFiles->selectionModel()->hasSelection();
    pmnuMoveUp->setEnabled(selected);
    pmnuMoveDown->setEnabled(selected);
    pmnuFileList->popup(lstbxFiles->viewport()->mapToGlobal(at));
}

void TfrmMain::OpenEntryFile(bool folder)
{
    // MenuRow is used once and reset, so a later command given without the menu takes the current
    // row instead of a stale one; the row is checked again because the list may have changed since
    // the menu opened.
    const int row = MenuRow >= 0 ? MenuRow : lstbxFiles->currentIndex().row();
    MenuRow = -1;
    if (row < 0 || row >= static_cast<int>(Manager.StatusList().size()) ||
        !IsTransferredStatus(Manager.StatusList()[static_cast<size_t>(row)]))
        return;
    const QString file = QString::fromStdString(Manager.LocalFileOf(row));
    if (!QFileInfo::exists(file)) {
        ShowMessage(mtError, "Error", "The file " + file.toStdString() + " is no longer there.");
        return;
    }
    // With folder set, the file's directory is opened instead of the file.
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder ? QFileInfo(file).absolutePath() : file));
}

void TfrmMain::AddURLs(const std::vector<std::string> &urls)
{
    // Only the URLs the manager refused come back, and each is listed in the message.
    const std::vector<std::string> rejected = Manager.AddValidURLs(urls);
    if (rejected.empty())
        return;
    std::string text =
        "These are not addresses Brisklet fetches (http://, https:// or ftp://) and were not added:";
    for (const std::string &url : rejected)
        text += "\n" + TDownloadManager::DisplayURL(url);
    ShowMessage(mtError, "Brisklet", text);
}

void TfrmMain::AddURLsOfText(const QString &text)
{
    const std::vector<std::string> urls = URLsInText(text.toStdString());
    if (urls.empty()) {
        Beep();
        return;
    }
    AddURLs(urls);
}

bool TfrmMain::BringsURLs(const QMimeData *mime)
{
    // A null mime data brings nothing.
    return mime && !DroppedURLs(mime).empty();
}

bool TfrmMain::AddDroppedURLs(const QMimeData *mime)
{
    const std::vector<std::string> urls = DroppedURLs(mime);
    if (urls.empty())
        return false;
    const size_t before = Manager.URLList().size();
    AddURLs(urls);
    // A drop counts as taken only when the list grew; a drop whose URLs were all refused returns
    // false.
    return Manager.URLList().size() > before;
}

void TfrmMain::TakeURLs(const QStringList &urls, bool beginTransfer, bool toFront)
{
    // toFront restores the window as a tray click does, before the URLs are added.
    if (toFront)
        TrayIconClick();
    std::vector<std::string> list;
    for (const QString &url : urls)
        list.push_back(url.toStdString());
    // An exception from adding goes to the application's handler instead of leaving this method,
    // so the transfer below is still asked for.
    CallGuarded([&] { AddURLs(list); });
    if (beginTransfer)
        BeginTransferAtStart();
}
