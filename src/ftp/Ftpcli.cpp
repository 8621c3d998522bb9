#include "ftp/Ftpcli.h"

#include "ftp/FtpCodes.h"
#include "net/WSocket.h"
#include "util/IdleTimer.h"
#include "util/Posting.h"
#include "util/Streams.h"

// The component itself: construction, properties, sending commands, and the control connection's
// life (opening it, the greeting, lines too long, its close). The step machine, the commands, the
// high-level operations and the transfers live beside this file.

namespace {

std::string SocketFailureResponse(uint16_t Error)
{
    return std::to_string(FtpCode::Unreadable) + " " + WSocketErrorDesc(Error) + " (Winsock error #" +
           std::to_string(Error) + ")";
}

} // namespace

TCustomFtpCli::TCustomFtpCli()
    : DataSocket(std::make_unique<TWSocket>())
    , DataBuffer(std::make_unique_for_overwrite<char[]>(DataReadSize))
    , Posts(std::make_unique<TPostQueue>())
    , NetworkWait(std::make_unique<TIdleTimer>([this] { NetworkWaitExpired(); }))
    , DataWait(std::make_unique<TIdleTimer>([this] { DataWaitExpired(); }))
{
    Control.OnLookupDone = [this](uint16_t e) { ControlLookupDone(e); };
    Control.OnConnected = [this](uint16_t e) { ControlConnected(e); };
    Control.OnLine = [this](const std::string &line, uint16_t e) { return ControlLine(line, e); };
    Control.OnLineTooLong = [this] { ControlLineTooLong(); };
    Control.OnClosed = [this](uint16_t e, bool wasOpen) { ControlClosed(e, wasOpen); };
}

TCustomFtpCli::~TCustomFtpCli()
{
    // The sockets may still report while they are torn down; nothing of this object may run then.
    Control.OnLookupDone = nullptr;
    Control.OnConnected = nullptr;
    Control.OnLine = nullptr;
    Control.OnLineTooLong = nullptr;
    Control.OnClosed = nullptr;
    DataSocket->OnSessionConnected = nullptr;
    DataSocket->OnDataAvailable = nullptr;
    DataSocket->OnSessionClosed = nullptr;
    DataSocket->OnDataSent = nullptr;
    DataSocket->OnSessionAvailable = nullptr;
}

TFtpShareMode TCustomFtpCli::ShareMode() const
{
    switch (FShareMode) {
    case fmShareCompat:
        return ftpShareCompat;
    case fmShareDenyWrite:
        return ftpShareDenyWrite;
    case fmShareDenyRead:
        return ftpShareDenyRead;
    case fmShareDenyNone:
        return ftpShareDenyNone;
    }
    return ftpShareExclusive;
}

void TCustomFtpCli::SetShareMode(TFtpShareMode value)
{
    switch (value) {
    case ftpShareCompat:
        FShareMode = fmShareCompat;
        return;
    case ftpShareExclusive:
        FShareMode = fmShareExclusive;
        return;
    case ftpShareDenyWrite:
        FShareMode = fmShareDenyWrite;
        return;
    case ftpShareDenyRead:
        FShareMode = fmShareDenyRead;
        return;
    case ftpShareDenyNone:
        FShareMode = fmShareDenyNone;
        return;
    }
    FShareMode = fmShareExclusive;
}

bool TCustomFtpCli::Connected() const
{
    return Control.NotClosed();
}

void TCustomFtpCli::CheckCommandText(const std::string &Cmd) const
{
    // A line break would let an argument smuggle a second command onto the control connection.
    if (Cmd.find_first_of("\r\n") != std::string::npos)
        throw FtpException("FTP command contains a line break");
}

void TCustomFtpCli::SendCommand(const std::string &Cmd)
{
    CheckCommandText(Cmd);
    std::string text = Cmd;
    if (OnCommand)
        OnCommand(this, text);
    CheckCommandText(text);
    TriggerDisplay("> " + FtpCommandForDisplay(text));
    Control.Send(text);
}

void TCustomFtpCli::TriggerDisplay(const std::string &Msg)
{
    if (OnDisplay) {
        std::string text = Msg;
        OnDisplay(this, text);
    }
}

void TCustomFtpCli::DisplayLastResponse()
{
    TriggerDisplay("< " + Request.LastResponse);
}

void TCustomFtpCli::StateChange(TFtpState NewState)
{
    if (FState == NewState)
        return;
    FState = NewState;
    if (OnStateChange)
        OnStateChange(this);
}

void TCustomFtpCli::CheckReady()
{
    if (FState != ftpReady && FState != ftpInternalReady)
        throw FtpException("FTP component not ready");
}

