#include "ftp/Ftpcli.h"

#include "ftp/FtpCodes.h"
#include "net/WSocket.h"
#include "util/IdleTimer.h"

// The bounds on the network waits: NetworkTimeout, which ends a request whose server has gone
// silent and closes a kept connection left idle, and TFtpClient's wait for the server's data
// connection. Both count on the tick clock.

void TCustomFtpCli::WatchNetwork(TFtpStep From, TFtpStep To)
{
    if (To == TFtpStep::Idle && KeepsConnection())
        NetworkWait->Start(NetworkTimeout);
    else if (To == TFtpStep::Idle)
        NetworkWait->Stop();
    else if (From == TFtpStep::Idle)
        NetworkWait->Start(NetworkTimeout);
    else
        NetworkWait->Touch();
}

void TCustomFtpCli::NetworkProgress()
{
    NetworkWait->Touch();
}

void TCustomFtpCli::NetworkWaitExpired()
{
    if (FStep == TFtpStep::Idle) {
        // A kept connection nobody has used for that long.
        if (Control.IsOpen())
            CloseConnection();
        return;
    }
    if (AwaitingFirstReplyOfReuse())
        return ReopenConnection();
    if (FStep == TFtpStep::WaitingForQuitReply) {
        // QUIT asked for the close anyway: a missing answer changes nothing of the result.
        TriggerDisplay("! No reply to QUIT within " + std::to_string(NetworkTimeout) + " s; closing");
        Control.Close();
        return;
    }
    TimeOut();
}

void TCustomFtpCli::TimeOut()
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

void TCustomFtpCli::DropControl()
{
    DroppingControl = true;
    if (FStep == TFtpStep::WaitingForLookup)
        Control.CancelLookup();
    Control.Close();
    DroppingControl = false;
}

// --- TFtpClient's wait for the server's data connection ---

void TCustomFtpCli::StartDataWait()
{
    DataWait->Start(DataConnectionWait());
}

void TCustomFtpCli::ExtendDataWait()
{
    if (DataWait->Active())
        DataWait->Touch();
}

void TCustomFtpCli::StopDataWait()
{
    DataWait->Stop();
}

void TCustomFtpCli::DataWaitExpired()
{
    if (!InTransfer())
        return;
    Request.LastResponse = std::to_string(FtpCode::CantOpenData) +
                           " Data connection could not be opened: the server did not connect within " +
                           std::to_string(DataConnectionWait()) + " seconds";
    Request.StatusCode = FtpCode::CantOpenData;
    TriggerDisplay("! " + Request.LastResponse);
    FailTransfer(nullptr);
}
