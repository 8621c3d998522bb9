#include "ftp/FtpTransferCli.h"

#include <unistd.h>

#include <algorithm>

#include "ftp/FtpCodes.h"
#include "ftp/FtpFormat.h"
#include "net/SocketAddress.h"
#include "net/TlsConnection.h"
#include "net/WSocket.h"
#include "util/Clock.h"

// The data connection: taking the server's connection (active mode) or connecting to the server's
// port (passive mode), receiving into the local file, feeding the local file to an upload, and
// the close.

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
    KeepDataSession();
    DataSocket->OnSessionClosed = nullptr;
    CloseDataSocket();
    ReleaseFileStream();
    Transfer.EarlyData.clear();
}

void TFtpTransferCli::KeepDataSession()
{
    // Servers that let a TLS 1.3 session be resumed only once (vsftpd among them) offer a new one
    // on each data connection: the next data connection resumes that.
    if (!Transfer.Tls)
        return;
    if (std::shared_ptr<TTlsSession> offered = DataSocket->TlsSession())
        Control.Session.DataSession = std::move(offered);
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
    if (!Control.Session.DataProtected)
        return DataConnectionOpened();
    // The server connected, yet this side is the TLS client, as on every data connection.
    DataSocket->OnSessionConnected = [this](TCustomWSocket *, uint16_t e) { DataConnected(e); };
    UseDataTls();
    try {
        DataSocket->StartTls();
    } catch (const ESocketException &e) {
        DataConnected(static_cast<uint16_t>(e.ErrorCode != 0 ? e.ErrorCode : WSAEINVAL));
    }
}

void TFtpTransferCli::UseDataTls()
{
    Transfer.Tls = Control.Session.DataProtected;
    if (!Transfer.Tls) {
        DataSocket->TlsMode = tlsNone;
        return;
    }
    const TFtpTlsOptions tls = TlsOptions();
    DataSocket->TlsMode = tls.Verify ? tlsVerify : tlsNoVerify;
    DataSocket->TlsHostName = tls.HostName;
    DataSocket->TlsCAFile = tls.CAFile;
    // Servers take a data connection only from the client of the control connection: the one
    // that resumes its TLS session (or the newest one a data connection was offered).
    DataSocket->TlsResumeSession =
        Control.Session.DataSession ? Control.Session.DataSession : Control.TlsSession();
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
    UseDataTls();
    try {
        DataSocket->Connect();
    } catch (const ESocketException &e) {
        DataConnected(static_cast<uint16_t>(e.ErrorCode != 0 ? e.ErrorCode : WSAEINVAL));
    }
}

void TFtpTransferCli::DataConnected(uint16_t Error)
{
    // A late answer for a transfer that has already ended.
    if (!InTransfer())
        return;
    if (Error == 0)
        return DataConnectionOpened();
    const std::string &tls = DataSocket->TlsErrorText();
    Request.LastResponse =
        std::to_string(FtpCode::CantOpenData) + " Data connection could not be opened: " +
        (Error == WSAETLSFAILED && !tls.empty()
             ? tls
             : WSocketErrorDesc(Error) + " (Winsock error #" + std::to_string(Error) + ")");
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
    KeepDataSession();
    if (Transfer.Tls) {
        // Without close_notify, anyone on the way may have cut the data short: only the size
        // the server announced can show that nothing is missing.
        const bool whole = Request.RemoteFileSize > 0 &&
                           Request.RestartOffset + Request.TransferredBytes == Request.RemoteFileSize;
        if (InTransfer() && !Transfer.Upload && Error == 0 && Request.LocalTransferError == 0 &&
            !DataSocket->TlsCloseNotifyReceived() && !whole) {
            TriggerDisplay("! The data connection ended without TLS close_notify");
            FailLocally(FtpCode::TransferAborted,
                        "The data connection ended without TLS close_notify: the data may be cut short");
        }
    }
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
                        !DisplayFlag && !Transfer.Tls && Transfer.FileStream &&
                        Transfer.FileStream->ReceivesFromSocket();
    // A range takes no byte past its end.
    const int room =
        Transfer.Limit > 0
            ? static_cast<int>(std::min<int64_t>(DataReadSize, Transfer.Limit - Request.TransferredBytes))
            : DataReadSize;
    if (room <= 0)
        return;
    int received;
    try {
        received = direct ? DataSocket->ReceiveWith(
                                [this](int socket, int maxLength) {
                                    return Transfer.FileStream->ReceiveFrom(socket, maxLength);
                                },
                                room)
                          : DataSocket->Receive(DataBuffer.get(), room);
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
    if (Step() != TFtpStep::WaitingForDataConnection)
        CheckRangeComplete();
}

bool TFtpTransferCli::WriteLocal(const char *Data, std::size_t Length)
{
    if (Transfer.ToMemory) {
        if (Transfer.Memory.size() + Length > ListingLimit) {
            TriggerDisplay("! The listing is too large");
            FailLocally(FtpCode::TransferAborted, "The listing is larger than " +
                                                      std::to_string(ListingLimit / (1024 * 1024)) + " MiB");
            DataSocket->Shutdown(2);
            return false;
        }
        Transfer.Memory.append(Data, Length);
        return true;
    }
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
    if (!Transfer.FileStream || Transfer.AllSent || !Progress())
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
    // The end of the file: the sending side is shut once the queue is out (with TLS, after
    // close_notify), and the server closes the connection when it has read it all.
    Transfer.AllSent = true;
    DataSocket->Shutdown(1);
}

void TFtpTransferCli::UploadDataAvailable()
{
    // Nothing is expected from the server on an upload; whatever comes is read and dropped.
    DataSocket->Receive(DataBuffer.get(), 2048);
}
