#pragma once

#include <cstdint>

// The reply codes the client acts on (RFC 959), and the codes it reports for failures it finds
// itself, each named once.
namespace FtpCode {

// Preliminary replies to a transfer command: the server goes ahead.
constexpr int32_t DataAlreadyOpen = 125;
constexpr int32_t OpeningData = 150;

constexpr int32_t CommandOk = 200;
constexpr int32_t FileStatus = 213;
constexpr int32_t SystemType = 215;
constexpr int32_t ServiceReady = 220;
constexpr int32_t ClosingControl = 221;
constexpr int32_t TransferComplete = 226;
constexpr int32_t PassiveMode = 227;
constexpr int32_t ExtendedPassiveMode = 229;
constexpr int32_t LoggedIn = 230;
// AUTH TLS accepted (RFC 4217): the TLS handshake follows.
constexpr int32_t AuthAccepted = 234;
constexpr int32_t FileActionOk = 250;
constexpr int32_t PathCreated = 257;
constexpr int32_t NeedPassword = 331;
constexpr int32_t PendingFurtherInfo = 350;

// The server went away: the control connection closed before the running step was answered.
constexpr int32_t ServiceClosing = 421;
// The data connection could not be opened: the server never connected, or this side could not
// connect to the port the server named.
constexpr int32_t CantOpenData = 425;
// A transfer broken off: aborted, cancelled, or a local file that could not be read.
constexpr int32_t TransferAborted = 426;
// A reply that cannot be read, a line too long for the buffer, a passive reply naming no usable
// port, an error word that cannot carry the result.
constexpr int32_t Unreadable = 500;
// Refusals that mean the server does not know a command or its argument (RFC 959, with 501): a
// newer command may be replaced by an older one.
constexpr int32_t CommandUnknown = 500;
constexpr int32_t NotImplemented = 502;
constexpr int32_t ParameterNotImplemented = 504;
// A step whose own argument check raised inside a running operation.
constexpr int32_t BadArgument = 501;
// The local file of a download could not be opened or written.
constexpr int32_t LocalFileError = 550;

// The login was refused.
constexpr int32_t NotLoggedIn = 530;

// Codes from here on refuse; an empty list of accepted codes accepts everything below.
constexpr int32_t FirstRefusal = 500;

} // namespace FtpCode
