#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ftp/FtpSessionCli.h"

class TWSocket;

// Transfers: the data connection (announced with PORT or EPRT, or asked for with EPSV or PASV),
// the set-up downloads (RETR, LIST, NLST) and uploads (STOR, APPE) share, the server's replies to
// a transfer, the bytes between the data connection and the local file, progress and statistics.
class TFtpTransferCli : public TFtpSessionCli
{
public:
    TFtpTransferCli();
    ~TFtpTransferCli() override;

    virtual void PortAsync();
    virtual void ExecGetAsync();
    virtual void ExecPutAsync();
    virtual void ExecAppendAsync();
    virtual void ExecDirAsync();
    virtual void ExecLsAsync();

protected:
    virtual void TriggerReadyToTransmit(bool &bCancel);
    // Fires OnProgress; false when the handler asked to abort the transfer.
    virtual bool Progress();
    virtual void TransfertStats();

    void TransferReplyLine(TFtpReplyRole Role) override;
    void DropTransfer() override;
    void CloseDataSocket() override;
    void DataWaitExpired() override;

    // --- Transfers (FtpTransfer.cpp) ---
    // The data-connection step of passive mode: EPSV, or PASV once EPSV was refused.
    void PassiveAsync();
    void PassiveReplyLine();
    // The set-up downloads and uploads share: checks, a fresh transfer, the local file where it is
    // opened before the command (uploads), the listener's handler, the command and the wait.
    void StartTransfer(TFtpRequest Kind, const std::string &Verb, bool Upload);
    bool OpenUploadFile();
    void OpenDownloadFile();
    void GoAheadLine();
    void FinalReplyLine();
    void EndTransfer();
    void FailTransfer(const char *note);
    // A failure on this side of a running transfer: noted, and the request will fail with Code.
    void FailLocally(int32_t Code, const std::string &Text);

    // --- The data connection (FtpDataLink.cpp) ---
    // Takes the server's data connection; false when the caller is not the control connection's
    // peer (refused, and the listener keeps waiting).
    bool AcceptDataConnection(int &Handle);
    void DataSessionAvailable();
    // Passive mode: connects to the port the server named, at the server's own address.
    void ConnectDataSocket();
    void DataConnected(uint16_t Error);
    // The data connection is up, accepted or connected: its handlers, the start of the statistics.
    void DataConnectionOpened();
    void DownloadDataAvailable();
    bool WriteLocal(const char *Data, std::size_t Length);
    // The local file refused bytes: the transfer fails and the data connection is shut.
    void LocalWriteFailed(const std::string &reason);
    void UploadDataSent();
    void UploadDataAvailable();
    void DataSessionClosed(uint16_t Error);
    void WMFtpCloseData(uint32_t Serial, int RepeatCount);
    void DisplayData(const char *Data, int Length);
    void ReleaseFileStream();

    std::unique_ptr<TWSocket> DataSocket;

private:
    // Numbers each transfer, so that a close-data message left over from an earlier one is ignored.
    uint32_t TransferSerial = 0;
    std::array<char, UploadBufferSize> UploadBuffer{};
    // Left uninitialised: most of it is seldom touched, and zeroing it would cost every client.
    std::unique_ptr<char[]> DataBuffer;
};
