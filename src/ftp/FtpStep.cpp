#include "ftp/FtpStep.h"

#include <array>
#include <cstddef>

#include "ftp/FtpCodes.h"

// The step table: each step's name, the public state it shows, the command that leads to it and
// the replies that accept that command, what a reply means there and what an accepted one changes.
//
//   Idle -> WaitingForLookup -> WaitingForConnect -> WaitingForGreeting -> Connected
//   Waiting<Command>Reply                 one reply, judged against the command's accepted codes
//   WaitingForQuitReply                   QUIT's reply, then the close of the control connection
//   WaitingForDataConnection -> WaitingForTransferReply -> WaitingForDataClose
//
// A single command goes from Idle to its step and back to Idle. A high-level operation goes
// through InternalReady from each finished step to the next one it runs, and to Idle once it has
// ended. A failure, the server closing the control connection (NotConnected) and an abort
// (Aborting) end the running step.

namespace {

using namespace FtpCode;
using R = TFtpReplyRole;
using E = TFtpEffect;
using S = TFtpStep;

constexpr TAcceptedCodes None{};
constexpr TAcceptedCodes Codes(int32_t a, int32_t b = 0)
{
    return TAcceptedCodes{a, b};
}

constexpr TFtpStepRow Rows[] = {
    {S::Idle, "Idle", ftpReady, ftpFctNone, nullptr, R::Ignored, None, E::None},
    {S::InternalReady, "InternalReady", ftpInternalReady, ftpFctNone, nullptr, R::Ignored, None, E::None},
    {S::Connected, "Connected", ftpConnected, ftpFctNone, nullptr, R::Ignored, None, E::None},
    {S::NotConnected, "NotConnected", ftpNotConnected, ftpFctNone, nullptr, R::Ignored, None, E::None},
    {S::Aborting, "Aborting", ftpAbort, ftpFctNone, nullptr, R::Ignored, None, E::None},
    {S::AbortingIdle, "AbortingIdle", ftpAbort, ftpFctNone, nullptr, R::Ignored, None, E::None},
    {S::WaitingForLookup, "WaitingForLookup", ftpDnsLookup, ftpFctNone, nullptr, R::Ignored, None, E::None},
    {S::WaitingForConnect, "WaitingForConnect", ftpWaitingBanner, ftpFctNone, nullptr, R::Ignored, None,
     E::None},
    {S::WaitingForGreeting, "WaitingForGreeting", ftpWaitingBanner, ftpFctNone, nullptr, R::Greeting,
     Codes(ServiceReady), E::None},
    {S::WaitingForUserReply, "WaitingForUserReply", ftpWaitingResponse, ftpFctUser, "USER", R::Command,
     Codes(NeedPassword, LoggedIn), E::Login},
    {S::WaitingForPassReply, "WaitingForPassReply", ftpWaitingResponse, ftpFctPass, "PASS", R::Command,
     Codes(LoggedIn), E::Login},
    {S::WaitingForCwdReply, "WaitingForCwdReply", ftpWaitingResponse, ftpFctCwd, "CWD", R::Command,
     Codes(FileActionOk, PathCreated), E::Cwd},
    {S::WaitingForCdupReply, "WaitingForCdupReply", ftpWaitingResponse, ftpFctCDup, "CDUP", R::Command,
     Codes(FileActionOk), E::Cdup},
    {S::WaitingForPwdReply, "WaitingForPwdReply", ftpWaitingResponse, ftpFctPwd, "PWD", R::Command,
     Codes(FileActionOk, PathCreated), E::Directory},
    {S::WaitingForTypeReply, "WaitingForTypeReply", ftpWaitingResponse, ftpFctTypeSet, "TYPE", R::Command,
     Codes(CommandOk), E::Type},
    {S::WaitingForSizeReply, "WaitingForSizeReply", ftpWaitingResponse, ftpFctSize, "SIZE", R::Command,
     Codes(FileStatus), E::Size},
    {S::WaitingForSystReply, "WaitingForSystReply", ftpWaitingResponse, ftpFctSyst, "SYST", R::Command,
     Codes(SystemType), E::None},
    {S::WaitingForMkdReply, "WaitingForMkdReply", ftpWaitingResponse, ftpFctMkd, "MKD", R::Command,
     Codes(PathCreated), E::Directory},
    {S::WaitingForRmdReply, "WaitingForRmdReply", ftpWaitingResponse, ftpFctRmd, "RMD", R::Command,
     Codes(FileActionOk, PathCreated), E::None},
    {S::WaitingForDeleReply, "WaitingForDeleReply", ftpWaitingResponse, ftpFctDele, "DELE", R::Command,
     Codes(FileActionOk, PathCreated), E::None},
    {S::WaitingForRnfrReply, "WaitingForRnfrReply", ftpWaitingResponse, ftpFctRenFrom, "RNFR", R::Command,
     Codes(PendingFurtherInfo), E::None},
    {S::WaitingForRntoReply, "WaitingForRntoReply", ftpWaitingResponse, ftpFctRenTo, "RNTO", R::Command,
     Codes(FileActionOk, PathCreated), E::None},
    {S::WaitingForQuoteReply, "WaitingForQuoteReply", ftpWaitingResponse, ftpFctQuote, nullptr, R::Command,
     None, E::Unknown},
    {S::WaitingForRestReply, "WaitingForRestReply", ftpWaitingResponse, ftpFctRest, "REST", R::Command, None,
     E::None},
    {S::WaitingForPortReply, "WaitingForPortReply", ftpWaitingResponse, ftpFctPort, nullptr, R::Command,
     Codes(CommandOk, PassiveMode), E::None},
    {S::WaitingForEpsvReply, "WaitingForEpsvReply", ftpWaitingResponse, ftpFctPort, "EPSV", R::Passive,
     Codes(ExtendedPassiveMode), E::None},
    {S::WaitingForPasvReply, "WaitingForPasvReply", ftpWaitingResponse, ftpFctPort, "PASV", R::Passive,
     Codes(PassiveMode), E::None},
    {S::WaitingForQuitReply, "WaitingForQuitReply", ftpWaitingResponse, ftpFctQuit, "QUIT", R::Quit,
     Codes(ClosingControl), E::None},
    {S::WaitingForDataConnection, "WaitingForDataConnection", ftpWaitingResponse, ftpFctNone, nullptr,
     R::GoAhead, Codes(DataAlreadyOpen, OpeningData), E::None},
    {S::WaitingForTransferReply, "WaitingForTransferReply", ftpWaitingResponse, ftpFctNone, nullptr,
     R::TransferEnd, Codes(TransferComplete, FileActionOk), E::None},
    {S::WaitingForDataClose, "WaitingForDataClose", ftpWaitingResponse, ftpFctNone, nullptr, R::TransferEnd,
     Codes(TransferComplete, FileActionOk), E::None},
};

constexpr bool RowsInStepOrder()
{
    for (std::size_t i = 0; i < std::size(Rows); ++i) {
        if (static_cast<std::size_t>(Rows[i].Step) != i)
            return false;
    }
    return true;
}
static_assert(RowsInStepOrder(), "one row per step, in the order of TFtpStep");
static_assert(std::size(Rows) == static_cast<std::size_t>(TFtpStep::WaitingForDataClose) + 1,
              "a row for every step");

} // namespace

const TFtpStepRow &FtpStepRow(TFtpStep step)
{
    return Rows[static_cast<std::size_t>(step)];
}

TFtpStep FtpReplyStepOf(TFtpFct fct)
{
    if (fct == ftpFctNone)
        return TFtpStep::Idle;
    for (const TFtpStepRow &row : Rows) {
        if (row.Fct == fct)
            return row.Step;
    }
    return TFtpStep::Idle;
}

std::string FtpStepName(TFtpStep step)
{
    return FtpStepRow(step).Name;
}
