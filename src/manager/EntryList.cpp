// The download list: adding, validating, deleting and refreshing entries.
#include "manager/Main.h"

#include "manager/TransferSlot.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "manager/EntryStatus.h"

namespace {
// The settings file keeps 255 characters of a URL: a longer one given again must still be found.
constexpr size_t StoredURLLength = 255;

std::string_view StoredURL(const std::string &url)
{
    return std::string_view(url).substr(0, StoredURLLength);
}
} // namespace

#include "manager/EntryURL.h"
#include "settings/Globals.h"
#include "util/Fileroutines.h"

bool TDownloadManager::IsValidURL(const std::string &text, bool beep)
{
    const bool accepted = text.size() >= 7 && FetchedSchemeLength(text) > 0;
    if (!accepted && beep)
        View.Beep();
    return accepted;
}

void TDownloadManager::AddEntry(const std::string &url)
{
    PadStatuses();
    FURLList.push_back(url);
    FStatusList.emplace_back();
    RefreshEntry(static_cast<int>(FURLList.size()) - 1);
    ListChanged();
}

std::vector<TQueueResult> TDownloadManager::QueueURLs(const std::vector<std::string> &urls)
{
    PadStatuses();
    // The entries of each URL, found once: the first one by the URL, the others by a chain from
    // it, so that a rerun of a long list stays linear. The keys look into the list's own strings,
    // which stay in place since the list has room for every URL given.
    FURLList.reserve(FURLList.size() + urls.size());
    FStatusList.reserve(FURLList.capacity());
    std::unordered_map<std::string_view, int> first;
    std::vector<int> next(FURLList.size() + urls.size(), -1);
    std::vector<int> last(next.size(), -1);
    const auto note = [&](int i) {
        const auto [found, added] = first.emplace(StoredURL(FURLList[static_cast<size_t>(i)]), i);
        if (added) {
            last[static_cast<size_t>(i)] = i;
            return;
        }
        const int head = found->second;
        next[static_cast<size_t>(last[static_cast<size_t>(head)])] = i;
        last[static_cast<size_t>(head)] = i;
    };
    for (size_t i = 0; i < FURLList.size(); ++i)
        note(static_cast<int>(i));
    std::vector<TQueueResult> results;
    results.reserve(urls.size());
    const size_t before = FURLList.size();
    for (const std::string &url : urls) {
        const auto found = first.find(StoredURL(url));
        if (found == first.end()) {
            FURLList.push_back(url);
            FStatusList.emplace_back();
            note(static_cast<int>(FURLList.size()) - 1);
            results.push_back(qrAdded);
            continue;
        }
        bool pending = false;
        for (int i = found->second; i != -1 && !pending; i = next[static_cast<size_t>(i)])
            pending = IsPendingStatus(FStatusList[static_cast<size_t>(i)]);
        if (pending) {
            results.push_back(qrPending);
            continue;
        }
        bool requeued = false;
        for (int i = found->second; i != -1; i = next[static_cast<size_t>(i)]) {
            const std::string &status = FStatusList[static_cast<size_t>(i)];
            if (IsFailedStatus(status) || IsAbortedStatus(status)) {
                SetStatus(i, "");
                requeued = true;
            }
        }
        results.push_back(requeued ? qrRequeued : qrAlreadyTransferred);
    }
    // The new entries are told to the view at once, as a list file's are.
    if (FURLList.size() > before) {
        RefreshEntry(static_cast<int>(FURLList.size()) - 1);
        ListChanged();
    }
    return results;
}

std::vector<std::string> TDownloadManager::AddValidURLs(const std::vector<std::string> &urls)
{
    std::vector<std::string> rejected;
    for (const std::string &url : urls) {
        if (IsValidURL(url, false))
            AddEntry(url);
        else
            rejected.push_back(url);
    }
    return rejected;
}

std::string TDownloadManager::LocalFileOf(int index) const
{
    if (index < 0 || index >= static_cast<int>(FURLList.size()))
        return {};
    if (index < static_cast<int>(FEntryFacts.size()) &&
        !FEntryFacts[static_cast<size_t>(index)].LocalFile.empty())
        return FEntryFacts[static_cast<size_t>(index)].LocalFile;
    std::string directory = DestinationDirectory;
    return AddTrailingBackslash(directory) + LocalNameOfURL(FURLList[static_cast<size_t>(index)]);
}

