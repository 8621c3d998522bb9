#include "ftp/FtpTransferCli.h"

#include <chrono>
#include <thread>
#include <unistd.h>

#include "ftp/FtpCodes.h"
#include "ftp/FtpFormat.h"
#include "net/SocketAddress.h"
#include "net/WSocket.h"
#include "util/Clock.h"
#include "util/Posting.h"

// The data connection: taking the server's connection (active mode) or connecting to the server's
// port (passive mode), receiving into the local file, feeding the local file to an upload, the
// pacing of an upload's close, and the close itself.

namespace {

bool IsOpen(const TWSocket &socket)
{
    return socket.State() != wsClosed && socket.State() != wsInvalidState;
}

} // namespace

void TFtpTransferCli::CloseDataSocket()
{
    // A listener, or a connection still being made, has no close handler: closing it ends the data
    // connection's part all the same.
    if (DataSocket->State() == wsListening || DataSocket->State() == wsConnecting)
        Transfer.DataClosed = true;
    if (IsOpen(*DataSocket))
        DataSocket->Close();
}

void TFtpTransferCli::DropTransfer()
{
    DataSocket->OnSessionClosed = nullptr;
    CloseDataSocket();
    ReleaseFileStream();
    Transfer.EarlyData.clear();
}

void TFtpTransferCli::ReleaseFileStream()
{
    Transfer.FileStream.reset();
}

bool TFtpTransferCli::AcceptDataConnection(int &Handle)
{
    Handle = DataSocket->Accept();
    if (Handle == INVALID_SOCKET)
        return false;
    // Anyone who can reach the listening port could otherwise feed the local file: only the server
    // the control connection talks to may connect, and the real one is still awaited. Both
    // texts are the socket component's canonical form of the address, IPv4 or IPv6, so equal
    // addresses read the same.
    const std::string peer = PeerAddressOf(Handle);
    if (peer.empty() || peer != Control.PeerAddress()) {
        ::close(Handle);
        TriggerDisplay("! Data connection from " + (peer.empty() ? std::string("an unknown address") : peer) +
                       " refused: not the server's address");
        return false;
    }
    DataSocket->Close();
    return true;
}

void TFtpTransferCli::DataSessionAvailable()
{
    int handle = INVALID_SOCKET;
    if (!AcceptDataConnection(handle))
        return;
    DataSocket->Dup(handle);
    DataConnectionOpened();
}

void TFtpTransferCli::ConnectDataSocket()
{
    DataSocket->OnSessionAvailable = nullptr;
    DataSocket->OnSessionClosed = nullptr;
    DataSocket->OnDataAvailable = nullptr;
    DataSocket->OnDataSent = nullptr;
    CloseDataSocket();
    Transfer.DataClosed = false;
    DataSocket->OnSessionConnected = [this](TCustomWSocket *, uint16_t e) { DataConnected(e); };
    DataSocket->Proto = "tcp";
    // Whatever address the reply named: a hostile or mistaken server cannot send this side's
    // connection anywhere but to itself.
    DataSocket->Addr = Control.PeerAddress();
    DataSocket->Port = std::to_string(Request.PassivePort);
    try {
        DataSocket->Connect();
    } catch (const ESocketException &e) {
        DataConnected(static_cast<uint16_t>(e.ErrorCode != 0 ? e.ErrorCode : WSAEINVAL));
    }
}

void TFtpTransferCli::DataConnected(uint16_t Error)
{
    // A late answer for a transfer that has already ended.
    if (!InTransfer() || !Transfer.Passive)
        return;
    if (Error == 0)
        return DataConnectionOpened();
    Request.LastResponse = std::to_string(FtpCode::CantOpenData) +
                           " Data connection could not be opened: " + WSocketErrorDesc(Error) +
                           " (Winsock error #" + std::to_string(Error) + ")";
    Request.StatusCode = FtpCode::CantOpenData;
    TriggerDisplay("! " + Request.LastResponse);
    FailTransfer(nullptr);
}

void TFtpTransferCli::DataConnectionOpened()
{
    StopDataWait();
    NetworkProgress();
    Transfer.DataOpened = true;
    DataSocket->OnSessionClosed = [this](TCustomWSocket *, uint16_t e) { DataSessionClosed(e); };
    if (Transfer.Upload) {
        DataSocket->OnDataAvailable = [this](TCustomWSocket *, uint16_t) { UploadDataAvailable(); };
        DataSocket->OnDataSent = [this](TCustomWSocket *, uint16_t) { UploadDataSent(); };
    } else {
        DataSocket->OnDataAvailable = [this](TCustomWSocket *, uint16_t) { DownloadDataAvailable(); };
        DataSocket->OnDataSent = nullptr;
    }
    Transfer.StartTick = GetTickCount();
    if (Transfer.Upload)
        UploadDataSent();
}

