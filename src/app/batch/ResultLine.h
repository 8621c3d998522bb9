#pragma once

#include <cstdint>
#include <string>

#include "manager/TransferEvents.h"

// The line the terminal shows for an entry that has ended, one a line as wget shows its files:
//   "[Transferred] a.bin  300,000 bytes  00:00:01  245.3 KiB/s"
//   "[Skipped] index.html - the local file exists, written by http://h/a/index.html in this run"
//   "[Failed!] http://h/x.bin - 404 Not Found"
//   "[Aborted] http://h/big.iso"
// What went well names the file it wrote; what did not names the URL, to look into or to fetch
// again.
struct TEntryResult
{
    TEntryOutcome Outcome = eoFailed;
    std::string URL;       // as it may be shown
    std::string LocalName; // the file's name in the destination directory
    std::string Reason;    // why it failed ("" when there is nothing to add)
    int64_t Bytes = 0;     // the file's length when it ended
    TDateTime Elapsed = 0; // since the entry was started
    double Rate = 0;       // bytes per second while the data flowed; 0 when not measured
    // A skipped entry's file was written by this entry earlier in the run ("" for none).
    std::string WrittenBy;
};

std::string ResultLine(const TEntryResult &result);
