#include "manager/ProgressLabels.h"

#include "manager/Progress.h"

std::string RetryWaitText(const TEntryWaitingEvent &event)
{
    return "Retrying " + event.LocalName + " in " + std::to_string(event.Seconds) + " s (" +
           std::to_string(event.Retry) + " of " + std::to_string(event.Retries) + ")";
}

void TProgressLabels::SetFileLabel(const std::string &text, bool emptyBytes)
{
    if (OnFileLabel)
        OnFileLabel(text);
    if (emptyBytes)
        SetBytesLabel("");
    if (OnTrayToolTip)
        OnTrayToolTip(text);
}

void TProgressLabels::SetBytesLabel(const std::string &text)
{
    if (OnBytesLabel)
        OnBytesLabel(text);
}

void TProgressLabels::FollowOneEntry(bool follow)
{
    Following = follow;
    Followed = -1;
}

bool TProgressLabels::Shows(int index)
{
    if (!Following)
        return true;
    const uint32_t tick = GetTickCount();
    if (Followed != -1 && Followed != index && tick - FollowedTick < FollowSilence)
        return false;
    Followed = index;
    FollowedTick = tick;
    return true;
}

void TProgressLabels::EntryStep(const TEntryStepEvent &event)
{
    if (!Shows(event.Index))
        return;
    switch (event.Step) {
    case esLookingUp:
        SetFileLabel("Looking for DNS entry...", true);
        return;
    case esRequesting:
        SetFileLabel("Requesting file...", true);
        return;
    case esConnected:
        SetFileLabel("Session Connected...", false);
        return;
    }
}

void TProgressLabels::EntryStarted(const TEntryStartedEvent &event)
{
    if (!Shows(event.Index))
        return;
    SetFileLabel("Transferring " + event.RemoteName, true);
}

void TProgressLabels::EntryProgress(const TEntryProgressEvent &event)
{
    if (!Shows(event.Index) || !ProgressDue(LastProgressTick, GetTickCount()))
        return;
    SetBytesLabel(ProgressText(event.Bytes, event.Size < 0 ? 0 : event.Size, event.Elapsed));
    LastProgressTick = GetTickCount();
}

void TProgressLabels::EntryWaiting(const TEntryWaitingEvent &event)
{
    if (!Shows(event.Index))
        return;
    SetFileLabel(RetryWaitText(event), false);
    SetBytesLabel(event.Reason);
}

void TProgressLabels::EntryEnded(const TEntryEndedEvent &event)
{
    if (!Shows(event.Index))
        return;
    // The next entry to report is followed.
    Followed = -1;
    const char *suffix = " failed!";
    switch (event.Outcome) {
    case eoTransferred:
        suffix = " finished.";
        break;
    case eoSkipped:
        suffix = " skipped.";
        break;
    case eoFailed:
        suffix = " failed!";
        break;
    case eoAborted:
        suffix = " aborted.";
        break;
    }
    SetFileLabel(event.LocalName + suffix, false);
}
