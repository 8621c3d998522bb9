#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manager/TransferEvents.h"

// The whole batch's figures as the views show them: the window's line "3 of 12 files · 1.2 of
// 3.4 GB · 12.3 MB/s · about 3 min left", the tray's tool tip, the title's percentage, the
// terminal's field and the message at the end of a batch.

// Sizes in decimal units, as file managers show them: "812 B", "45.7 kB", "1.2 MB", "3.4 GB".
std::string FormatSize(int64_t bytes);
// Two sizes in the unit of the larger: "1.2 of 3.4 GB", "812 of 999 B".
std::string FormatSizePair(int64_t done, int64_t total);
// "12.3 MB/s".
std::string FormatBatchRate(double bytesPerSecond);
// "about 40 s left", "about 3 min left", "about 2 h 5 min left", "about 3 days left".
std::string FormatTimeLeft(int64_t seconds);

// The parts of the line, each empty when it has nothing to say.
struct TBatchTexts
{
    std::string Files;  // "3 of 12 files"
    std::string Bytes;  // "1.2 of 3.4 GB", "1.2 of about 3.4 GB", "1.2 of 3.4 GB (9 sizes unknown)"
    std::string Rate;   // "12.3 MB/s"
    std::string Left;   // "about 3 min left"
    std::string Failed; // "1 failed"
};
TBatchTexts BatchTexts(const TBatchProgressEvent &figures);

// The parts joined by " · ", the empty ones left out.
std::string JoinBatchTexts(const std::vector<std::string> &parts);
// The whole line: files, bytes, rate and time left.
std::string BatchLine(const TBatchProgressEvent &figures);

// How far the batch is, 0 to 100: by bytes where every size is known or estimated, else by files.
int BatchPercent(const TBatchProgressEvent &figures);

// "10 transferred, 1 failed, 1 skipped", and ", 2 aborted" when some were.
std::string BatchSummary(const TBatchEndedEvent &ended);