void TCustomFtpCli::SetErrorMessage()
{
    if (Request.ErrorMessage.empty())
        Request.ErrorMessage = Request.LastResponse;
}

// --- Opening and closing the control connection ---

void TCustomFtpCli::OpenAsync()
{
    CheckReady();
    if (Control.IsOpen())
        throw FtpException("FTP component already connected");
    if (!Request.IsSequence)
        BeginRequest(ftpOpenAsync, false);
    Request.StepResult = 0;
    const TFtpState before = FState;
    StateChange(ftpDnsLookup);
    SetStep(TFtpStep::WaitingForLookup);
    InOpenAsync = true;
    try {
        Control.Lookup(HostName);
    } catch (...) {
        InOpenAsync = false;
        SetStep(TFtpStep::Idle);
        StateChange(before);
        throw;
    }
    InOpenAsync = false;
}

void TCustomFtpCli::ControlLookupDone(uint16_t Error)
{
    // A lookup cancelled by DropControl: whoever dropped it ends the request.
    if (DroppingControl)
        return;
    if (Error == 0) {
        StateChange(ftpWaitingBanner);
        SetStep(TFtpStep::WaitingForConnect);
        try {
            Control.Connect(Port);
            return;
        } catch (const ESocketException &e) {
            if (InOpenAsync) {
                SetStep(TFtpStep::Idle);
                StateChange(ftpReady);
                throw;
            }
            // Found only after an asynchronous lookup: nobody is left to catch it, so the request
            // ends like a failed connect.
            Error = static_cast<uint16_t>(e.ErrorCode != 0 ? e.ErrorCode : WSAEINVAL);
        }
    }
    Request.LastResponse = SocketFailureResponse(Error);
    Request.StatusCode = FtpCode::Unreadable;
    SetErrorMessage();
    EndRequest(Error);
    if (FState == ftpWaitingBanner)
        StateChange(ftpReady);
}

void TCustomFtpCli::ControlConnected(uint16_t Error)
{
    if (Error == 0) {
        if (FStep == TFtpStep::WaitingForConnect)
            SetStep(TFtpStep::WaitingForGreeting);
        return;
    }
    // A failed connect leaves ErrorMessage as it was.
    Request.LastResponse = SocketFailureResponse(Error);
    Request.StatusCode = FtpCode::Unreadable;
    EndRequest(Error);
    Control.Close();
    StateChange(ftpReady);
}

bool TCustomFtpCli::GreetingLine(uint16_t Error)
{
    DisplayLastResponse();
    if (!ReadReplyCode())
        return true;
    if (Request.StatusCode != FtpCode::ServiceReady) {
        SetErrorMessage();
        Request.StepResult = Request.StatusCode != 0 ? Request.StatusCode : FtpCode::Unreadable;
        Control.Close();
        return false;
    }
    StateChange(ftpConnected);
    if (OnSessionConnected)
        OnSessionConnected(this, Error);
    TriggerRequestDone(0);
    return true;
}

void TCustomFtpCli::ControlLineTooLong()
{
    Request.LastResponse = std::to_string(FtpCode::Unreadable) + " Reply line longer than " +
                           std::to_string(TReplyCutter::BufferSize - 3) + " characters";
    Request.StatusCode = FtpCode::Unreadable;
    SetErrorMessage();
    TriggerDisplay("! " + Request.LastResponse);
    Request.StepResult = FtpCode::Unreadable;
    Control.Close();
}

void TCustomFtpCli::ControlClosed(uint16_t Error, bool WasOpen)
{
    if (WasOpen) {
        if (FState != ftpAbort)
            StateChange(ftpNotConnected);
        if (OnSessionClosed)
            OnSessionClosed(this, Error);
    }
    if (DroppingControl)
        return;
    if (FState == ftpAbort)
        return TriggerRequestDone(Request.StepResult);
    if (AwaitingFirstReplyOfReuse())
        return ReopenConnection();
    // With no request running there is nothing to wait for: the component is ready again.
    const bool running = FStep != TFtpStep::Idle;
    StateChange(running ? ftpInternalReady : ftpReady);
    if (running && Request.StepResult == 0 && FStep != TFtpStep::WaitingForQuitReply) {
        // The server went away before the running command or transfer was answered: that is a
        // failure, never a success.
        Request.StepResult = FtpCode::ServiceClosing;
        Request.StatusCode = FtpCode::ServiceClosing;
        if (Request.ErrorMessage.empty())
            Request.ErrorMessage =
                std::to_string(FtpCode::ServiceClosing) + " Control connection closed by the server";
    }
    TriggerRequestDone(Request.StepResult);
}
