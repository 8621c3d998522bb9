#include "ftp/FtpTransferCli.h"

#include "ftp/FtpCodes.h"
#include "ftp/FtpFormat.h"
#include "net/SocketAddress.h"
#include "net/WSocket.h"
#include "util/Clock.h"

// Transfers: PORT, or EPSV and PASV in passive mode, the set-up downloads (RETR, LIST, NLST) and
// uploads (STOR, APPE) share, the server's replies to a transfer, its end, progress and the
// statistics line. The data connection's handlers live in FtpDataLink.cpp.

TFtpTransferCli::TFtpTransferCli()
    : DataSocket(std::make_unique<TWSocket>())
    , DataBuffer(std::make_unique_for_overwrite<char[]>(DataReadSize))
{}

TFtpTransferCli::~TFtpTransferCli()
{
    // The socket may still report while it is torn down; nothing of this object may run then.
    DataSocket->OnSessionConnected = nullptr;
    DataSocket->OnDataAvailable = nullptr;
    DataSocket->OnSessionClosed = nullptr;
    DataSocket->OnDataSent = nullptr;
    DataSocket->OnSessionAvailable = nullptr;
}

void TFtpTransferCli::TransferReplyLine(TFtpReplyRole Role)
{
    switch (Role) {
    case TFtpReplyRole::Passive:
        return PassiveReplyLine();
    case TFtpReplyRole::GoAhead:
        return GoAheadLine();
    case TFtpReplyRole::TransferEnd:
        return FinalReplyLine();
    case TFtpReplyRole::Ignored:
    case TFtpReplyRole::Greeting:
    case TFtpReplyRole::Command:
    case TFtpReplyRole::Quit:
        DisplayLastResponse();
        return;
    }
}

void TFtpTransferCli::PortAsync()
{
    CheckReady();
    if (!Control.IsOpen())
        throw FtpException("FTP component not connected");
    CloseDataSocket();
    DataSocket->Proto = "tcp";
    // The server connects from the control connection's family, so the port listens on it.
    DataSocket->Addr = IsIPv6Address(Control.PeerAddress()) ? "::" : "0.0.0.0";
    DataSocket->Port = "0";
    DataSocket->OnSessionAvailable = nullptr;
    DataSocket->OnSessionClosed = nullptr;
    DataSocket->OnDataAvailable = nullptr;
    DataSocket->OnDataSent = nullptr;
    DataSocket->LingerOnOff = wsLingerOff;
    DataSocket->LingerTimeout = 0;
    DataSocket->Listen();
    std::string dataAddr;
    int dataPort = 0;
    DataSocket->GetSockName(dataAddr, dataPort);
    RunCommand(ftpFctPort, ftpPortAsync,
               DataConnectionCommand(false, false, Control.LocalAddress(), Control.PeerAddress(), dataPort));
}

void TFtpTransferCli::PassiveAsync()
{
    const bool extended = !Request.EpsvRefused;
    RunCommandIn(extended ? TFtpStep::WaitingForEpsvReply : TFtpStep::WaitingForPasvReply, ftpFctPort,
                 ftpPortAsync,
                 DataConnectionCommand(true, !extended, Control.LocalAddress(), Control.PeerAddress(), 0));
}

void TFtpTransferCli::PassiveReplyLine()
{
    DisplayLastResponse();
    if (!ReadReplyCode())
        return;
    const bool extended = Step() == TFtpStep::WaitingForEpsvReply;
    const int32_t code = Request.StatusCode;
    if (extended && code >= FtpCode::FirstRefusal &&
        !DataConnectionCommand(true, true, Control.LocalAddress(), Control.PeerAddress(), 0).empty()) {
        // A server older than EPSV may still know PASV: the operation runs its data step again.
        Request.EpsvRefused = true;
        Request.PendingSteps |= FtpFctBit(ftpFctPort);
        Request.StepResult = 0;
        return TriggerRequestDone(0);
    }
    if (!IsAcceptedCode(code, Request.AcceptedCodes)) {
        Request.StepResult = code;
        SetErrorMessage();
        return TriggerRequestDone(code);
    }
    const TPassiveReply reply = ParsePassiveReply(Request.LastResponse, extended);
    if (reply.Port == 0) {
        Request.LastResponse =
            std::to_string(FtpCode::Unreadable) + " No valid port in passive reply: " + Request.LastResponse;
        Request.StatusCode = FtpCode::Unreadable;
        SetErrorMessage();
        TriggerDisplay("! " + Request.LastResponse);
        Request.StepResult = FtpCode::Unreadable;
        return TriggerRequestDone(FtpCode::Unreadable);
    }
    const std::string server = Control.PeerAddress();
    if (!reply.Address.empty() && reply.Address != server)
        TriggerDisplay("! The passive reply names " + reply.Address +
                       "; connecting to the server's address " + server);
    Request.PassivePort = static_cast<uint16_t>(reply.Port);
    Request.StepResult = 0;
    TriggerRequestDone(0);
}

