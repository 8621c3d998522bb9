#include "ftp/Ftpcli.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <QTimer>

#include "net/WSocket.h"
#include "util/Clock.h"
#include "util/Posting.h"
#include "util/Streams.h"

// The data connection: PORT, the downloads (RETR, LIST, NLST) and uploads (STOR, APPE), progress
// and the statistics line. The server always opens the data connection towards us (active mode).

namespace {

// Dotted address of the peer of an accepted connection; empty when it cannot be read.
std::string PeerAddressOf(TSocket handle)
{
    sockaddr_in addr{};
    socklen_t length = sizeof(addr);
    if (::getpeername(handle, reinterpret_cast<sockaddr *>(&addr), &length) != 0 ||
        addr.sin_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text)) == nullptr)
        return {};
    return text;
}

bool IsOpen(const TWSocket &socket)
{
    return socket.State() != wsClosed && socket.State() != wsInvalidState;
}

} // namespace

void TCustomFtpCli::CloseDataSocket()
{
    if (IsOpen(*DataSocket))
        DataSocket->Close();
}

void TCustomFtpCli::ReleaseFileStream()
{
    FileStream.reset();
}

void TCustomFtpCli::PortAsync()
{
    CheckReady();
    if (!ControlOpen)
        throw FtpException("FTP component not connected");
    CloseDataSocket();
    DataSocket->Proto = "tcp";
    DataSocket->Addr = "0.0.0.0";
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
    std::string localAddr;
    int localPort = 0;
    ControlSocket->GetSockName(localAddr, localPort);
    LastStep = ftpFctPort;
    ExecAsync(ftpPortAsync, FormatPortCommand(localAddr, ControlSocket->GetPeerAddr(), dataPort), {200, 227},
              nullptr);
}

// --- Downloads ---

void TCustomFtpCli::ExecGetAsync()
{
    DoGetAsync(ftpGetAsync);
}

void TCustomFtpCli::ExecDirAsync()
{
    DoGetAsync(ftpDirAsync);
}

void TCustomFtpCli::ExecLsAsync()
{
    DoGetAsync(ftpLsAsync);
}

void TCustomFtpCli::DoGetAsync(TFtpRequest RqType)
{
    const std::string verb = RqType == ftpDirAsync ? "LIST" : RqType == ftpLsAsync ? "NLST" : "RETR";
    if (!ControlOpen)
        throw FtpException(verb + ": not connected");
    if (LocalFileName.empty())
        throw FtpException("LocalFileName empty");
    CheckReady();
    const std::string command = HostFileName.empty() ? verb : verb + " " + HostFileName;
    CheckCommandText(command);
    if (!InSequence)
        CurrentRequest = RqType;
    TransferVerb = verb;
    FinalReplySeen = false;
    DownloadDataClosed = false;
    DoneReported = false;
    FTransferredBytes = 0;
    DataCloseError = 0;
    LocalTransferError = 0;
    AfterReply = nullptr;
    ++TransferSerial;
    DataSocket->OnSessionAvailable = [this](TCustomWSocket *, uint16_t e) {
        DataSocketGetSessionAvailable(e);
    };
    if (!OpenDownloadFile()) {
        FLastResponse = "Unable to open local file " + LocalFileName;
        FStatusCode = 550;
        SetErrorMessage();
        CloseDataSocket();
        StepResult = 550;
        TriggerRequestDone(550);
        return;
    }
    StateChange(ftpWaitingResponse);
    FNext = &TCustomFtpCli::Next1GetAsync;
    SendCommand(command);
    StartDataWait();
}

bool TCustomFtpCli::OpenDownloadFile()
{
    try {
        if (FRestartOffset <= 0) {
            FileStream = std::make_unique<TFileStream>(LocalFileName, fmCreate);
            if (FShareMode != fmShareCompat) {
                FileStream.reset();
                FileStream = std::make_unique<TFileStream>(LocalFileName, fmOpenWrite | FShareMode);
            }
        } else {
            FileStream = std::make_unique<TFileStream>(LocalFileName, fmOpenWrite | FShareMode);
            FileStream->Seek(FRestartOffset, soBeginning);
        }
        return true;
    } catch (const std::exception &) {
        FileStream.reset();
        return false;
    }
}