void TFtpTransferCli::DataSessionClosed(uint16_t Error)
{
    ReleaseFileStream();
    Transfer.DataClosed = true;
    Request.DataCloseError = Error;
    if (Step() == TFtpStep::WaitingForDataClose)
        EndTransfer();
}

// --- Downloads ---

void TFtpTransferCli::DownloadDataAvailable()
{
    if (!Progress())
        return;
    // Once the file is open, a plain connection's bytes go straight from the socket into it.
    const bool direct = Step() != TFtpStep::WaitingForDataConnection && Request.LocalTransferError == 0 &&
                        !DisplayFlag && Transfer.FileStream && Transfer.FileStream->ReceivesFromSocket();
    int received;
    try {
        received = direct ? DataSocket->ReceiveWith(
                                [this](int socket, int maxLength) {
                                    return Transfer.FileStream->ReceiveFrom(socket, maxLength);
                                },
                                DataReadSize)
                          : DataSocket->Receive(DataBuffer.get(), DataReadSize);
    } catch (const std::exception &e) {
        LocalWriteFailed(e.what());
        return;
    }
    if (received == 0)
        return;
    if (received < 0) {
        if (DataSocket->State() == wsConnected && DataSocket->LastError() != WSAEWOULDBLOCK) {
            TriggerDisplay("! Data: Receive error " + std::to_string(DataSocket->LastError()));
            DataSocket->Shutdown(2);
        }
        return;
    }
    NetworkProgress();
    Request.TransferredBytes += received;
    if (Step() == TFtpStep::WaitingForDataConnection && Request.LocalTransferError == 0) {
        // Read before the go-ahead that was sent first: held until the local file may be opened.
        if (Transfer.EarlyData.size() + static_cast<std::size_t>(received) > EarlyDataLimit) {
            Transfer.EarlyData.clear();
            TriggerDisplay("! Data before the server accepted the transfer");
            FailLocally(FtpCode::TransferAborted, "Data came before the server accepted the transfer");
            CloseDataSocket();
            return;
        }
        Transfer.EarlyData.append(DataBuffer.get(), static_cast<std::size_t>(received));
    } else if (!direct && !WriteLocal(DataBuffer.get(), static_cast<std::size_t>(received))) {
        return;
    }
    if (DisplayFlag)
        DisplayData(DataBuffer.get(), received);
}

bool TFtpTransferCli::WriteLocal(const char *Data, std::size_t Length)
{
    if (!Transfer.FileStream)
        return true;
    try {
        Transfer.FileStream->Write(Data, static_cast<int64_t>(Length));
        return true;
    } catch (const std::exception &e) {
        LocalWriteFailed(e.what());
        return false;
    }
}

void TFtpTransferCli::LocalWriteFailed(const std::string &reason)
{
    TriggerDisplay("! Error writing local file");
    // The file misses bytes now: whatever the server answers, the transfer has failed.
    FailLocally(FtpCode::LocalFileError,
                "Error writing local file " + LocalFileName + ": " + LocalFileReason(reason, LocalFileName));
    ReleaseFileStream();
    DataSocket->Shutdown(2);
}

void TFtpTransferCli::DisplayData(const char *Data, int Length)
{
    for (const std::string &piece : SplitDataLines(std::string_view(Data, static_cast<std::size_t>(Length))))
        TriggerDisplay("! Data: " + piece);
}

// --- Uploads ---

void TFtpTransferCli::UploadDataSent()
{
    if (!Transfer.FileStream || !Progress())
        return;
    int64_t count = 0;
    try {
        count = Transfer.FileStream->Read(UploadBuffer.data(), UploadBufferSize);
    } catch (const std::exception &e) {
        TriggerDisplay("! Error reading file");
        // The server got only part of the file: the upload fails whatever it answers.
        FailLocally(FtpCode::TransferAborted, "Error reading local file " + LocalFileName + ": " +
                                                  LocalFileReason(e.what(), LocalFileName));
        CloseDataSocket();
        return;
    }
    NetworkProgress();
    if (count > 0) {
        Request.TransferredBytes += count;
        DataSocket->Send(UploadBuffer.data(), static_cast<int>(count));
        return;
    }
    DataSocket->Shutdown(2);
    const uint32_t serial = TransferSerial;
    Posts->Post([this, serial] { WMFtpCloseData(serial, 0); });
}

void TFtpTransferCli::WMFtpCloseData(uint32_t Serial, int RepeatCount)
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

void TFtpTransferCli::UploadDataAvailable()
{
    // Nothing is expected from the server on an upload; whatever comes is read and dropped.
    DataSocket->Receive(DataBuffer.get(), 2048);
}
