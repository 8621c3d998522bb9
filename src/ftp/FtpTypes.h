#pragma once

#include <cstdint>

// The enumerations of the FTP client's interface: its states, the request kinds its completions
// report, the steps of high-level operations, its use of TLS and the share modes of the local file.

enum TFtpState : uint8_t
{
    ftpNotConnected = 0,
    ftpReady = 1,
    ftpInternalReady = 2,
    ftpDnsLookup = 3,
    ftpConnected = 4,
    ftpAbort = 5,
    ftpInternalAbort = 6,
    ftpWaitingBanner = 7,
    ftpWaitingResponse = 8,
};

// The kind of request a completion reports. ftpFileSizeAsync and ftpRqAbort only hold their places
// in the numbering: no operation reports them.
enum TFtpRequest : uint8_t
{
    ftpNone = 0,
    ftpOpenAsync,
    ftpUserAsync,
    ftpPassAsync,
    ftpCwdAsync,
    ftpConnectAsync, // 5
    ftpReceiveAsync,
    ftpDirAsync,
    ftpLsAsync,
    ftpPortAsync,
    ftpGetAsync, // 10
    ftpDirectoryAsync,
    ftpListAsync,
    ftpSystemAsync,
    ftpSystAsync,
    ftpQuitAsync, // 15
    ftpSizeAsync,
    ftpPutAsync,
    ftpAppendAsync,
    ftpFileSizeAsync,
    ftpRqAbort, // 20
    ftpMkdAsync,
    ftpRmdAsync,
    ftpRenameAsync,
    ftpDeleAsync,
    ftpRenAsync, // 25
    ftpRenToAsync,
    ftpRenFromAsync,
    ftpDeleteAsync,
    ftpMkdirAsync,
    ftpRmdirAsync, // 30
    ftpPwdAsync,
    ftpQuoteAsync,
    ftpCDupAsync,
    ftpDoQuoteAsync,
    ftpTransmitAsync, // 35
    ftpTypeSetAsync,
    ftpRestAsync,
    ftpRestGetAsync,
    ftpRestartGetAsync, // 39
    // Added at the end, so that the numbers above stay: a directory read into memory
    // (ReadDirectoryAsync) and one range of a file (GetRangeAsync).
    ftpReadDirectoryAsync,
    ftpGetRangeAsync,
};

// One step of a high-level operation.
enum TFtpFct : uint8_t
{
    ftpFctNone = 0,
    ftpFctOpen,
    ftpFctUser,
    ftpFctPass,
    ftpFctCwd,
    ftpFctSize, // 5
    ftpFctMkd,
    ftpFctRmd,
    ftpFctRenFrom,
    ftpFctRenTo,
    ftpFctGet, // 10
    ftpFctDir,
    ftpFctQuit,
    ftpFctSyst,
    ftpFctDele,
    ftpFctPwd, // 15
    ftpFctQuote,
    ftpFctPut,
    ftpFctTypeSet,
    ftpFctRest,
    ftpFctCDup, // 20
    ftpFctLs,
    ftpFctAppend,
    ftpFctPort, // 23
    // Added at the end, so that the numbers above stay: TLS on the control and data connections
    // (RFC 4217), and the machine-readable listing (RFC 3659).
    ftpFctAuth,
    ftpFctPbsz,
    ftpFctProt,
    ftpFctMlsd,
};

// A set of steps: bit n stands for the member of ordinal n.
using TFtpFctSet = uint32_t;

constexpr TFtpFctSet FtpFctBit(TFtpFct fct)
{
    return TFtpFctSet{1} << fct;
}

template <class... F>
constexpr TFtpFctSet FtpFctSet(F... fcts)
{
    return (TFtpFctSet{0} | ... | FtpFctBit(fcts));
}

// TLS (RFC 4217). None: plain FTP. Try: AUTH TLS after the greeting, and plain FTP only when the
// server refuses it. Require: TLS or a failed request. Implicit: TLS from the connection's first
// byte (ftps://, port 990).
enum TFtpSecurity : uint8_t
{
    ftpsNone,
    ftpsTry,
    ftpsRequire,
    ftpsImplicit,
};

// What other programs may do with the local file while a transfer holds it open. It is applied as
// an advisory lock: exclusive for Compat and Exclusive, shared for DenyWrite, none for DenyNone.
enum TFtpShareMode : uint8_t
{
    ftpShareCompat = 0,
    ftpShareExclusive = 1,
    ftpShareDenyWrite = 2,
    ftpShareDenyRead = 3,
    ftpShareDenyNone = 4,
};
