#include "ftp/Ftpcli.h"

#include "ftp/FtpCodes.h"

// The kept connection: a logged-in control connection that outlives its operation, so that the
// next operation on the same server skips the login (about 15 ms of server time per file on a
// common server, more than a small file's transfer); taking it, finding it dead, closing it.

bool TCustomFtpCli::KeepsConnection() const
{
    return KeepConnection && Control.IsOpen() && Control.Session.LoggedIn && !Control.ReplyOwed();
}

bool TCustomFtpCli::TakeKeptConnection()
{
    if (!Control.IsOpen())
        return false;
    if (!Control.ReplyOwed() &&
        Control.Session.Serves(HostName, Port, UserName, PassWord, Passive, HostDirName))
        return true;
    CloseConnection();
    return false;
}

bool TCustomFtpCli::AwaitingFirstReplyOfReuse() const
{
    return Request.Reused && !Request.ReplySeen && FStep != TFtpStep::Idle;
}

void TCustomFtpCli::ReopenConnection()
{
    TriggerDisplay("! The kept connection to " + HostName + " is gone; logging in again");
    DropTransfer();
    DropControl();
    // Nothing of the dead attempt shows: the operation starts afresh, and only once.
    const TFtpFctSet planned = Request.PlannedSteps;
    BeginRequest(Request.Kind, true);
    Request.PlannedSteps = planned;
    Request.PendingSteps = planned;
    StateChange(ftpInternalReady);
    DoHighLevelAsync(false);
}

void TCustomFtpCli::NoteSession()
{
    TFtpSession &session = Control.Session;
    switch (FStep) {
    case TFtpStep::WaitingForUserReply:
        if (Request.StatusCode != FtpCode::LoggedIn)
            return;
        [[fallthrough]];
    case TFtpStep::WaitingForPassReply:
        session.LogIn(HostName, Port, UserName, PassWord, Passive);
        return;
    case TFtpStep::WaitingForCwdReply:
        session.Directory = HostDirName;
        return;
    case TFtpStep::WaitingForCdupReply:
        session.Directory.reset();
        return;
    case TFtpStep::WaitingForTypeReply:
        session.Type = TransferType;
        return;
    case TFtpStep::WaitingForQuoteReply:
        // A raw command may have moved the connection anywhere.
        session.Directory.reset();
        session.Type = 0;
        return;
    case TFtpStep::Idle:
    case TFtpStep::WaitingForLookup:
    case TFtpStep::WaitingForConnect:
    case TFtpStep::WaitingForGreeting:
    case TFtpStep::WaitingForPwdReply:
    case TFtpStep::WaitingForSizeReply:
    case TFtpStep::WaitingForSystReply:
    case TFtpStep::WaitingForMkdReply:
    case TFtpStep::WaitingForRmdReply:
    case TFtpStep::WaitingForDeleReply:
    case TFtpStep::WaitingForRnfrReply:
    case TFtpStep::WaitingForRntoReply:
    case TFtpStep::WaitingForRestReply:
    case TFtpStep::WaitingForPortReply:
    case TFtpStep::WaitingForEpsvReply:
    case TFtpStep::WaitingForPasvReply:
    case TFtpStep::WaitingForQuitReply:
    case TFtpStep::WaitingForDataConnection:
    case TFtpStep::WaitingForTransferReply:
    case TFtpStep::WaitingForDataClose:
        return;
    }
}

void TCustomFtpCli::CloseConnection()
{
    // Between the steps of an operation the state reads as ready, yet the operation still runs.
    if (FStep != TFtpStep::Idle)
        throw FtpException("FTP component not ready");
    CheckReady();
    if (!Control.NotClosed())
        return;
    if (Control.IsOpen())
        SendCommand("QUIT");
    Control.Close();
}