bool TCustomFtpCli::AcceptDataConnection(int &Handle)
{
    Handle = DataSocket->Accept();
    if (Handle == INVALID_SOCKET)
        return false;
    // Anyone who can reach the listening port could otherwise feed the local file: only the server
    // the control connection talks to may connect, and the real one is still awaited.
    const std::string peer = PeerAddressOf(Handle);
    if (peer.empty() || peer != ControlSocket->GetPeerAddr()) {
        ::close(Handle);
        TriggerDisplay("! Data connection from " + (peer.empty() ? std::string("an unknown address") : peer) +
                       " refused: not the server's address");
        return false;
    }
    StopDataWait();
    DataSocket->Close();
    return true;
}

void TCustomFtpCli::DataSocketGetSessionAvailable(uint16_t)
{
    int handle = INVALID_SOCKET;
    if (!AcceptDataConnection(handle))
        return;
    DataSocket->OnSessionClosed = [this](TCustomWSocket *, uint16_t e) { DataSocketGetSessionClosed(e); };
    DataSocket->OnDataAvailable = [this](TCustomWSocket *, uint16_t e) { DataSocketGetDataAvailable(e); };
    DataSocket->OnDataSent = nullptr;
    DataSocket->Dup(handle);
    TransferStartTick = GetTickCount();
}

void TCustomFtpCli::DataSocketGetDataAvailable(uint16_t)
{
    if (!Progress())
        return;
    const int received = DataSocket->Receive(DataBuffer.data(), DataReadSize);
    if (received == 0)
        return;
    if (received < 0) {
        if (DataSocket->State() == wsConnected && DataSocket->LastError() != WSAEWOULDBLOCK) {
            TriggerDisplay("! Data: Receive error " + std::to_string(DataSocket->LastError()));
            DataSocket->Shutdown(2);
        }
        return;
    }
    FTransferredBytes += received;
    if (FileStream) {
        try {
            FileStream->Write(DataBuffer.data(), received);
        } catch (const std::exception &) {
            TriggerDisplay("! Error writing local file");
            // The file misses bytes now: whatever the server answers, the transfer has failed.
            LocalTransferError = 550;
            if (FErrorMessage.empty())
                FErrorMessage = "550 Error writing local file " + LocalFileName;
            ReleaseFileStream();
            DataSocket->Shutdown(2);
            return;
        }
    }
    if (DisplayFlag)
        DisplayData(DataBuffer.data(), received);
}

void TCustomFtpCli::DisplayData(const char *Data, int Length)
{
    for (const std::string &piece : SplitDataLines(std::string_view(Data, static_cast<std::size_t>(Length))))
        TriggerDisplay("! Data: " + piece);
}

void TCustomFtpCli::DataSocketGetSessionClosed(uint16_t Error)
{
    ReleaseFileStream();
    DownloadDataClosed = true;
    DataCloseError = Error;
    Next3GetAsync();
}

void TCustomFtpCli::Next1GetAsync()
{
    DisplayLastResponse();
    if (!ReadReplyCode())
        return;
    if (FStatusCode == 125 || FStatusCode == 150) {
        FNext = &TCustomFtpCli::Next2GetAsync;
        return;
    }
    FailTransfer(nullptr);
}

void TCustomFtpCli::Next2GetAsync()
{
    DisplayLastResponse();
    if (!ReadReplyCode())
        return;
    if (FStatusCode == 125 || FStatusCode == 226 || FStatusCode == 250) {
        FinalReplySeen = true;
        Next3GetAsync();
        return;
    }
    FailTransfer("! RETR/LIST/NLST Failed");
}

void TCustomFtpCli::Next3GetAsync()
{
    if (!FinalReplySeen || !DownloadDataClosed)
        return;
    EndTransferStep();
}

