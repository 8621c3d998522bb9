// The list's context menu: clear status, delete entries, save entries, add entries.
#include "manager/Main.h"

#include <algorithm>

#include "manager/EntryStatus.h"
#include "manager/ListFile.h"
#include "settings/Globals.h"
#include "util/Streams.h"

// Returns entry indexes in ascending order. FStatusList is read at each URL index below, so
// PadStatuses runs first.
std::vector<int> TDownloadManager::SelectEntries(TSelection selection)
{
    PadStatuses();
    std::vector<int> result;
    // Selected rows come from the view. Rows outside the list are dropped, and the rest are sorted
    // and deduplicated: with 6 entries, rows {5, 2, 2, 9} give {2, 5}.
    if (selection == selSelected) {
        const int count = static_cast<int>(FURLList.size());
        for (int row : View.SelectedRows()) {
            if (row >= 0 && row < count)
                result.push_back(row);
        }
        std::sort(result.begin(), result.end());
        result.erase(std::unique(result.begin(), result.end()), result.end());
        return result;
    }
    for (size_t i = 0; i < FURLList.size(); ++i) {
        const std::string &status = FStatusList[i];
        bool chosen = false;
        switch (selection) {
        case selAll:
            chosen = true;
            break;
        // Never reached, since selSelected returned above.
        case selSelected:
            break;
        case selSuccess:
            chosen = IsTransferredStatus(status);
            break;
        case selFailed:
            chosen = IsFailedStatus(status);
            break;
        case selAborted:
            chosen = IsAbortedStatus(status);
            break;
        }
        if (chosen)
            result.push_back(static_cast<int>(i));
    }
    return result;
}

void TDownloadManager::ClearStatus(TSelection selection)
{
    const std::vector<int> chosen = SelectEntries(selection);
    // Walks the ascending indexes from the last one to the first, clearing each entry's status to
    // an empty string.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
        SetStatus(*it, "");
}

void TDownloadManager::DeleteEntries(TSelection selection)
{
    // RemoveEntries receives ascending, duplicate-free indexes.
    RemoveEntries(SelectEntries(selection));
}

void TDownloadManager::SaveEntries(TSelection selection)
{
    std::string fileName;
    // If the save dialog is cancelled, nothing is written. Otherwise fileName holds the chosen
    // path.
    if (!View.ExecuteSaveList(DestinationDirectory, fileName))
        return;
    std::vector<std::string> urls;
    // URLs are written in list order. An empty selection still creates an empty file.
    for (int i : SelectEntries(selection))
        urls.push_back(FURLList[static_cast<size_t>(i)]);
    try {
        WriteListFile(fileName, urls);
    } catch (const EStreamError &error) {
        // A place the user picked that cannot be written is the user's to correct, not a reason
        // to end the program.
        View.ShowMessage(mtError, "Error", error.Message);
    }
}

void TDownloadManager::pmnuClearAllClick()
{
    ClearStatus(selAll);
}

void TDownloadManager::pmnuClearSelectedClick()
{
    ClearStatus(selSelected);
}

void TDownloadManager::pmnuClearSuccessClick()
{
    ClearStatus(selSuccess);
}

void TDownloadManager::pmnuClearFailedClick()
{
    ClearStatus(selFailed);
}

void TDownloadManager::pmnuClearAbortedClick()
{
    ClearStatus(selAborted);
}

void TDownloadManager::pmnuDeleteAllClick()
{
    // While a batch runs, the list is emptied only after the user agrees and every request has
    // ended. Declining leaves the list as it is.
    if (Running) {
        if (!View.AskYesNo("Confirm Exit", "Currently transfering " + RunningFiles() +
                                               ".\nDo you want to cancel the transfer?"))
            return;
        btnAbortAllTransfersClick();
        WaitForRequestEnd();
    }
    // Empty URL and status vectors replace the whole list.
    LoadEntries({}, {});
}

void TDownloadManager::pmnuDeleteSelectedClick()
{
    // Deleting the selection goes through DeleteSelectedEntries, not DeleteEntries(selSelected).
    DeleteSelectedEntries();
}

void TDownloadManager::pmnuDeleteSuccessClick()
{
    DeleteEntries(selSuccess);
}

void TDownloadManager::pmnuDeleteFailedClick()
{
    DeleteEntries(selFailed);
}

void TDownloadManager::pmnuDeleteAbortedClick()
{
    DeleteEntries(selAborted);
}

void TDownloadManager::pmnuSaveAllClick()
{
    SaveEntries(selAll);
}

void TDownloadManager::pmnuSaveSelectedClick()
{
    SaveEntries(selSelected);
}

void TDownloadManager::pmnuSaveTransferredClick()
{
    SaveEntries(selSuccess);
}

void TDownloadManager::pmnuSaveFailedClick()
{
    SaveEntries(selFailed);
}

void TDownloadManager::pmnuSaveAbortedClick()
{
    SaveEntries(selAborted);
}

void TDownloadManager::mnuAddEntriesClick()
{
    // Each file chosen in the open dialog is read in turn. A cancelled dialog's result goes to
    // AddListFiles as it stands.
    AddListFiles(View.ExecuteOpenList(DestinationDirectory));
}

void TDownloadManager::AddListFiles(const std::vector<std::string> &files)
{
    for (const std::string &file : files) {
        try {
            // A file that cannot be read shows its error and the loop goes on with the next file.
            // Entries from files read earlier stay added.
            AppendEntries(ReadListFile(file));
        } catch (const EStreamError &error) {
            View.ShowMessage(mtError, "Error", error.Message);
        }
    }
}

void TDownloadManager::AddListText(const std::string &text)
{
    AppendEntries(ListEntries(text));
}

// An entry that is no URL is still added: it is marked "Failed!" with its reason when the batch
// reaches it, so that the user sees which line was wrong.
void TDownloadManager::AppendEntries(std::vector<std::string> entries)
{
    // Nothing to add means no status padding, refresh or list-change save.
    if (entries.empty())
        return;
    PadStatuses();
    for (std::string &entry : entries) {
        FURLList.push_back(std::move(entry));
        // Each new URL gets an empty status, so both lists grow together.
        FStatusList.emplace_back();
    }
    // Only the last new index is passed to RefreshEntry.
    RefreshEntry(static_cast<int>(FURLList.size()) - 1);
    ListChanged();
}
