// The order of the list, which is the order the batch takes: moving entries up and down.
#include "manager/Main.h"

#include <algorithm>
#include <utility>

#include "manager/TransferSlot.h"

void TDownloadManager::SwapEntries(int a, int b)
{
    const auto i = static_cast<size_t>(a);
    const auto j = static_cast<size_t>(b);
    std::swap(FURLList[i], FURLList[j]);
    std::swap(FStatusList[i], FStatusList[j]);
    std::swap(FEntryFacts[i], FEntryFacts[j]);
    // The entries in transfer keep their outcomes: their indexes follow them.
    for (const auto &slot : Slots) {
        if (!Running && !slot->EntryActive)
            continue;
        if (slot->Index == a)
            slot->Index = b;
        else if (slot->Index == b)
            slot->Index = a;
    }
}

std::vector<int> TDownloadManager::MoveEntries(std::vector<int> rows, int step)
{
    PadStatuses();
    const int count = static_cast<int>(FURLList.size());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [count](int i) { return i < 0 || i >= count; }),
               rows.end());
    if (rows.empty() || (step != -1 && step != 1))
        return rows;
    // Rows are taken from the end they move towards. A row at that end stays, and so does every
    // row right behind one that stayed, so that a block at the top (or bottom) keeps together.
    std::vector<int> moved = rows;
    std::vector<int> touched;
    int stayed = step < 0 ? -1 : count;
    const auto visit = [&](int &row) {
        if (row + step == stayed) {
            stayed = row;
            return;
        }
        SwapEntries(row, row + step);
        touched.push_back(row);
        touched.push_back(row + step);
        row += step;
    };
    if (step < 0)
        std::for_each(moved.begin(), moved.end(), visit);
    else
        std::for_each(moved.rbegin(), moved.rend(), visit);
    if (touched.empty())
        return moved;
    // A pending entry moved above the place the searches resume from is found all the same.
    const int first = *std::min_element(touched.begin(), touched.end());
    PendingHint = std::min(PendingHint, first);
    StartHint = std::min(StartHint, first);
    ProbeHint = std::min(ProbeHint, first);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (int row : touched)
        View.EntryChanged(row);
    // The new order is saved as any other change of the list.
    ListChanged();
    return moved;
}