void TFtpTransferCli::ExecGetAsync()
{
    StartTransfer(ftpGetAsync, "RETR", false);
}

void TFtpTransferCli::ExecDirAsync()
{
    StartTransfer(ftpDirAsync, "LIST", false);
}

void TFtpTransferCli::ExecLsAsync()
{
    StartTransfer(ftpLsAsync, "NLST", false);
}

void TFtpTransferCli::ExecPutAsync()
{
    StartTransfer(ftpPutAsync, "STOR", true);
}

void TFtpTransferCli::ExecAppendAsync()
{
    StartTransfer(ftpAppendAsync, "APPE", true);
}

void TFtpTransferCli::StartTransfer(TFtpRequest Kind, const std::string &Verb, bool Upload)
{
    // Inside an operation an upload reports its own kind from here on, whatever follows.
    if (Upload && Request.IsSequence)
        Request.Kind = Kind;
    if (!Control.IsOpen())
        throw FtpException(Upload ? std::string("STOR/APPE: not connected") : Verb + ": not connected");
    if (LocalFileName.empty())
        throw FtpException("LocalFileName empty");
    CheckReady();
    const std::string command = HostFileName.empty() && !Upload ? Verb : Verb + " " + HostFileName;
    CheckCommandText(command);
    if (!Request.IsSequence)
        BeginRequest(Kind, false);
    Transfer = TFtpTransfer{};
    Transfer.Upload = Upload;
    Transfer.Verb = Verb;
    Transfer.Passive = Request.PassivePort != 0;
    // Counted again from the data connection; kept for a transfer that ends without one.
    Transfer.StartTick = GetTickCount();
    Request.TransferredBytes = 0;
    Request.DataCloseError = 0;
    Request.LocalTransferError = 0;
    // An upload's file is opened now: STOR would empty the server's file even if ours cannot be
    // read. A download's file waits for the server's go-ahead (OpenDownloadFile).
    if (Upload && !OpenUploadFile())
        return;
    if (!Transfer.Passive)
        DataSocket->OnSessionAvailable = [this](TCustomWSocket *, uint16_t) { DataSessionAvailable(); };
    SendStepCommand(TFtpStep::WaitingForDataConnection, command);
    StartDataWait();
    if (Transfer.Passive)
        ConnectDataSocket();
}

bool TFtpTransferCli::OpenUploadFile()
{
    bool cancel = false;
    TriggerReadyToTransmit(cancel);
    std::string failure;
    if (cancel) {
        failure = "Transmit cancelled by application";
    } else {
        try {
            Transfer.FileStream = std::make_unique<TFileStream>(LocalFileName, fmOpenRead | FShareMode);
            if (Request.RestartOffset > 0)
                Transfer.FileStream->Seek(Request.RestartOffset, soBeginning);
            return true;
        } catch (const std::exception &e) {
            Transfer.FileStream.reset();
            failure = "Unable to open local file " + LocalFileName + ": " +
                      LocalFileReason(e.what(), LocalFileName);
            CloseDataSocket();
        }
    }
    Request.ErrorMessage = std::to_string(FtpCode::TransferAborted) + " " + failure;
    Request.StatusCode = FtpCode::TransferAborted;
    TriggerDisplay("! " + Request.ErrorMessage);
    Request.StepResult = FtpCode::TransferAborted;
    CompleteStep(FtpCode::TransferAborted);
    return false;
}

void TFtpTransferCli::OpenDownloadFile()
{
    try {
        if (Request.RestartOffset > 0) {
            Transfer.FileStream = std::make_unique<TFileStream>(LocalFileName, fmOpenWrite | FShareMode);
            Transfer.FileStream->Seek(Request.RestartOffset, soBeginning);
        } else {
            // Created (or emptied) under an exclusive lock, then held with the share mode asked for.
            Transfer.FileStream = std::make_unique<TFileStream>(LocalFileName, fmCreate);
            if (FShareMode != fmShareCompat) {
                Transfer.FileStream.reset();
                Transfer.FileStream = std::make_unique<TFileStream>(LocalFileName, fmOpenWrite | FShareMode);
            }
        }
    } catch (const std::exception &e) {
        Transfer.FileStream.reset();
        const std::string failure =
            "Unable to open local file " + LocalFileName + ": " + LocalFileReason(e.what(), LocalFileName);
        TriggerDisplay("! " + failure);
        FailLocally(FtpCode::LocalFileError, failure);
        CloseDataSocket();
    }
}

