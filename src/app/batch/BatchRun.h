#pragma once

#include "app/batch/BatchOptions.h"

// Exit statuses of the batch command.
constexpr int ExitAllDone = 0;    // every entry it started ended transferred or skipped
constexpr int ExitSomeFailed = 1; // an entry failed or was aborted, or an error was reported
constexpr int ExitUsage = 2;      // the command line was wrong; nothing was changed
constexpr int ExitInUse = 2;      // another Brisklet works on the same settings file

// Runs the batch the options describe on the download list of the current directory: loads the
// settings, adds the entries, fetches every pending entry, saves. Needs a QCoreApplication.
// Returns the exit status (128 plus the signal's number after an interrupt).
int RunBatch(const TBatchOptions &options);
