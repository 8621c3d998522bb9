#pragma once

#include <cstdint>
#include <string>

#include "ftp/FtpReply.h"
#include "ftp/FtpTypes.h"

// What the FTP client is doing at the moment: one member for each step a request can be in, named
// for the event that ends it, and the few moments between them. It is the client's one state
// variable: the public TFtpState is read from it, and every change of either goes through one
// transition, reported through OnStepChange (and OnStateChange when the public state changes).
enum class TFtpStep : uint8_t
{
    // No request runs: none has been started, or the last one has completed.
    Idle,
    // Between two steps of a high-level operation, or after the control connection closed while a
    // request ran: the next step, or the completion, follows at once.
    InternalReady,
    // The greeting (220) has been read; the completion or the next step follows at once.
    Connected,
    // The control connection has just closed; OnSessionClosed runs in this step.
    NotConnected,
    // AbortAsync is stopping a running request, whose completion the closes bring.
    Aborting,
    // AbortAsync while no request runs: the connections close and nothing is owed.
    AbortingIdle,
    WaitingForLookup,
    // The TCP connection (and, for implicit TLS, its handshake).
    WaitingForConnect,
    WaitingForGreeting,
    WaitingForUserReply,
    WaitingForPassReply,
    WaitingForCwdReply,
    WaitingForCdupReply,
    WaitingForPwdReply,
    WaitingForTypeReply,
    WaitingForSizeReply,
    WaitingForSystReply,
    WaitingForMkdReply,
    WaitingForRmdReply,
    WaitingForDeleReply,
    WaitingForRnfrReply,
    WaitingForRntoReply,
    WaitingForQuoteReply,
    WaitingForRestReply,
    WaitingForPortReply,
    // Passive mode: the server's port for the data connection, asked with EPSV, then with PASV
    // when the server does not know EPSV.
    WaitingForEpsvReply,
    WaitingForPasvReply,
    // QUIT sent: its reply, then the close of the control connection.
    WaitingForQuitReply,
    // Transfer command sent: the server's go-ahead (125 or 150) and its data connection.
    WaitingForDataConnection,
    // The server went ahead: data moves, its final reply is awaited.
    WaitingForTransferReply,
    // The final reply accepted the transfer: the data connection still has to close.
    WaitingForDataClose,
};

// What a reply line means in a step.
enum class TFtpReplyRole : uint8_t
{
    // Nobody asked: shown, and otherwise ignored.
    Ignored,
    Greeting,
    // A command's reply, judged against the step's accepted codes.
    Command,
    Passive,
    Quit,
    // The first reply to a transfer command: go ahead (125, 150) or refuse.
    GoAhead,
    // The last reply to a transfer.
    TransferEnd,
};

// What an accepted reply tells beyond its code, about the request or the connection.
enum class TFtpEffect : uint8_t
{
    None,
    // The size after the code goes to RemoteFileSize.
    Size,
    // The quoted directory after the code goes to ReplyDirectory.
    Directory,
    // The same, and the connection is in HostDirName now.
    Cwd,
    // The same, and nobody knows where the connection is now.
    Cdup,
    // A 230: the connection is logged in.
    Login,
    // The connection's TYPE is TransferType now.
    Type,
    // A raw command may have moved the connection anywhere, or changed its type.
    Unknown,
};

// One row of the step table.
struct TFtpStepRow
{
    TFtpStep Step;
    const char *Name;
    // What State() reads while the client is in this step.
    TFtpState State;
    // The operation step that sends this step's command; ftpFctNone for the steps no command ends.
    TFtpFct Fct;
    // The command's verb; null where the caller makes the whole command (PORT or EPRT, a raw
    // command, a transfer) or none is sent.
    const char *Verb;
    TFtpReplyRole Reply;
    // The codes that accept the command, ended by 0; none at all accepts every code below 500.
    TAcceptedCodes Accepted;
    TFtpEffect Effect;
};

const TFtpStepRow &FtpStepRow(TFtpStep step);
// The step that waits for the reply to the command of an operation step; Idle for the steps
// that are no single command (open, the transfers).
TFtpStep FtpReplyStepOf(TFtpFct fct);
std::string FtpStepName(TFtpStep step);
