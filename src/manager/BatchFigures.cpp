// The whole batch's figures for the views, and the sizes of pending entries learned ahead of
// their transfers so that the figures have a total.
#include "manager/Main.h"

#include <algorithm>

#include "manager/EntryStatus.h"
#include "manager/EntryURL.h"
#include "manager/SizeProbe.h"
#include "manager/TransferSlot.h"
#include "settings/Globals.h"
#include "util/Stringroutines.h"

TPendingSums TDownloadManager::SumPending() const
{
    // An entry in transfer is the meter's own once its data flows.
    std::vector<int> skip;
    for (const auto &slot : Slots) {
        if (slot->EntryActive && HasCurrentEntry(*slot) && Meter.EntryUnderWay(slot->Number))
            skip.push_back(slot->Index);
    }
    TPendingSums sums;
    const size_t count = std::min({FURLList.size(), FStatusList.size(), FEntryFacts.size()});
    for (size_t i = 0; i < count; ++i) {
        if (!FStatusList[i].empty() || std::find(skip.begin(), skip.end(), static_cast<int>(i)) != skip.end())
            continue;
        ++sums.Count;
        if (FEntryFacts[i].Size >= 0) {
            ++sums.Known;
            sums.KnownBytes += FEntryFacts[i].Size;
        }
    }
    return sums;
}

// The walk over the list that the figures need is made at most once a second, not per piece of
// data: now sends them whatever the time.
void TDownloadManager::ReportFigures(bool now)
{
    if (!BatchActive)
        return;
    const uint32_t tick = GetTickCount();
    if (!now && tick - LastFiguresTick < 1000)
        return;
    LastFiguresTick = tick;
    View.BatchProgress(Meter.Figures(SumPending(), tick));
}

void TDownloadManager::StartProbing()
{
    Probing = Run.LearnSizes.value_or(LearnSizesAhead);
    ProbeHint = 0;
    ProbeRefused.clear();
    Meter.BatchStarted(Probing);
}

void TDownloadManager::StopProbing()
{
    Probing = false;
    if (SizeProbe)
        SizeProbe->Abort();
}

// A probe starts only while a transfer's data flows, so that it never competes with a transfer's
// lookup, connection or login (a server that limits a client's connections serves the transfer
// first). It passes over every entry held by a slot.
void TDownloadManager::ProbeNext()
{
    if (!Probing || std::none_of(Slots.begin(), Slots.end(), [](const auto &slot) {
            return slot->EntryActive && slot->EntryOffset >= 0;
        }))
        return;
    if (!SizeProbe) {
        SizeProbe = std::make_unique<TSizeProbe>();
        SizeProbe->OnDone = [this](const TProbeResult &result) { ProbeDone(result); };
    }
    if (SizeProbe->Busy())
        return;
    PadStatuses();
    const int count = static_cast<int>(FURLList.size());
    for (int i = std::clamp(ProbeHint, 0, count); i < count; ++i) {
        const auto at = static_cast<size_t>(i);
        TEntryFacts &facts = FEntryFacts[at];
        if (!FStatusList[at].empty() || facts.SizeAsked || facts.Size >= 0 || InSlot(i))
            continue;
        const std::string &url = FURLList[at];
        if (!CheckEntryURL(url).empty() || ProbeRefused.count(ProbeServer(url)) != 0)
            continue;
        ProbeHint = i + 1;
        facts.SizeAsked = true;
        ProbeEntry = facts.Id;
        ProbeIndex = i;
        TProbeOptions options;
        options.Proxy = ChooseProxy(url, ProxyServer, ProxyPort, Run.Environment);
        options.UserAgent = Run.UserAgent.value_or(UserAgent);
        options.CAFile = Run.CAFile.value_or(TrustedCAFile);
        options.Timeout = RunTimeout();
        SizeProbe->Start(url, options);
        return;
    }
    ProbeHint = count;
}

void TDownloadManager::ProbeDone(const TProbeResult &result)
{
    // The list may have changed while the probe ran: the entry is looked for by its identity.
    int index = ProbeIndex;
    if (index < 0 || index >= static_cast<int>(FEntryFacts.size()) ||
        FEntryFacts[static_cast<size_t>(index)].Id != ProbeEntry) {
        const auto found = std::find_if(FEntryFacts.begin(), FEntryFacts.end(),
                                        [this](const TEntryFacts &facts) { return facts.Id == ProbeEntry; });
        index = found == FEntryFacts.end() ? -1 : static_cast<int>(found - FEntryFacts.begin());
    }
    if (index >= 0) {
        const std::string url = DisplayURL(FURLList[static_cast<size_t>(index)]);
        if (result.Size >= 0) {
            LogDetail("Size of " + url + ": " + FormatThousands(result.Size) + " bytes (learned ahead).");
            TEntryFacts &facts = FEntryFacts[static_cast<size_t>(index)];
            if (facts.Size < 0) {
                facts.Size = result.Size;
                View.EntryChanged(index);
            }
        } else {
            LogDetail("Size of " + url + " not learned ahead: " + result.Reason + ".");
            if (result.ServerRefused)
                ProbeRefused.insert(ProbeServer(FURLList[static_cast<size_t>(index)]));
        }
    }
    ReportFigures(false);
    Deferred.Post([this] { ProbeNext(); });
}

// The server a probe talks to, as refusals are remembered: scheme, login and host part of the URL.
std::string TDownloadManager::ProbeServer(const std::string &url)
{
    const size_t start = url.find("://");
    if (start == std::string::npos)
        return url;
    return url.substr(0, url.find('/', start + 3));
}
