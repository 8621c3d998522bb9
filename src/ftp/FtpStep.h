#pragma once

#include <cstdint>
#include <string>

// What the FTP client waits on at the moment: one member for each step a request can be in, named
// for the event that ends it. The public TFtpState stays what the application sees; the step is
// the client's own machine and is reported through OnStepChange.
enum class TFtpStep : uint8_t
{
    // No step runs: no request has been started, or the last one has completed.
    Idle,
    WaitingForLookup,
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

std::string FtpStepName(TFtpStep step);
