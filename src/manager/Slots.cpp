// The slots entries run in: making one, choosing the slot for the next entry, and what the views
// may ask about running entries.
#include "manager/Main.h"

#include <algorithm>

#include "ftp/Ftpcli.h"
#include "http/HttpProt.h"
#include "manager/EntryURL.h"
#include "manager/TransferSlot.h"
#include "util/IdleTimer.h"

TTransferSlot &TDownloadManager::AddSlot()
{
    // Slots are held through unique_ptr, so the reference captured by the retry timer stays valid
    // when later AddSlot calls grow the vector. The first slot gets Number 0.
    Slots.push_back(std::make_unique<TTransferSlot>());
    TTransferSlot &slot = *Slots.back();
    slot.Number = static_cast<int>(Slots.size()) - 1;
    // Each slot gets its own timer, which calls RetryNow on this very slot when it fires.
    slot.RetryTimer = std::make_unique<TIdleTimer>([this, &slot] { RetryNow(slot); });
    // Design-time settings of the FTP client: anonymous binary downloads, the local file held
    // exclusively while it is written.
    TFtpClient &ftp = *slot.icsFtpClient;
    ftp.Timeout = 15;
    ftp.MultiThreaded = false;
    ftp.Port = "ftp";
    ftp.UserName = "anonymous";
    ftp.PassWord = AnonymousFtpPassword;
    ftp.DisplayFlag = false;
    ftp.SetBinary(true);
    ftp.SetShareMode(ftpShareExclusive);
    BindHttpHandlers(slot);
    BindFtpHandlers(slot);
    return slot;
}

TTransferSlot *TDownloadManager::FreeSlot(int index)
{
    TTransferSlot *unconnected = nullptr;
    TTransferSlot *any = nullptr;
    // Only the first SlotLimit slots are considered, so Slots must hold at least that many. The
    // order of preference is an idle slot whose connected FTP login KeptLoginServes for this
    // entry, then the first idle unconnected slot, then the first idle slot of any kind. The
    // result is nullptr when every slot is busy.
    for (int i = 0; i < SlotLimit; ++i) {
        TTransferSlot &slot = *Slots[static_cast<size_t>(i)];
        if (slot.EntryActive)
            continue;
        const bool connected = slot.icsFtpClient->Connected();
        if (connected && KeptLoginServes(slot, index))
            return &slot;
        if (!connected && unconnected == nullptr)
            unconnected = &slot;
        if (any == nullptr)
            any = &slot;
    }
    // A slot without a kept login, so that the other kept ones wait for entries they serve.
    return unconnected != nullptr ? unconnected : any;
}

bool TDownloadManager::AnyEntryActive() const
{
    return std::any_of(Slots.begin(), Slots.end(), [](const auto &slot) { return slot->EntryActive; });
}

bool TDownloadManager::InSlot(int index) const
{
    return std::any_of(Slots.begin(), Slots.end(),
                       [index](const auto &slot) { return slot->EntryActive && slot->Index == index; });
}

TTransferSlot *TDownloadManager::EarliestActive()
{
    TTransferSlot *earliest = nullptr;
    for (const auto &slot : Slots) {
        // Slots whose Index no longer names an entry of FURLList are passed over, for example an
        // Index of -1 after a deletion. Among the rest, the lowest index wins.
        if (slot->EntryActive && HasCurrentEntry(*slot) &&
            (earliest == nullptr || slot->Index < earliest->Index))
            earliest = slot.get();
    }
    return earliest;
}

bool TDownloadManager::AnyRequestActive() const
{
    // RequestActive can be false while EntryActive is true, as during the local-file prompt or a
    // retry wait. So this asks only whether some client request is still outstanding.
    return std::any_of(Slots.begin(), Slots.end(), [](const auto &slot) { return slot->RequestActive; });
}

bool TDownloadManager::HttpBusy() const
{
    // Any client not back in its ready state counts, whether or not its slot holds an entry, for
    // example one still winding down an aborted request.
    return std::any_of(Slots.begin(), Slots.end(),
                       [](const auto &slot) { return slot->icsHTTP->State() != httpReady; });
}

bool TDownloadManager::FtpBusy() const
{
    return std::any_of(Slots.begin(), Slots.end(),
                       [](const auto &slot) { return slot->icsFtpClient->State() != ftpReady; });
}

int TDownloadManager::CurrentIndex() const
{
    // Before any entry has started this returns 0, not -1.
    return LastStarted != nullptr ? LastStarted->Index : 0;
}

std::vector<int> TDownloadManager::RunningEntries() const
{
    std::vector<int> running;
    for (const auto &slot : Slots) {
        if (slot->EntryActive && HasCurrentEntry(*slot))
            running.push_back(slot->Index);
    }
    // The list is sorted ascending, so TransferringIndex picks the lowest index. For example,
    // slots holding 7 and 3 give {3, 7} and 3.
    std::sort(running.begin(), running.end());
    return running;
}

bool TDownloadManager::IsTransferring(int index) const
{
    // A negative index never matches, so a deleted entry (-1) is never reported as transferring.
    return index >= 0 && std::any_of(Slots.begin(), Slots.end(), [&](const auto &slot) {
               return slot->EntryActive && slot->Index == index && HasCurrentEntry(*slot);
           });
}

int TDownloadManager::TransferringIndex() const
{
    const std::vector<int> running = RunningEntries();
    return running.empty() ? -1 : running.front();
}

std::string TDownloadManager::RunningFiles() const
{
    std::string files;
    for (const auto &slot : Slots) {
        // File names are joined in slot order, for example "a.zip, b.zip". Unlike the index
        // queries, this skips no slot for lacking a current entry.
        if (!slot->EntryActive)
            continue;
        if (!files.empty())
            files += ", ";
        files += slot->DestinationFile;
    }
    // Between two entries the file named is the one started last.
    if (files.empty() && LastStarted != nullptr)
        files = LastStarted->DestinationFile;
    return files;
}

bool TDownloadManager::IsRetryWaiting(int index) const
{
    return std::any_of(Slots.begin(), Slots.end(), [&](const auto &slot) {
        return slot->RetryWaiting && slot->Index == index && HasCurrentEntry(*slot);
    });
}

int TDownloadManager::RetryWaitIndex() const
{
    int first = -1;
    for (const auto &slot : Slots) {
        // With several slots waiting, the lowest entry index is reported; -1 means none is
        // waiting.
        if (slot->RetryWaiting && HasCurrentEntry(*slot) && (first == -1 || slot->Index < first))
            first = slot->Index;
    }
    return first;
}

bool TDownloadManager::HasCurrentEntry(const TTransferSlot &slot) const
{
    // An Index of -1, or one at or beyond the list's size after deletions, means the slot's entry
    // is gone.
    return slot.Index >= 0 && slot.Index < static_cast<int>(FURLList.size());
}