// A transfer refused or given up: the data connection and the local file go, and the request ends
// with the server's code; a refusal without a readable code still has to read as a failure.
void TCustomFtpCli::FailTransfer(const char *note)
{
    SetErrorMessage();
    FNext = nullptr;
    CloseDataSocket();
    ReleaseFileStream();
    if (note != nullptr)
        TriggerDisplay(note);
    FRestartOffset = 0;
    StepResult = FStatusCode != 0 ? FStatusCode : 500;
    TriggerRequestDone(StepResult);
}

void TCustomFtpCli::EndTransferStep()
{
    if (DoneReported)
        return;
    TransfertStats();
    FRestartOffset = 0;
    StepResult = LocalTransferError != 0 ? LocalTransferError : DataCloseError;
    TriggerRequestDone(StepResult);
}

// --- Uploads ---

void TCustomFtpCli::ExecPutAsync()
{
    AppendMode = false;
    CurrentRequest = ftpPutAsync;
    DoPutAppendAsync();
}

void TCustomFtpCli::ExecAppendAsync()
{
    AppendMode = true;
    CurrentRequest = ftpAppendAsync;
    DoPutAppendAsync();
}

void TCustomFtpCli::DoPutAppendAsync()
{
    if (!ControlOpen)
        throw FtpException("STOR/APPE: not connected");
    if (LocalFileName.empty())
        throw FtpException("LocalFileName empty");
    CheckReady();
    const std::string command = (AppendMode ? "APPE " : "STOR ") + HostFileName;
    CheckCommandText(command);
    FinalReplySeen = false;
    UploadDataClosed = false;
    DoneReported = false;
    FTransferredBytes = 0;
    DataCloseError = 0;
    LocalTransferError = 0;
    AfterReply = nullptr;
    ++TransferSerial;

    bool cancel = false;
    TriggerReadyToTransmit(cancel);
    if (cancel) {
        FErrorMessage = "426 Transmit cancelled by application";
        FStatusCode = 426;
        TriggerDisplay("! " + FErrorMessage);
        StepResult = 426;
        TriggerRequestDone(426);
        return;
    }
    DataSocket->OnSessionAvailable = [this](TCustomWSocket *, uint16_t e) {
        DataSocketPutSessionAvailable(e);
    };
    try {
        FileStream = std::make_unique<TFileStream>(LocalFileName, fmOpenRead | FShareMode);
        if (FRestartOffset > 0)
            FileStream->Seek(FRestartOffset, soBeginning);
    } catch (const std::exception &) {
        FileStream.reset();
        FErrorMessage = "426 Unable to open local file " + LocalFileName;
        FStatusCode = 426;
        TriggerDisplay("! " + FErrorMessage);
        CloseDataSocket();
        StepResult = 426;
        TriggerRequestDone(426);
        return;
    }
    StateChange(ftpWaitingResponse);
    FNext = &TCustomFtpCli::Next1PutAsync;
    SendCommand(command);
    StartDataWait();
}

void TCustomFtpCli::DataSocketPutSessionAvailable(uint16_t)
{
    int handle = INVALID_SOCKET;
    if (!AcceptDataConnection(handle))
        return;
    DataSocket->OnSessionClosed = [this](TCustomWSocket *, uint16_t e) { DataSocketPutSessionClosed(e); };
    DataSocket->OnDataAvailable = [this](TCustomWSocket *, uint16_t e) { DataSocketPutDataAvailable(e); };
    DataSocket->OnDataSent = [this](TCustomWSocket *, uint16_t e) { DataSocketPutDataSent(e); };
    DataSocket->Dup(handle);
    TransferStartTick = GetTickCount();
    DataSocketPutDataSent(0);
}

