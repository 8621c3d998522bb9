#include "ftp/Ftpcli.h"

#include <QTimer>

#include "net/WSocket.h"
#include "util/AppException.h"
#include "util/Posting.h"
#include "util/Streams.h"

// The control connection: opening it, sending commands, cutting and judging replies, completing
// requests, and the single commands. High-level operations and transfers live beside this file.

TCustomFtpCli::TCustomFtpCli()
    : ControlSocket(std::make_unique<TWSocket>())
    , DataSocket(std::make_unique<TWSocket>())
    , DataBuffer(DataReadSize)
    , Posts(std::make_unique<TPostQueue>())
    , DataWaitTimer(std::make_unique<QTimer>())
{
    ControlSocket->OnDnsLookupDone = [this](TCustomWSocket *, uint16_t e) { ControlSocketDnsLookupDone(e); };
    ControlSocket->OnSessionConnected = [this](TCustomWSocket *, uint16_t e) {
        ControlSocketSessionConnected(e);
    };
    ControlSocket->OnDataAvailable = [this](TCustomWSocket *, uint16_t e) { ControlSocketDataAvailable(e); };
    ControlSocket->OnSessionClosed = [this](TCustomWSocket *, uint16_t e) { ControlSocketSessionClosed(e); };
    DataWaitTimer->setSingleShot(true);
    QObject::connect(DataWaitTimer.get(), &QTimer::timeout,
                     [this] { CallGuarded([this] { DataWaitExpired(); }); });
}

TCustomFtpCli::~TCustomFtpCli()
{
    // The sockets may still report while they are torn down; nothing of this object may run then.
    for (TWSocket *socket : {ControlSocket.get(), DataSocket.get()}) {
        socket->OnDnsLookupDone = nullptr;
        socket->OnSessionConnected = nullptr;
        socket->OnDataAvailable = nullptr;
        socket->OnSessionClosed = nullptr;
        socket->OnDataSent = nullptr;
        socket->OnSessionAvailable = nullptr;
    }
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
    return ControlSocket->State() != wsClosed;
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
    if (ControlSocket->State() == wsConnected)
        ControlSocket->SendStr(text + "\r\n");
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
    TriggerDisplay("< " + FLastResponse);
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
    if (FErrorMessage.empty())
        FErrorMessage = FLastResponse;
}

bool TCustomFtpCli::ReadReplyCode()
{
    // A code that cannot be read is a reply the client cannot understand: a refusal.
    const bool ended = Replies.Take(FLastResponse);
    FStatusCode = Replies.Code();
    return ended;
}

void TCustomFtpCli::ExecAsync(TFtpRequest RqType, const std::string &Cmd,
                              std::initializer_list<int32_t> OkResponses, TFtpNextProc Next)
{
    CheckReady();
    if (!ControlOpen)
        throw FtpException("FTP component not connected");
    CheckCommandText(Cmd);
    if (!InSequence)
        CurrentRequest = RqType;
    AcceptedCodes.fill(0);
    std::size_t slot = 0;
    for (const int32_t code : OkResponses) {
        if (slot + 1 >= AcceptedCodes.size())
            break;
        AcceptedCodes[slot++] = code;
    }
    DoneReported = false;
    FNext = &TCustomFtpCli::NextExecAsync;
    AfterReply = Next;
    const TFtpState before = FState;
    StateChange(ftpWaitingResponse);
    try {
        SendCommand(Cmd);
    } catch (...) {
        // OnCommand put a line break into the command: nothing was sent, nothing is waited for.
        FNext = nullptr;
        StateChange(before);
        throw;
    }
}

void TCustomFtpCli::NextExecAsync()
{
    DisplayLastResponse();
    if (!ReadReplyCode())
        return;
    if (IsAcceptedCode(FStatusCode, AcceptedCodes)) {
        StepResult = 0;
    } else {
        StepResult = FStatusCode;
        SetErrorMessage();
    }
    ExtractMoreResults();
    if (AfterReply)
        (this->*AfterReply)();
    else
        TriggerRequestDone(StepResult);
}

void TCustomFtpCli::ExtractMoreResults()
{
    if (StepResult != 0)
        return;
    switch (LastStep) {
    case ftpFctSize: {
        const TReplyNumber code = ParseReplyNumber(FLastResponse);
        const TReplyNumber size = ParseReplyNumber(FLastResponse, code.End, INT64_MAX);
        if (!size.Malformed)
            FRemoteFileSize = size.Value;
        break;
    }
    case ftpFctCwd:
    case ftpFctMkd:
    case ftpFctPwd:
    case ftpFctCDup:
        FReplyDirectory = ParseQuotedText(FLastResponse, ParseReplyNumber(FLastResponse).End);
        break;
    default:
        break;
    }
}

