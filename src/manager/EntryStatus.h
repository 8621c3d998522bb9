#pragma once

#include <string>

#include "manager/TransferEvents.h"
#include "util/Clock.h"

// Status texts of an entry. Pending is the empty text; a transferred entry holds its elapsed time
// as "hh:mm:ss". Comparisons are exact.
inline const std::string StatusSkipped = "Skipped";
inline const std::string StatusAborted = "Aborted";
inline const std::string StatusFailed = "Failed!";

// Classes of an entry's status, as the batch and the list commands select entries.
inline bool IsPendingStatus(const std::string &status)
{
    return status.empty();
}

inline bool IsAbortedStatus(const std::string &status)
{
    return status == StatusAborted;
}

inline bool IsFailedStatus(const std::string &status)
{
    return status == StatusFailed;
}

// Any other non-empty text: an elapsed time, "Skipped", or whatever a hand-edited file holds.
inline bool IsTransferredStatus(const std::string &status)
{
    return !status.empty() && !IsAbortedStatus(status) && !IsFailedStatus(status);
}

// The status an entry gets for its outcome; a transferred entry shows how long it took.
inline std::string OutcomeStatus(TEntryOutcome outcome, TDateTime elapsed)
{
    switch (outcome) {
    case eoTransferred:
        return FormatHHMMSS(elapsed);
    case eoSkipped:
        return StatusSkipped;
    case eoFailed:
        return StatusFailed;
    case eoAborted:
        return StatusAborted;
    }
    return StatusFailed;
}
