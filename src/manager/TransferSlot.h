#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "manager/ManagerView.h"
#include "manager/Progress.h"
#include "util/Clock.h"

class THttpCli;
class TFtpClient;
class TDocumentFile;
class TIdleTimer;

// One entry in transfer and everything its turn needs: the clients that fetch it, its local file,
// its figures, its attempts. A batch runs as many slots as Simultaneous Transfers allows; a slot
// holds one entry at a time, from its start until it is marked, so every rule of a single
// transfer (one outcome per entry, retries, resume, the passive fallback) holds per slot. The
// slot only holds state; the manager's operations work on it.
struct TTransferSlot
{
    TTransferSlot();
    ~TTransferSlot();
    TTransferSlot(const TTransferSlot &) = delete;
    TTransferSlot &operator=(const TTransferSlot &) = delete;

    // Clears what belongs to one entry's turn, before the next entry starts in the slot.
    void BeginTurn(int index);

    // The slot's place among the manager's slots, from 0: how the whole batch's figures tell the
    // entries under way apart.
    int Number = 0;
    std::unique_ptr<THttpCli> icsHTTP;
    std::unique_ptr<TFtpClient> icsFtpClient;

    // The entry in the slot, or the one it held last; -1 once that entry was deleted.
    int Index = -1;
    // From the entry's start until it is marked or dropped, the local-file prompt and retry waits
    // included.
    bool EntryActive = false;
    // A request was started and its completion has not yet run.
    bool RequestActive = false;
    // The user aborted this entry (Abort Transfer on it, or Abort All).
    bool UserAborted = false;
    std::string DestinationFile;
    TDateTime StartTime = 0;

    // The figures of the entry, as its events report them. EntryOffset: where the transfer began
    // in the file; -1 until the entry's data starts.
    int64_t EntrySize = -1;
    int64_t EntryBytes = 0;
    int64_t EntryOffset = -1;
    TRateMeter EntryRate;

    // The running HTTP request: its local file, whether this request created the file, whether
    // creating it failed (and why), whether its entry has been marked already.
    std::unique_ptr<TDocumentFile> HttpFile;
    bool HttpFileCreated = false;
    bool HttpFileFailed = false;
    std::string HttpFileError;
    bool HttpEntryMarked = false;
    // The byte the request asked its document from (a resume), and where the document's bytes go
    // in the local file.
    std::optional<int64_t> HttpRangeAsked;
    int64_t HttpOffset = 0;
    // The document ended short of its length: the failure the request's end judges.
    std::string HttpIncomplete;
    // The answer cannot continue the local file (its size changed): the request is abandoned and
    // the document fetched whole.
    bool HttpRestartWhole = false;
    // The running request's document, kept as a resume record only when its entry ends
    // unfinished or the list is saved meanwhile.
    bool HttpDocOpen = false;
    int64_t HttpDocTotal = -1;
    unsigned HttpRequestSerial = 0;

    // The entry's turn across its attempts: the retries made, the user's Resume, whether an
    // attempt has written to the local file (so that the next one continues it), the wait.
    int RetryCount = 0;
    bool ResumeChosen = false;
    bool TurnWroteFile = false;
    bool RetryWaiting = false;
    std::unique_ptr<TIdleTimer> RetryTimer;
    // The FTP entry: what was decided about its local file (fxReplace when none existed).
    TFileExistsAnswer FtpFileChoice = fxReplace;
    // Credentials asked for this entry: a server that refuses every answer would otherwise keep
    // the batch in the prompt for ever.
    int AuthorizationPromptCount = 0;
    // A 401 waits for the prompt that is open for another entry; the request's error word.
    bool AwaitingPrompt = false;
    uint16_t AwaitedError = 0;
};
