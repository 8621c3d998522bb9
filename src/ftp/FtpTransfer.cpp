#include "ftp/FtpTransferCli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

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
    case TFtpReplyRole::Abor:
        return AborReplyLine();
    case TFtpReplyRole::Ignored:
    case TFtpReplyRole::Greeting:
    case TFtpReplyRole::Command:
    case TFtpReplyRole::Auth:
    case TFtpReplyRole::Protection:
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

void TFtpTransferCli::ExecMlsdAsync()
{
    StartTransfer(ftpReadDirectoryAsync, "MLSD", false);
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
    // A directory read into memory lists the directory the operation went to.
    const bool toMemory = Request.Kind == ftpReadDirectoryAsync && !Upload;
    if (LocalFileName.empty() && !toMemory)
        throw FtpException("LocalFileName empty");
    CheckReady();
    const std::string command =
        (HostFileName.empty() && !Upload) || toMemory ? Verb : Verb + " " + HostFileName;
    CheckCommandText(command);
    if (!Request.IsSequence)
        BeginRequest(Kind, false);
    Transfer = TFtpTransfer{};
    Transfer.Upload = Upload;
    Transfer.Verb = Verb;
    Transfer.Passive = Request.PassivePort != 0;
    Transfer.ToMemory = toMemory;
    Transfer.Limit = Request.Kind == ftpGetRangeAsync && !Upload ? RangeLength : 0;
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
    if (Transfer.ToMemory)
        return;
    // Never through a symbolic link at the local name: it could send the bytes anywhere the user
    // may write, outside the directory the file was meant for.
    try {
        if (Request.Kind == ftpGetRangeAsync) {
            // A range goes into its place in a file the other ranges share: made when missing,
            // never emptied, and locked by none of them.
            const int made = ::open(LocalFileName.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (made >= 0)
                ::close(made);
            Transfer.FileStream =
                std::make_unique<TFileStream>(LocalFileName, fmOpenWrite | fmShareDenyNone | fmNoFollow);
            Transfer.FileStream->Seek(Request.RestartOffset, soBeginning);
        } else if (Request.RestartOffset > 0) {
            Transfer.FileStream =
                std::make_unique<TFileStream>(LocalFileName, fmOpenWrite | FShareMode | fmNoFollow);
            Transfer.FileStream->Seek(Request.RestartOffset, soBeginning);
        } else {
            // Created (or emptied) under an exclusive lock, then held with the share mode asked for.
            Transfer.FileStream = std::make_unique<TFileStream>(LocalFileName, fmCreate | fmNoFollow);
            if (FShareMode != fmShareCompat) {
                Transfer.FileStream.reset();
                Transfer.FileStream =
                    std::make_unique<TFileStream>(LocalFileName, fmOpenWrite | FShareMode | fmNoFollow);
            }
        }
    } catch (const std::exception &e) {
        Transfer.FileStream.reset();
        struct stat info
        {};
        const bool link = ::lstat(LocalFileName.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        const std::string failure = "Unable to open local file " + LocalFileName + ": " +
                                    (link ? std::string("it is a symbolic link, which is not followed")
                                          : LocalFileReason(e.what(), LocalFileName));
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
    if (Transfer.Verb == "MLSD" && IsUnknownCommandReply(code))
        return FallBackToList();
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
    if (Request.LocalTransferError == 0 && !early.empty() && WriteLocal(early.data(), early.size()))
        CheckRangeComplete();
    if (Transfer.DataClosed)
        ReleaseFileStream();
}

void TFtpTransferCli::CheckRangeComplete()
{
    if (Transfer.Limit <= 0 || Request.TransferredBytes < Transfer.Limit || !InTransfer())
        return;
    // Every byte asked for is in: the rest of the file is not wanted, and the server is told so.
    DropTransfer();
    Transfer.DataClosed = true;
    TransfertStats();
    SetStep(TFtpStep::WaitingForAborReply);
    SendCommand("ABOR");
    // NOOP's reply marks the end of the replies ABOR brings, however many the server sends: the
    // aborted transfer's (426, or 226 when it had ended) and ABOR's own (225 or 226).
    SendCommand("NOOP");
}

void TFtpTransferCli::AborReplyLine()
{
    DisplayLastResponse();
    if (!ReadReplyCode() || Request.StatusCode != FtpCode::CommandOk)
        return;
    Request.RestartOffset = 0;
    Request.StepResult = Request.LocalTransferError;
    TriggerRequestDone(Request.StepResult);
}

void TFtpTransferCli::FallBackToList()
{
    TriggerDisplay("! The server does not know MLSD; listing with LIST");
    DropTransfer();
    Control.Session.MlsdUnknown = true;
    Request.PendingSteps |= FtpFctSet(ftpFctPort, ftpFctDir);
    Request.StepResult = 0;
    TriggerRequestDone(0);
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
        return EndTransfer();
    SetStep(TFtpStep::WaitingForDataClose);
    // The server has the whole upload and says so: its close of the data connection adds nothing.
    if (Transfer.Upload && Transfer.AllSent)
        CloseDataSocket();
}

void TFtpTransferCli::EndTransfer()
{
    TransfertStats();
    if (Transfer.Limit > 0 && Request.TransferredBytes < Transfer.Limit)
        FailLocally(FtpCode::TransferAborted, "The file ended after " +
                                                  std::to_string(Request.TransferredBytes) + " of the " +
                                                  std::to_string(Transfer.Limit) + " bytes asked for");
    if (Transfer.ToMemory && Request.LocalTransferError == 0)
        Request.Listing = ParseFtpListing(
            Transfer.Memory, Transfer.Verb == "MLSD" ? TFtpListFormat::Mlsd : TFtpListFormat::List,
            static_cast<int64_t>(std::time(nullptr)));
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