// The server's first reply to the transfer command: go ahead (125, 150) or refuse.
void TFtpTransferCli::GoAheadLine()
{
    DisplayLastResponse();
    if (!ReadReplyCode())
        return;
    const int32_t code = Request.StatusCode;
    if (code != FtpCode::DataAlreadyOpen && code != FtpCode::OpeningData)
        return FailTransfer(nullptr);
    SetStep(TFtpStep::WaitingForTransferReply);
    if (Transfer.Upload || Request.LocalTransferError != 0) {
        Transfer.EarlyData.clear();
        return;
    }
    OpenDownloadFile();
    const std::string early = std::move(Transfer.EarlyData);
    Transfer.EarlyData.clear();
    if (Request.LocalTransferError == 0 && !early.empty())
        WriteLocal(early.data(), early.size());
    if (Transfer.DataClosed)
        ReleaseFileStream();
}

// The server's final reply: the transfer is accepted (its end waits for the data connection's
// close as well) or refused.
void TFtpTransferCli::FinalReplyLine()
{
    DisplayLastResponse();
    if (!ReadReplyCode())
        return;
    const int32_t code = Request.StatusCode;
    const bool accepted = code == FtpCode::TransferComplete || code == FtpCode::FileActionOk ||
                          (!Transfer.Upload && code == FtpCode::DataAlreadyOpen);
    if (!accepted)
        return FailTransfer(Transfer.Upload ? "! STOR Failed" : "! RETR/LIST/NLST Failed");
    if (Transfer.DataClosed)
        EndTransfer();
    else
        SetStep(TFtpStep::WaitingForDataClose);
}

void TFtpTransferCli::EndTransfer()
{
    TransfertStats();
    Request.RestartOffset = 0;
    Request.StepResult =
        Request.LocalTransferError != 0 ? Request.LocalTransferError : Request.DataCloseError;
    TriggerRequestDone(Request.StepResult);
}

// A transfer refused or given up: the data connection and the local file go, and the request ends
// with the server's code, or this side's failure when there was one. A refusal without a readable
// code still has to read as a failure.
void TFtpTransferCli::FailTransfer(const char *note)
{
    SetErrorMessage();
    if (!Transfer.Passive && !Transfer.DataOpened && Request.StatusCode == FtpCode::CantOpenData)
        Request.ActiveModeFailed = true;
    DropTransfer();
    if (note != nullptr)
        TriggerDisplay(note);
    Request.RestartOffset = 0;
    const int32_t code = Request.StatusCode != 0 ? Request.StatusCode : FtpCode::Unreadable;
    Request.StepResult = Request.LocalTransferError != 0 ? Request.LocalTransferError : code;
    TriggerRequestDone(Request.StepResult);
}

void TFtpTransferCli::FailLocally(int32_t Code, const std::string &Text)
{
    Request.LocalTransferError = Code;
    if (Request.ErrorMessage.empty())
        Request.ErrorMessage = std::to_string(Code) + " " + Text;
}

// --- Progress and statistics ---

bool TFtpTransferCli::Progress()
{
    bool abort = false;
    if (OnProgress)
        OnProgress(Self(), Request.TransferredBytes + Request.RestartOffset, abort);
    if (!abort)
        return true;
    TriggerDisplay("! Abort requested");
    // Bytes after this point are dropped: the transfer fails even if the server then says 226.
    FailLocally(FtpCode::TransferAborted, "Transfer aborted by the application");
    CloseDataSocket();
    return false;
}

void TFtpTransferCli::TriggerReadyToTransmit(bool &bCancel)
{
    if (OnReadyToTransmit)
        OnReadyToTransmit(Self(), bCancel);
}

void TFtpTransferCli::DataWaitExpired()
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

void TFtpTransferCli::TransfertStats()
{
    Transfer.EndTick = GetTickCount();
    TriggerDisplay("! " +
                   FormatTransferStats(Request.TransferredBytes, Transfer.EndTick - Transfer.StartTick));
}