void TDownloadManager::LoadEntries(std::vector<std::string> urls, std::vector<std::string> statuses)
{
    ForgetRunningEntries();
    FURLList = std::move(urls);
    FStatusList = std::move(statuses);
    FStatusList.resize(FURLList.size());
    FEntryFacts.clear();
    PadStatuses();
    ViewRows = static_cast<int>(FURLList.size());
    PendingHint = 0;
    StartHint = 0;
    ProbeHint = 0;
    View.EntriesReset();
    ListChanged();
}

// The list is replaced as a whole: the entries in transfer no longer exist, so their outcomes are
// dropped when their requests end.
void TDownloadManager::ForgetRunningEntries()
{
    for (const auto &slot : Slots) {
        if (slot->EntryActive)
            slot->Index = -1;
    }
}

void TDownloadManager::PadStatuses()
{
    if (FStatusList.size() < FURLList.size())
        FStatusList.resize(FURLList.size());
    while (FEntryFacts.size() < FURLList.size()) {
        FEntryFacts.emplace_back();
        FEntryFacts.back().Id = ++LastEntryId;
    }
}

void TDownloadManager::RefreshEntry(int index)
{
    PadStatuses();
    const int count = static_cast<int>(FURLList.size());
    if (ViewRows < count) {
        const int first = ViewRows;
        ViewRows = count;
        View.EntriesAdded(first, count - first);
    }
    PendingHint = std::min(PendingHint, count);
    StartHint = std::min(StartHint, count);
    if (index < 0 || index >= count)
        return;
    if (FStatusList[static_cast<size_t>(index)].empty()) {
        PendingHint = std::min(PendingHint, index);
        StartHint = std::min(StartHint, index);
        ProbeHint = std::min(ProbeHint, index);
    }
    View.EntryChanged(index);
}

void TDownloadManager::SetStatus(int index, const std::string &status)
{
    PadStatuses();
    if (index < 0 || index >= static_cast<int>(FURLList.size()))
        return;
    FStatusList[static_cast<size_t>(index)] = status;
    RefreshEntry(index);
    ListChanged();
}

void TDownloadManager::DeleteSelectedEntries()
{
    std::vector<int> rows = View.SelectedRows();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const int count = static_cast<int>(FURLList.size());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [count](int i) { return i < 0 || i >= count; }),
               rows.end());
    RemoveEntries(rows);
}

// Removes the entries at the given ascending indexes in one pass over the list, so that deleting
// many scattered rows of a long list stays linear. The index of each entry in transfer follows its
// entry; when that entry itself goes, its transfer is aborted and its outcome dropped.
void TDownloadManager::RemoveEntries(const std::vector<int> &ascending)
{
    if (ascending.empty())
        return;
    PadStatuses();
    const int hint = PendingHint;
    int removedBeforeHint = 0;
    size_t next = 0;
    size_t write = static_cast<size_t>(ascending.front());
    for (size_t read = write; read < FURLList.size(); ++read) {
        const int index = static_cast<int>(read);
        if (next < ascending.size() && ascending[next] == index) {
            ++next;
            if (index < hint)
                ++removedBeforeHint;
            continue;
        }
        if (write != read) {
            FURLList[write] = std::move(FURLList[read]);
            FStatusList[write] = std::move(FStatusList[read]);
            FEntryFacts[write] = std::move(FEntryFacts[read]);
        }
        ++write;
    }
    FURLList.resize(write);
    FStatusList.resize(write);
    FEntryFacts.resize(write);
    PendingHint = hint - removedBeforeHint;
    // The searches look at what is left from the first removed row on.
    StartHint = std::min(StartHint, ascending.front());
    ProbeHint = std::min(ProbeHint, ascending.front());

    const int removed = static_cast<int>(ascending.size());
    ViewRows = std::max(0, ViewRows - removed);
    ListChanged();
    if (ascending.back() - ascending.front() + 1 == removed)
        View.EntriesRemoved(ascending.front(), removed);
    else
        View.EntriesReset();

    for (const auto &held : Slots) {
        TTransferSlot &slot = *held;
        if ((!Running && !slot.EntryActive) || slot.Index < 0)
            continue;
        const auto at = std::lower_bound(ascending.begin(), ascending.end(), slot.Index);
        if (at != ascending.end() && *at == slot.Index) {
            slot.Index = -1;
            if (slot.EntryActive) {
                LogLine(slot, "The entry being transferred was deleted; its transfer is aborted.");
                AbortSlot(slot);
            }
        } else {
            slot.Index -= static_cast<int>(at - ascending.begin());
        }
    }
}
