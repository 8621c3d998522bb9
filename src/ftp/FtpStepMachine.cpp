#include "ftp/FtpSessionCli.h"

#include "ftp/FtpCodes.h"
#include "util/IdleTimer.h"

// The step machine: where a reply line goes (the step table says), putting a step on the wire,
// and how the end of a step completes the request or starts the operation's next step.

void TFtpSessionCli::StepChanged(TFtpStep From, TFtpStep To)
{
    // A request's first step starts the network wait, every later one is progress, and Idle ends
    // it; a kept connection is closed once it has been idle that long.
    if (To == TFtpStep::Idle && KeepsConnection())
        NetworkWait->Start(NetworkTimeout);
    else if (To == TFtpStep::Idle)
        NetworkWait->Stop();
    else if (From == TFtpStep::Idle)
        NetworkWait->Start(NetworkTimeout);
    else
        NetworkWait->Touch();
}

bool TFtpSessionCli::ControlLine(const std::string &Line, uint16_t Error)
{
    Request.LastResponse = Line;
    if (OnResponse)
        OnResponse(Self());
    // A reply shows the server is alive: it gets the full time again to open the data connection
    // it announced.
    NetworkProgress();
    ExtendDataWait();
    const bool firstOfReuse = AwaitingFirstReplyOfReuse();
    Request.ReplySeen = true;
    if (firstOfReuse && ParseReplyNumber(Line).Value == FtpCode::ServiceClosing) {
        // The server ended the kept session (an idle time-out) before it heard this request.
        DisplayLastResponse();
        ReopenConnection();
        return false;
    }
    const TFtpReplyRole role = FtpStepRow(Step()).Reply;
    switch (role) {
    case TFtpReplyRole::Ignored:
        DisplayLastResponse();
        return true;
    case TFtpReplyRole::Greeting:
        return GreetingLine(Error);
    case TFtpReplyRole::Command:
        CommandReplyLine();
        return true;
    case TFtpReplyRole::Quit:
        QuitReplyLine();
        return true;
    case TFtpReplyRole::Passive:
    case TFtpReplyRole::GoAhead:
    case TFtpReplyRole::TransferEnd:
        TransferReplyLine(role);
        return true;
    }
    return true;
}

bool TFtpSessionCli::ReadReplyCode()
{
    // A code that cannot be read is a reply the client cannot understand: a refusal.
    return Control.TakeReply(Request.LastResponse, Request.StatusCode);
}

void TFtpSessionCli::SendStepCommand(TFtpStep Waiting, const std::string &Cmd)
{
    const TFtpStep before = Step();
    SetStep(Waiting);
    try {
        SendCommand(Cmd);
    } catch (...) {
        // OnCommand put a line break into the command: nothing was sent, nothing is waited for.
        SetStep(before);
        throw;
    }
}

bool TFtpSessionCli::RequestRunning() const
{
    return Step() != TFtpStep::Idle && Step() != TFtpStep::AbortingIdle;
}

bool TFtpSessionCli::InTransfer() const
{
    return Step() == TFtpStep::WaitingForDataConnection || Step() == TFtpStep::WaitingForTransferReply ||
           Step() == TFtpStep::WaitingForDataClose;
}

void TFtpSessionCli::TriggerRequestDone(int32_t Error)
{
    if (!RequestRunning())
        return;
    CompleteStep(Error);
}

void TFtpSessionCli::CompleteStep(int32_t Error)
{
    StopDataWait();
    if (Request.IsSequence) {
        // The operation goes straight on to its next step, or ends (ReportCompletion); an abort
        // decides the end state itself.
        if (State() != ftpAbort)
            SetStep(TFtpStep::InternalReady);
        ContinueSequence();
        return;
    }
    ReportCompletion(Error);
}

void TFtpSessionCli::EndRequest(int32_t Error)
{
    if (!RequestRunning())
        return;
    ReportCompletion(Error);
}

void TFtpSessionCli::ReportCompletion(int32_t Error)
{
    SetStep(TFtpStep::Idle);
    StopDataWait();
    CloseDataSocket();
    if (Request.IsSequence && Request.KeptStatusCode >= 0) {
        Request.LastResponse = Request.KeptResponse;
        Request.StatusCode = Request.KeptStatusCode;
    }
    Request.IsSequence = false;
    // The error word is 16 bits wide: a result it cannot carry must still read as a failure. The
    // kind is taken now: a request started before the completion is delivered must not rename it.
    PostCompletion(Request.Kind, Error == 0                     ? 0
                                 : Error > 0 && Error <= 0xFFFF ? static_cast<uint16_t>(Error)
                                                                : static_cast<uint16_t>(FtpCode::Unreadable));
}
