#pragma once

#include <string>

// Classes of an entry's status, as the batch and the list commands select entries.
inline bool IsPendingStatus(const std::string &status)
{
    return status.empty();
}

inline bool IsAbortedStatus(const std::string &status)
{
    return status == "Aborted";
}

inline bool IsFailedStatus(const std::string &status)
{
    return status == "Failed!";
}

// Any other non-empty text: an elapsed time, "Skipped", or whatever a hand-edited file holds.
inline bool IsTransferredStatus(const std::string &status)
{
    return !status.empty() && !IsAbortedStatus(status) && !IsFailedStatus(status);
}
