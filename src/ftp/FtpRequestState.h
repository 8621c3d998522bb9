#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ftp/FtpListing.h"
#include "ftp/FtpReply.h"
#include "ftp/FtpTypes.h"
#include "util/Streams.h"

// Everything one request of the FTP client learns and counts, from its start to its completion.
// A new request starts from an empty one, so that nothing is ever read from an earlier request.
struct TFtpRequestState
{
    // The kind the completion reports: the operation's own inside a high-level operation, except
    // that an upload step renames it once the upload starts.
    TFtpRequest Kind = ftpNone;
    // A high-level operation: each step's completion goes back to the operation, not to the
    // application.
    bool IsSequence = false;
    TFtpFctSet PendingSteps = 0;
    // Every step the operation was asked to run, for a start afresh on a new connection.
    TFtpFctSet PlannedSteps = 0;
    // The operation runs on a connection kept from an earlier one; until the server's first reply
    // (ReplySeen) that connection may turn out dead.
    bool Reused = false;
    bool ReplySeen = false;
    TFtpFct LastStep = ftpFctNone;
    // 0 when the last step succeeded, else its failing code.
    int32_t StepResult = 0;
    // The first failure of the operation (or a failing QUIT), reported by its completion.
    int32_t SequenceResult = 0;
    // The reply before QUIT, shown once the operation has ended; KeptStatusCode -1: none kept.
    std::string KeptResponse;
    int32_t KeptStatusCode = -1;
    // Accepted codes of the running command, ended by 0; empty accepts every code below 500.
    TAcceptedCodes AcceptedCodes{};

    // Code and text of the last reply line judged or received.
    int32_t StatusCode = 0;
    std::string LastResponse;
    // The first failure of this request.
    std::string ErrorMessage;
    // The size SIZE gave; 0 unless this request asked for it.
    int64_t RemoteFileSize = 0;
    std::string ReplyDirectory;
    // Where a resumed download continues; every transfer end sets it back to 0.
    int64_t RestartOffset = 0;
    // Bytes moved over the data connection, not counting RestartOffset.
    int64_t TransferredBytes = 0;
    // A failure on this side of a transfer (abort asked in OnProgress, a local file that cannot be
    // opened, written or read): the transfer fails with it whatever the server answers.
    int32_t LocalTransferError = 0;
    // The error word of the data connection's close; the result of an accepted transfer.
    uint16_t DataCloseError = 0;
    // The port a passive-mode reply named for the next transfer; 0: the server connects to us.
    uint16_t PassivePort = 0;
    // The server does not know EPSV: the passive step asks with PASV.
    bool EpsvRefused = false;
    // The request failed because the active data connection was refused (PORT or EPRT answered
    // 5xx) or never came (425, or the wait for it ran out): passive mode may still succeed.
    bool ActiveModeFailed = false;
    // The server refused the login because it has too many connections (a 421, or a 530 that says
    // so), not because of the user name or password.
    bool TooManyConnections = false;
    // The directory a ReadDirectoryAsync read.
    TFtpListing Listing;
};

// The running transfer: its direction and command, the local file, and how far its two ends have
// come. The server's final reply and the close of the data connection arrive in either order.
struct TFtpTransfer
{
    bool Upload = false;
    // RETR, LIST, NLST, STOR or APPE.
    std::string Verb;
    // This side connects to the server's passive port instead of waiting for the server.
    bool Passive = false;
    // The data connection has been established.
    bool DataOpened = false;
    std::unique_ptr<TFileStream> FileStream;
    bool DataClosed = false;
    // An upload has read the whole local file and shut its sending side.
    bool AllSent = false;
    // The data connection speaks TLS.
    bool Tls = false;
    // A listing read into Memory instead of a file.
    bool ToMemory = false;
    std::string Memory;
    // A range: the bytes wanted (0: to the end of the file); once they are in, the transfer is
    // broken off with ABOR.
    int64_t Limit = 0;
    // Bytes of a download that came before the server's go-ahead: the local file is opened, and a
    // file being replaced emptied, only once the server has accepted the transfer.
    std::string EarlyData;
    uint32_t StartTick = 0;
    uint32_t EndTick = 0;
};