void TCustomFtpCli::TriggerRequestDone(int32_t Error)
{
    if (DoneReported)
        return;
    DoneReported = true;
    StopDataWait();
    if (SequenceNext) {
        if (FState != ftpAbort)
            StateChange(ftpInternalReady);
        (this->*SequenceNext)();
        return;
    }
    StateChange(ftpReady);
    CloseDataSocket();
    if (InSequence && KeptStatusCode >= 0) {
        FLastResponse = KeptResponse;
        FStatusCode = KeptStatusCode;
    }
    InSequence = false;
    // The error word is 16 bits wide: a result it cannot carry must still read as a failure.
    const uint16_t word =
        Error == 0 ? 0 : (Error > 0 && Error <= 0xFFFF ? static_cast<uint16_t>(Error) : 500);
    // The kind is taken now: a request started before the message is handled must not rename it.
    const TFtpRequest kind = CurrentRequest;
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

// --- Opening and closing the control connection ---

void TCustomFtpCli::OpenAsync()
{
    CheckReady();
    if (ControlOpen)
        throw FtpException("FTP component already connected");
    if (!InSequence)
        CurrentRequest = ftpOpenAsync;
    DoneReported = false;
    Reply.Clear();
    Replies.Reset();
    StepResult = 0;
    AfterReply = nullptr;
    const TFtpState before = FState;
    StateChange(ftpDnsLookup);
    InOpenAsync = true;
    try {
        ControlSocket->DnsLookup(HostName);
    } catch (...) {
        InOpenAsync = false;
        StateChange(before);
        throw;
    }
    InOpenAsync = false;
}

void TCustomFtpCli::ControlSocketDnsLookupDone(uint16_t Error)
{
    if (Error == 0) {
        ControlSocket->Addr = ControlSocket->DnsResult();
        ControlSocket->Proto = "tcp";
        ControlSocket->Port = Port;
        StateChange(ftpWaitingBanner);
        try {
            ControlSocket->Connect();
            return;
        } catch (const ESocketException &e) {
            if (InOpenAsync) {
                StateChange(ftpReady);
                throw;
            }
            // Found only after an asynchronous lookup: nobody is left to catch it, so the request
            // ends like a failed connect.
            Error = static_cast<uint16_t>(e.ErrorCode != 0 ? e.ErrorCode : WSAEINVAL);
        }
    }
    FLastResponse = "500 " + WSocketErrorDesc(Error) + " (Winsock error #" + std::to_string(Error) + ")";
    FStatusCode = 500;
    SetErrorMessage();
    SequenceNext = nullptr;
    TriggerRequestDone(Error);
    if (FState == ftpWaitingBanner)
        StateChange(ftpReady);
}

void TCustomFtpCli::ControlSocketSessionConnected(uint16_t Error)
{
    if (Error == 0) {
        ControlOpen = true;
        return;
    }
    FLastResponse = "500 " + WSocketErrorDesc(Error) + " (Winsock error #" + std::to_string(Error) + ")";
    FStatusCode = 500;
    SequenceNext = nullptr;
    TriggerRequestDone(Error);
    ControlSocket->Close();
    StateChange(ftpReady);
}

void TCustomFtpCli::ControlSocketDataAvailable(uint16_t Error)
{
    if (Reply.FreeLength() <= 0)
        return;
    const int received = ControlSocket->Receive(Reply.FreeSpace(), Reply.FreeLength());
    if (received == 0) {
        ControlSocket->Close();
        return;
    }
    if (received < 0)
        return;
    Reply.Commit(received);
    std::string line;
    while (Reply.NextLine(line)) {
        FLastResponse = line;
        if (OnResponse)
            OnResponse(this);
        switch (FState) {
        case ftpWaitingBanner:
            DisplayLastResponse();
            if (!ReadReplyCode())
                continue;
            if (FStatusCode != 220) {
                SetErrorMessage();
                StepResult = FStatusCode != 0 ? FStatusCode : 500;
                ControlSocket->Close();
                return;
            }
            StateChange(ftpConnected);
            if (OnSessionConnected)
                OnSessionConnected(this, Error);
            TriggerRequestDone(0);
            break;
        case ftpWaitingResponse:
            if (!FNext)
                throw FtpException("Program error: FNext is nil");
            // A reply shows the server is alive: it gets the full time again to open the data
            // connection it announced.
            if (DataWaitTimer->isActive())
                DataWaitTimer->start();
            (this->*FNext)();
            break;
        case ftpNotConnected:
        case ftpReady:
        case ftpInternalReady:
        case ftpDnsLookup:
        case ftpConnected:
        case ftpAbort:
        case ftpInternalAbort:
            DisplayLastResponse();
            break;
        }
    }
    if (Reply.Overflowed())
        ReplyLineTooLong();
}

void TCustomFtpCli::ReplyLineTooLong()
{
    // Nothing sensible can follow a reply that cannot be read: the connection is given up.
    Reply.Clear();
    Replies.Reset();
    FLastResponse =
        "500 Reply line longer than " + std::to_string(TReplyCutter::BufferSize - 3) + " characters";
    FStatusCode = 500;
    SetErrorMessage();
    TriggerDisplay("! " + FLastResponse);
    StepResult = 500;
    ControlSocket->Close();
}

void TCustomFtpCli::ControlSocketSessionClosed(uint16_t Error)
{
    if (ControlOpen) {
        ControlOpen = false;
        if (FState != ftpAbort)
            StateChange(ftpNotConnected);
        if (OnSessionClosed)
            OnSessionClosed(this, Error);
    }
    if (FState == ftpAbort)
        return TriggerRequestDone(StepResult);
    // With no request running there is nothing to wait for: the component is ready again.
    StateChange(DoneReported ? ftpReady : ftpInternalReady);
    const bool quitting = AfterReply == &TCustomFtpCli::DoneQuitAsync;
    if (!DoneReported && StepResult == 0 && !quitting) {
        // The server went away before the running command or transfer was answered: that is a
        // failure, never a success.
        StepResult = 421;
        FStatusCode = 421;
        if (FErrorMessage.empty())
            FErrorMessage = "421 Control connection closed by the server";
    }
    TriggerRequestDone(StepResult);
}

// --- Single commands ---

void TCustomFtpCli::UserAsync()
{
    if (UserName.empty())
        throw FtpException("UserName emtpy");
    LastStep = ftpFctUser;
    ExecAsync(ftpUserAsync, "USER " + UserName, {331, 230}, nullptr);
}

void TCustomFtpCli::PassAsync()
{
    if (PassWord.empty())
        throw FtpException("Password emtpy");
    LastStep = ftpFctPass;
    ExecAsync(ftpPassAsync, "PASS " + PassWord, {230}, nullptr);
}

void TCustomFtpCli::CwdAsync()
{
    if (HostDirName.empty())
        throw FtpException("HostDirName emtpy");
    LastStep = ftpFctCwd;
    ExecAsync(ftpCwdAsync, "CWD " + HostDirName, {250, 257}, nullptr);
}

void TCustomFtpCli::CDupAsync()
{
    LastStep = ftpFctCDup;
    ExecAsync(ftpCDupAsync, "CDUP", {250}, nullptr);
}

void TCustomFtpCli::PwdAsync()
{
    LastStep = ftpFctPwd;
    ExecAsync(ftpPwdAsync, "PWD", {250, 257}, nullptr);
}

void TCustomFtpCli::MkdAsync()
{
    LastStep = ftpFctMkd;
    ExecAsync(ftpMkdAsync, "MKD " + HostFileName, {257}, nullptr);
}

void TCustomFtpCli::RmdAsync()
{
    LastStep = ftpFctRmd;
    ExecAsync(ftpRmdAsync, "RMD " + HostFileName, {250, 257}, nullptr);
}

void TCustomFtpCli::DeleAsync()
{
    LastStep = ftpFctDele;
    ExecAsync(ftpDeleAsync, "DELE " + HostFileName, {250, 257}, nullptr);
}

void TCustomFtpCli::RenFromAsync()
{
    LastStep = ftpFctRenFrom;
    ExecAsync(ftpRenFromAsync, "RNFR " + HostFileName, {350}, nullptr);
}

void TCustomFtpCli::RenToAsync()
{
    LastStep = ftpFctRenTo;
    ExecAsync(ftpRenToAsync, "RNTO " + LocalFileName, {250, 257}, nullptr);
}

void TCustomFtpCli::SizeAsync()
{
    LastStep = ftpFctSize;
    FRemoteFileSize = 0;
    ExecAsync(ftpSizeAsync, "SIZE " + HostFileName, {213}, nullptr);
}

void TCustomFtpCli::SystAsync()
{
    LastStep = ftpFctSyst;
    ExecAsync(ftpSystAsync, "SYST", {215}, nullptr);
}

void TCustomFtpCli::TypeSetAsync()
{
    LastStep = ftpFctTypeSet;
    ExecAsync(ftpTypeSetAsync, std::string("TYPE ") + TransferType, {200}, nullptr);
}

void TCustomFtpCli::TypeBinaryAsync()
{
    SetBinary(true);
    TypeSetAsync();
}

void TCustomFtpCli::TypeAsciiAsync()
{
    SetBinary(false);
    TypeSetAsync();
}

void TCustomFtpCli::QuoteAsync()
{
    LastStep = ftpFctQuote;
    ExecAsync(ftpQuoteAsync, LocalFileName, {}, nullptr);
}
