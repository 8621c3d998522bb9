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

void TProgressLabels::EntryStep(const TEntryStepEvent &event)
{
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
    SetFileLabel("Transferring " + event.RemoteName, true);
}

void TProgressLabels::EntryProgress(const TEntryProgressEvent &event)
{
    if (!ProgressDue(LastProgressTick, GetTickCount()))
        return;
    SetBytesLabel(ProgressText(event.Bytes, event.Size < 0 ? 0 : event.Size, event.Elapsed));
    LastProgressTick = GetTickCount();
}

void TProgressLabels::EntryWaiting(const TEntryWaitingEvent &event)
{
    SetFileLabel(RetryWaitText(event), false);
    SetBytesLabel(event.Reason);
}

void TProgressLabels::EntryEnded(const TEntryEndedEvent &event)
{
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
