#pragma once

#include <cstdint>
#include <string>

#include "util/Clock.h"

// What the download manager tells its views about a batch and its entries, as typed facts. The
// views build their own texts from them (labels, tool tip, progress line, summary). Every entry
// event names its entry by index, so that none of them assumes a single running entry; texts that
// came from outside are given as they may be shown (passwords masked, control bytes escaped).

// How an entry's turn ended.
enum TEntryOutcome
{
    eoTransferred, // the document arrived whole
    eoSkipped,     // the local file existed and was left alone
    eoFailed,      // the entry could not be fetched; Reason says why
    eoAborted,     // the user aborted it
};

// Steps of an entry before its data flows.
enum TEntryStep
{
    esLookingUp,  // the server's name is being looked up
    esRequesting, // the request is out, the answer's head awaited (HTTP)
    esConnected,  // the server greeted (FTP)
};

struct TEntryStepEvent
{
    int Index = -1;
    TEntryStep Step = esLookingUp;
};

// The entry's data begins to flow: the document's head arrived (HTTP) or the download command is
// sent (FTP). It comes again for the same entry when a request is repeated (credentials given).
struct TEntryStartedEvent
{
    int Index = -1;
    std::string URL;        // as it may be shown
    std::string LocalName;  // the file's name in the destination directory
    std::string RemoteName; // the document's name as the server side names it
    int64_t Size = -1;      // bytes of the whole document; -1 when not known
    int64_t Offset = 0;     // bytes already in the local file when the transfer resumes it
};

// Data arrived. Comes for every piece the client reads; a view picks how often it redraws.
struct TEntryProgressEvent
{
    int Index = -1;
    int64_t Bytes = 0;     // position in the document: a resumed file's offset counts
    int64_t Size = -1;     // as in TEntryStartedEvent
    double Rate = 0;       // bytes per second since the transfer's first data; 0 until measurable
    TDateTime Elapsed = 0; // since the entry was started
};

struct TEntryEndedEvent
{
    int Index = -1;
    TEntryOutcome Outcome = eoFailed;
    std::string URL;       // as it may be shown
    std::string LocalName; // the file's name in the destination directory
    std::string Reason;    // why it failed ("" when there is nothing to add)
    int64_t Bytes = 0;     // position in the document when it ended
    TDateTime Elapsed = 0; // since the entry was started; a transferred entry's status shows it
};

// An attempt failed in a way that may pass by itself (a time-out, a dropped connection, a busy
// server); the entry waits and is then tried again, continuing its local file. Until then it
// stays pending and the views show it as waiting.
struct TEntryWaitingEvent
{
    int Index = -1;
    std::string URL;       // as it may be shown
    std::string LocalName; // the file's name in the destination directory
    std::string Reason;    // why the attempt failed
    int Seconds = 0;       // the wait before the next attempt
    int Retry = 0;         // the coming attempt's number among the retries: 1 for the first
    int Retries = 0;       // retries allowed in all
};

struct TBatchStartedEvent
{
    int Pending = 0; // entries pending when the batch began
    int Slots = 1;   // entries that may be in transfer at once
};

// The whole batch at a glance, built by TBatchMeter: sent when a batch begins, at most once a second
// while it runs, and once more when it ends.
struct TBatchProgressEvent
{
    int FilesDone = 0;  // entries of the batch that have ended, whatever their outcome
    int FilesTotal = 0; // those and the entries still pending, the one in transfer included
    int Failed = 0;     // of the ended ones
    // Bytes of the ended entries and the position of the one in transfer, against the sizes of
    // every entry of the batch as far as they are known: an ended entry counts with what it got.
    int64_t BytesDone = 0;
    int64_t BytesTotal = 0;
    // Sizes not known were counted at the average of the known ones.
    bool Estimated = false;
    // Entries left out of BytesTotal because their size is not known (and not estimated).
    int UnknownSizes = 0;
    double Rate = 0;          // bytes per second over the last seconds; 0 until measured
    int64_t SecondsLeft = -1; // -1 when it cannot be told
};

// Outcomes of the entries that ended during the batch, and the entries still pending in the
// list when it ended (Abort All, or a destination that went away).
struct TBatchEndedEvent
{
    int Transferred = 0;
    int Skipped = 0;
    int Failed = 0;
    int Aborted = 0;
    int Pending = 0;
};
