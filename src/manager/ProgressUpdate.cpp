// The bytes label of the running transfer, rebuilt at most once a second.
#include "manager/Main.h"

#include "manager/Progress.h"

void TDownloadManager::UpdateProgress(int64_t count, int64_t total)
{
    if (!ProgressDue(LastProgressTick, GetTickCount()))
        return;
    View.SetBytesTransferredLabel(ProgressText(count, total, StartTime, Now()));
    LastProgressTick = GetTickCount();
}