void TCustomFtpCli::DataSocketPutDataSent(uint16_t)
{
    if (!FileStream || !Progress())
        return;
    int64_t count = 0;
    try {
        count = FileStream->Read(UploadBuffer.data(), UploadBufferSize);
    } catch (const std::exception &) {
        TriggerDisplay("! Error reading file");
        // The server got only part of the file: the upload fails whatever it answers.
        LocalTransferError = 426;
        if (FErrorMessage.empty())
            FErrorMessage = "426 Error reading local file " + LocalFileName;
        CloseDataSocket();
        return;
    }
    if (count > 0) {
        FTransferredBytes += count;
        DataSocket->Send(UploadBuffer.data(), static_cast<int>(count));
        return;
    }
    DataSocket->Shutdown(2);
    const uint32_t serial = TransferSerial;
    Posts->Post([this, serial] { WMFtpCloseData(serial, 0); });
}

void TCustomFtpCli::WMFtpCloseData(uint32_t Serial, int RepeatCount)
{
    if (Serial != TransferSerial)
        return;
    // Gives the server a few turns of the loop to read the last bytes before the connection goes.
    if (RepeatCount <= 6) {
        Posts->Post([this, Serial, RepeatCount] { WMFtpCloseData(Serial, RepeatCount + 1); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    CloseDataSocket();
}

void TCustomFtpCli::DataSocketPutDataAvailable(uint16_t)
{
    // Nothing is expected from the server on an upload; whatever comes is read and dropped.
    DataSocket->Receive(DataBuffer.data(), 2048);
}

void TCustomFtpCli::DataSocketPutSessionClosed(uint16_t Error)
{
    ReleaseFileStream();
    UploadDataClosed = true;
    DataCloseError = Error;
    Next3PutAsync();
}

void TCustomFtpCli::Next1PutAsync()
{
    DisplayLastResponse();
    if (!ReadReplyCode())
        return;
    if (FStatusCode == 125 || FStatusCode == 150) {
        FNext = &TCustomFtpCli::Next2PutAsync;
        return;
    }
    FailTransfer(nullptr);
}

void TCustomFtpCli::Next2PutAsync()
{
    DisplayLastResponse();
    if (!ReadReplyCode())
        return;
    if (FStatusCode == 226 || FStatusCode == 250) {
        FinalReplySeen = true;
        Next3PutAsync();
        return;
    }
    FailTransfer("! STOR Failed");
}

void TCustomFtpCli::Next3PutAsync()
{
    if (!FinalReplySeen || !UploadDataClosed)
        return;
    EndTransferStep();
}

// --- Progress, statistics, the wait for the data connection ---

bool TCustomFtpCli::Progress()
{
    bool abort = false;
    if (OnProgress)
        OnProgress(this, FTransferredBytes + FRestartOffset, abort);
    if (!abort)
        return true;
    TriggerDisplay("! Abort requested");
    // Bytes after this point are dropped: the transfer fails even if the server then says 226.
    LocalTransferError = 426;
    if (FErrorMessage.empty())
        FErrorMessage = "426 Transfer aborted by the application";
    CloseDataSocket();
    return false;
}

void TCustomFtpCli::TriggerReadyToTransmit(bool &bCancel)
{
    if (OnReadyToTransmit)
        OnReadyToTransmit(this, bCancel);
}

void TCustomFtpCli::TransfertStats()
{
    TransferEndTick = GetTickCount();
    TriggerDisplay("! " + FormatTransferStats(FTransferredBytes, TransferEndTick - TransferStartTick));
}

void TCustomFtpCli::StartDataWait()
{
    const int seconds = DataConnectionWait();
    if (seconds > 0)
        DataWaitTimer->start(seconds * 1000);
}

void TCustomFtpCli::StopDataWait()
{
    DataWaitTimer->stop();
}

void TCustomFtpCli::DataWaitExpired()
{
    if (DoneReported || FState != ftpWaitingResponse)
        return;
    FLastResponse = "425 Data connection could not be opened: the server did not connect within " +
                    std::to_string(DataConnectionWait()) + " seconds";
    FStatusCode = 425;
    TriggerDisplay("! " + FLastResponse);
    FailTransfer(nullptr);
}
