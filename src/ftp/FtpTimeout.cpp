#include "ftp/FtpSessionCli.h"

#include "ftp/FtpCodes.h"
#include "net/WSocket.h"
#include "util/IdleTimer.h"

// The bounds on the network waits: NetworkTimeout, which ends a request whose server has gone
// silent and closes a kept connection left idle, and TFtpClient's wait for the server's data
// connection. Both count on the tick clock.

void TFtpSessionCli::NetworkProgress()
{
    NetworkWait->Touch();
}

void TFtpSessionCli::NetworkWaitExpired()
{
    if (Step() == TFtpStep::Idle) {
        // A kept connection nobody has used for that long.
        if (Control.IsOpen())
            CloseConnection();
        return;
    }
    if (AwaitingFirstReplyOfReuse())
        return ReopenConnection();
    if (Step() == TFtpStep::WaitingForQuitReply) {
        // QUIT asked for the close anyway: a missing answer changes nothing of the result.
        TriggerDisplay("! No reply to QUIT within " + std::to_string(NetworkTimeout) + " s; closing");
        Control.Close();
        return;
    }
    TimeOut();
}

void TFtpSessionCli::TimeOut()
{
    const std::string text = "Connection timed out (no data for " + std::to_string(NetworkTimeout) + " s)";
    if (InTransfer() && !Transfer.Passive && !Transfer.DataOpened)
        Request.ActiveModeFailed = true;
    Request.LastResponse = text;
    SetErrorMessage();
    TriggerDisplay("! " + text);
    DropTransfer();
    DropControl();
    EndRequest(WSAETIMEDOUT);
}

void TFtpSessionCli::DropControl()
{
    DroppingControl = true;
    if (Step() == TFtpStep::WaitingForLookup)
        Control.CancelLookup();
    Control.Close();
    DroppingControl = false;
}

// --- TFtpClient's wait for the server's data connection ---

void TFtpSessionCli::StartDataWait()
{
    DataWait->Start(DataConnectionWait());
}

void TFtpSessionCli::ExtendDataWait()
{
    if (DataWait->Active())
        DataWait->Touch();
}

void TFtpSessionCli::StopDataWait()
{
    DataWait->Stop();
}
