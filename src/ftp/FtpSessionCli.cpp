#include "ftp/FtpSessionCli.h"

#include "ftp/FtpCodes.h"
#include "net/WSocket.h"
#include "util/IdleTimer.h"

// The control connection's life (opening it, the greeting, lines too long, its close), running
// one command and judging its reply, QUIT and abort.

namespace {

std::string SocketFailureResponse(uint16_t Error)
{
    return std::to_string(FtpCode::Unreadable) + " " + WSocketErrorDesc(Error) + " (Winsock error #" +
           std::to_string(Error) + ")";
}

} // namespace

TFtpSessionCli::TFtpSessionCli()
    : NetworkWait(std::make_unique<TIdleTimer>([this] { NetworkWaitExpired(); }))
    , DataWait(std::make_unique<TIdleTimer>([this] { DataWaitExpired(); }))
{
    Control.OnLookupDone = [this](uint16_t e) { ControlLookupDone(e); };
    Control.OnConnected = [this](uint16_t e) { ControlConnected(e); };
    Control.OnLine = [this](const std::string &line, uint16_t e) { return ControlLine(line, e); };
    Control.OnLineTooLong = [this] { ControlLineTooLong(); };
    Control.OnClosed = [this](uint16_t e, bool wasOpen) { ControlClosed(e, wasOpen); };
}

TFtpSessionCli::~TFtpSessionCli()
{
    // The socket may still report while it is torn down; nothing of this object may run then.
    Control.OnLookupDone = nullptr;
    Control.OnConnected = nullptr;
    Control.OnLine = nullptr;
    Control.OnLineTooLong = nullptr;
    Control.OnClosed = nullptr;
}

// --- Opening and closing the control connection ---

void TFtpSessionCli::OpenAsync()
{
    CheckReady();
    if (Control.IsOpen())
        throw FtpException("FTP component already connected");
    if (!Request.IsSequence)
        BeginRequest(ftpOpenAsync, false);
    Request.StepResult = 0;
    const TFtpStep before = Step();
    SetStep(TFtpStep::WaitingForLookup);
    InOpenAsync = true;
    try {
        Control.Lookup(HostName);
    } catch (...) {
        InOpenAsync = false;
        SetStep(before);
        throw;
    }
    InOpenAsync = false;
}

