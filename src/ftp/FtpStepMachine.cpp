#include "ftp/Ftpcli.h"

#include "ftp/FtpCodes.h"
#include "util/Posting.h"

// The step machine: which step waits for what, the one place the step changes, where a reply
// line goes, and how the end of a step completes the request or starts the operation's next step.
//
//   Idle -> WaitingForLookup -> WaitingForConnect -> WaitingForGreeting
//   Waiting<Command>Reply                 one reply, judged against the command's accepted codes
//   WaitingForQuitReply                   QUIT's reply, then the close of the control connection
//   WaitingForDataConnection -> WaitingForTransferReply -> WaitingForDataClose
//
// A single command goes from Idle to its step and back to Idle. A high-level operation goes from
// each finished step straight to the next one it runs, and to Idle once it has ended. A failure,
// the server closing the control connection and an abort end the running step.

void TCustomFtpCli::SetStep(TFtpStep Next)
{
    if (FStep == Next)
        return;
    const TFtpStep from = FStep;
    FStep = Next;
    WatchNetwork(from, Next);
    if (OnStepChange)
        OnStepChange(this, from, Next);
}

void TCustomFtpCli::BeginRequest(TFtpRequest Kind, bool Sequence)
{
    // A REST sent as a command of its own stands for the next transfer on the connection, as it
    // does for the server; a high-level operation decides its restart point itself.
    const int64_t restart = Request.RestartOffset;
    Request = TFtpRequestState{};
    Request.Kind = Kind;
    Request.IsSequence = Sequence;
    if (!Sequence)
        Request.RestartOffset = restart;
}

bool TCustomFtpCli::ControlLine(const std::string &Line, uint16_t Error)
{
    Request.LastResponse = Line;
    if (OnResponse)
        OnResponse(this);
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
    switch (FStep) {
    case TFtpStep::WaitingForGreeting:
        return GreetingLine(Error);
    case TFtpStep::WaitingForUserReply:
    case TFtpStep::WaitingForPassReply:
    case TFtpStep::WaitingForCwdReply:
    case TFtpStep::WaitingForCdupReply:
    case TFtpStep::WaitingForPwdReply:
    case TFtpStep::WaitingForTypeReply:
    case TFtpStep::WaitingForSizeReply:
    case TFtpStep::WaitingForSystReply:
    case TFtpStep::WaitingForMkdReply:
    case TFtpStep::WaitingForRmdReply:
    case TFtpStep::WaitingForDeleReply:
    case TFtpStep::WaitingForRnfrReply:
    case TFtpStep::WaitingForRntoReply:
    case TFtpStep::WaitingForQuoteReply:
    case TFtpStep::WaitingForRestReply:
    case TFtpStep::WaitingForPortReply:
        CommandReplyLine();
        return true;
    case TFtpStep::WaitingForEpsvReply:
    case TFtpStep::WaitingForPasvReply:
        PassiveReplyLine();
        return true;
    case TFtpStep::WaitingForQuitReply:
        QuitReplyLine();
        return true;
    case TFtpStep::WaitingForDataConnection:
        GoAheadLine();
        return true;
    case TFtpStep::WaitingForTransferReply:
    case TFtpStep::WaitingForDataClose:
        FinalReplyLine();
        return true;
    case TFtpStep::Idle:
    case TFtpStep::WaitingForLookup:
    case TFtpStep::WaitingForConnect:
        // Nobody asked: shown, and otherwise ignored.
        DisplayLastResponse();
        return true;
    }
    return true;
}

bool TCustomFtpCli::ReadReplyCode()
{
    // A code that cannot be read is a reply the client cannot understand: a refusal.
    return Control.TakeReply(Request.LastResponse, Request.StatusCode);
}

void TCustomFtpCli::SendStepCommand(TFtpStep Waiting, const std::string &Cmd)
{
    const TFtpState before = FState;
    StateChange(ftpWaitingResponse);
    SetStep(Waiting);
    try {
        SendCommand(Cmd);
    } catch (...) {
        // OnCommand put a line break into the command: nothing was sent, nothing is waited for.
        SetStep(TFtpStep::Idle);
        StateChange(before);
        throw;
    }
}

void TCustomFtpCli::TriggerRequestDone(int32_t Error)
{
    if (FStep == TFtpStep::Idle)
        return;
    CompleteStep(Error);
}

void TCustomFtpCli::CompleteStep(int32_t Error)
{
    StopDataWait();
    if (Request.IsSequence) {
        // The operation goes straight on to its next step, or ends (ReportCompletion).
        if (FState != ftpAbort)
            StateChange(ftpInternalReady);
        DoHighLevelAsync(false);
        return;
    }
    ReportCompletion(Error);
}

void TCustomFtpCli::EndRequest(int32_t Error)
{
    if (FStep == TFtpStep::Idle)
        return;
    ReportCompletion(Error);
}

void TCustomFtpCli::ReportCompletion(int32_t Error)
{
    SetStep(TFtpStep::Idle);
    StopDataWait();
    StateChange(ftpReady);
    CloseDataSocket();
    if (Request.IsSequence && Request.KeptStatusCode >= 0) {
        Request.LastResponse = Request.KeptResponse;
        Request.StatusCode = Request.KeptStatusCode;
    }
    Request.IsSequence = false;
    // The error word is 16 bits wide: a result it cannot carry must still read as a failure.
    const uint16_t word =
        Error == 0 ? 0 : (Error > 0 && Error <= 0xFFFF ? static_cast<uint16_t>(Error) : FtpCode::Unreadable);
    // The kind is taken now: a request started before the message is handled must not rename it.
    const TFtpRequest kind = Request.Kind;
    ++PendingCompletions;
    Posts->Post([this, kind, word] {
        --PendingCompletions;
        ++CompletionsDelivered;
        LastCompletionError = word;
        WMFtpRequestDone(kind, word);
    });
}

void TCustomFtpCli::WMFtpRequestDone(TFtpRequest RqType, uint16_t Error)
{
    if (OnRequestDone)
        OnRequestDone(this, RqType, Error);
}
