#include "ftp/FtpSessionCli.h"

#include "ftp/FtpCodes.h"

// The kept connection: a logged-in control connection that outlives its operation, so that the
// next operation on the same server skips the login (about 15 ms of server time per file on a
// common server, more than a small file's transfer); taking it, finding it dead, closing it.

bool TFtpSessionCli::KeepsConnection() const
{
    return KeepConnection && Control.IsOpen() && Control.Session.LoggedIn && !Control.ReplyOwed();
}

bool TFtpSessionCli::TakeKeptConnection()
{
    if (!Control.IsOpen())
        return false;
    if (!Control.ReplyOwed() &&
        Control.Session.Serves(HostName, Port, UserName, PassWord, Passive, HostDirName))
        return true;
    CloseConnection();
    return false;
}

bool TFtpSessionCli::AwaitingFirstReplyOfReuse() const
{
    return Request.Reused && !Request.ReplySeen && RequestRunning();
}

void TFtpSessionCli::ReopenConnection()
{
    TriggerDisplay("! The kept connection to " + HostName + " is gone; logging in again");
    DropTransfer();
    DropControl();
    // Nothing of the dead attempt shows: the operation starts afresh, and only once.
    const TFtpFctSet planned = Request.PlannedSteps;
    BeginRequest(Request.Kind, true);
    Request.PlannedSteps = planned;
    Request.PendingSteps = planned;
    SetStep(TFtpStep::InternalReady);
    ContinueSequence();
}

void TFtpSessionCli::CloseConnection()
{
    // Between the steps of an operation the state reads as ready, yet the operation still runs.
    if (Step() != TFtpStep::Idle)
        throw FtpException("FTP component not ready");
    CheckReady();
    if (!Control.NotClosed())
        return;
    if (Control.IsOpen())
        SendCommand("QUIT");
    Control.Close();
}