void TFtpSessionCli::ControlLookupDone(uint16_t Error)
{
    // A lookup cancelled by DropControl: whoever dropped it ends the request.
    if (DroppingControl)
        return;
    if (Error == 0) {
        SetStep(TFtpStep::WaitingForConnect);
        try {
            Control.Connect(Port);
            return;
        } catch (const ESocketException &e) {
            if (InOpenAsync) {
                SetStep(TFtpStep::Idle);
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
}

void TFtpSessionCli::ControlConnected(uint16_t Error)
{
    if (Error == 0) {
        if (Step() == TFtpStep::WaitingForConnect)
            SetStep(TFtpStep::WaitingForGreeting);
        return;
    }
    // A failed connect leaves ErrorMessage as it was.
    Request.LastResponse = SocketFailureResponse(Error);
    Request.StatusCode = FtpCode::Unreadable;
    EndRequest(Error);
    Control.Close();
}

bool TFtpSessionCli::GreetingLine(uint16_t Error)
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
    SetStep(TFtpStep::Connected);
    if (OnSessionConnected)
        OnSessionConnected(Self(), Error);
    TriggerRequestDone(0);
    return true;
}

void TFtpSessionCli::ControlLineTooLong()
{
    Request.LastResponse = std::to_string(FtpCode::Unreadable) + " Reply line longer than " +
                           std::to_string(TReplyCutter::BufferSize - 3) + " characters";
    Request.StatusCode = FtpCode::Unreadable;
    SetErrorMessage();
    TriggerDisplay("! " + Request.LastResponse);
    Request.StepResult = FtpCode::Unreadable;
    Control.Close();
}

void TFtpSessionCli::ControlClosed(uint16_t Error, bool WasOpen)
{
    const TFtpStep was = Step();
    const bool running = RequestRunning();
    const bool reuseDied = AwaitingFirstReplyOfReuse();
    const bool aborting = State() == ftpAbort;
    if (WasOpen) {
        if (!aborting)
            SetStep(TFtpStep::NotConnected);
        if (OnSessionClosed)
            OnSessionClosed(Self(), Error);
    }
    if (DroppingControl)
        return;
    if (aborting)
        return TriggerRequestDone(Request.StepResult);
    if (reuseDied)
        return ReopenConnection();
    // With no request running there is nothing to wait for: the component is ready again.
    SetStep(running ? TFtpStep::InternalReady : TFtpStep::Idle);
    if (running && Request.StepResult == 0 && was != TFtpStep::WaitingForQuitReply) {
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

// --- One command and its reply ---

void TFtpSessionCli::RunCommand(TFtpFct Fct, TFtpRequest Kind, const std::optional<std::string> &Argument)
{
    const TFtpStep waiting = FtpReplyStepOf(Fct);
    const char *verb = FtpStepRow(waiting).Verb;
    const std::string text = verb == nullptr ? Argument.value_or(std::string())
                             : Argument      ? verb + (" " + *Argument)
                                             : std::string(verb);
    RunCommandIn(waiting, Fct, Kind, text);
}

void TFtpSessionCli::RunCommandIn(TFtpStep Waiting, TFtpFct Fct, TFtpRequest Kind, const std::string &Cmd)
{
    CheckReady();
    if (!Control.IsOpen())
        throw FtpException("FTP component not connected");
    CheckCommandText(Cmd);
    if (!Request.IsSequence)
        BeginRequest(Kind, false);
    Request.LastStep = Fct;
    Request.AcceptedCodes = FtpStepRow(Waiting).Accepted;
    SendStepCommand(Waiting, Cmd);
}

bool TFtpSessionCli::JudgeReply()
{
    DisplayLastResponse();
    if (!ReadReplyCode())
        return false;
    if (IsAcceptedCode(Request.StatusCode, Request.AcceptedCodes)) {
        Request.StepResult = 0;
        ApplyEffect();
    } else {
        Request.StepResult = Request.StatusCode;
        SetErrorMessage();
    }
    return true;
}

void TFtpSessionCli::ApplyEffect()
{
    TFtpSession &session = Control.Session;
    const std::string &line = Request.LastResponse;
    switch (FtpStepRow(Step()).Effect) {
    case TFtpEffect::None:
        return;
    case TFtpEffect::Size: {
        const TReplyNumber code = ParseReplyNumber(line);
        const TReplyNumber size = ParseReplyNumber(line, code.End, INT64_MAX);
        if (!size.Malformed)
            Request.RemoteFileSize = size.Value;
        return;
    }
    case TFtpEffect::Directory:
        Request.ReplyDirectory = ParseQuotedText(line, ParseReplyNumber(line).End);
        return;
    case TFtpEffect::Cwd:
        Request.ReplyDirectory = ParseQuotedText(line, ParseReplyNumber(line).End);
        session.Directory = HostDirName;
        return;
    case TFtpEffect::Cdup:
        Request.ReplyDirectory = ParseQuotedText(line, ParseReplyNumber(line).End);
        session.Directory.reset();
        return;
    case TFtpEffect::Login:
        // USER alone logs in when the server answers it with 230.
        if (Request.StatusCode == FtpCode::LoggedIn)
            session.LogIn(HostName, Port, UserName, PassWord, Passive);
        return;
    case TFtpEffect::Type:
        session.Type = TransferType;
        return;
    case TFtpEffect::Unknown:
        session.Directory.reset();
        session.Type = 0;
        return;
    }
}

void TFtpSessionCli::CommandReplyLine()
{
    if (!JudgeReply())
        return;
    // A server that will not connect back may still take this side's connections.
    if (Step() == TFtpStep::WaitingForPortReply && Request.StepResult >= FtpCode::FirstRefusal)
        Request.ActiveModeFailed = true;
    TriggerRequestDone(Request.StepResult);
}

void TFtpSessionCli::QuitReplyLine()
{
    if (!JudgeReply())
        return;
    // Closing runs the close step, which completes the request.
    if (Control.NotClosed())
        Control.Close();
    else
        TriggerRequestDone(Request.StepResult);
}

void TFtpSessionCli::QuitAsync()
{
    RunCommand(ftpFctQuit, ftpQuitAsync);
}

void TFtpSessionCli::AbortAsync()
{
    const bool lookingUp = Step() == TFtpStep::WaitingForLookup;
    SetStep(RequestRunning() ? TFtpStep::Aborting : TFtpStep::AbortingIdle);
    StopDataWait();
    if (lookingUp)
        Control.CancelLookup();
    Control.Close();
    CloseDataSocket();
    DropTransfer();
    Control.ForgetOpen();
    // Whatever was running has been completed by the closes above, or had nothing left to report.
    SetStep(TFtpStep::Idle);
}
