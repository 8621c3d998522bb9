/*
 * Owns the control connection's socket and turns its notifications into the handlers the client
 * sets: lookup done, connected, one call per complete reply line, line too long, and closed.
 * Received bytes go into Cutter, which yields lines. TakeReply feeds those lines to Reader, which
 * tracks multi-line replies and their code, and keeps Owed true from a send until a final, non-1xx
 * reply ends. Lookup starts each connection afresh, and Open and Session reset whenever the
 * connection closes.
 */
#include "ftp/FtpControl.h"

#include "net/WSocket.h"

TFtpControl::TFtpControl()
    : Socket(std::make_unique<TWSocket>())
{
    // Each socket handler captures this; the destructor clears them before the socket goes.
    Socket->OnDnsLookupDone = [this](TCustomWSocket *, uint16_t e) {
        if (OnLookupDone)
            OnLookupDone(e);
    };
    Socket->OnSessionConnected = [this](TCustomWSocket *, uint16_t e) { SessionConnected(e); };
    Socket->OnDataAvailable = [this](TCustomWSocket *, uint16_t e) { DataAvailable(e); };
    Socket->OnSessionClosed = [this](TCustomWSocket *, uint16_t e) { SessionClosed(e); };
}

TFtpControl::~TFtpControl()
{
    // The socket may still report while it is torn down; nothing of the client may run then.
    Socket->OnDnsLookupDone = nullptr;
    Socket->OnSessionConnected = nullptr;
    Socket->OnDataAvailable = nullptr;
    Socket->OnSessionClosed = nullptr;
}

void TFtpControl::Lookup(const std::string &hostName)
{
    // Leftover bytes, a half-read reply or a pending reply obligation from the last connection
    // would otherwise be taken as the new server's.
    Cutter.Clear();
    Reader.Reset();
    Session = TFtpSession{};
    Owed = false;
    HostName = hostName;
    Socket->DnsLookup(hostName);
}

void TFtpControl::CancelLookup()
{
    Socket->CancelDnsLookup();
}

namespace {

void UseTls(TWSocket &socket, const TFtpTlsOptions &options)
{
    socket.TlsMode = options.Verify ? tlsVerify : tlsNoVerify;
    socket.TlsHostName = options.HostName;
    socket.TlsCAFile = options.CAFile;
}

} // namespace

void TFtpControl::Connect(const std::string &port, const TFtpTlsOptions *implicitTls)
{
    // The name, not one address: Connect tries each address the lookup found in turn.
    Socket->Addr = HostName;
    Socket->Proto = "tcp";
    Socket->Port = port;
    Socket->TlsMode = tlsNone;
    if (implicitTls != nullptr)
        UseTls(*Socket, *implicitTls);
    Socket->Connect();
}

void TFtpControl::StartTls(const TFtpTlsOptions &options)
{
    UseTls(*Socket, options);
    Socket->StartTls();
}

void TFtpControl::SessionConnected(uint16_t Error)
{
    // Success also records whether the socket speaks TLS, implicit or after StartTls.
    if (Error == 0) {
        Open = true;
        Session.Tls = Socket->TlsMode != tlsNone;
    } else if (Open) {
        // A failed handshake on the open connection: the socket has closed itself.
        SessionClosed(Error);
        // OnConnected is not called in this case: the client hears of it as a close.
        return;
    }
    if (OnConnected)
        OnConnected(Error);
}

void TFtpControl::Send(const std::string &command)
{
    if (Socket->State() != wsConnected)
        return;
    Socket->SendStr(command + "\r\n");
    Owed = true;
}

void TFtpControl::Close()
{
    if (Socket->State() != wsClosed)
        Socket->Close();
}

bool TFtpControl::NotClosed() const
{
    return Socket->State() != wsClosed;
}

bool TFtpControl::TakeReply(std::string_view line, int32_t &Code)
{
    const bool ended = Reader.Take(line);
    Code = Reader.Code();
    // A 1xx reply is preliminary, so another reply is still owed: 150 keeps Owed true, and the 226
    // that follows clears it.
    if (ended && (Code < 100 || Code > 199))
        Owed = false;
    return ended;
}

std::string TFtpControl::LocalAddress() const
{
    std::string addr;
    int port = 0;
    Socket->GetSockName(addr, port);
    return addr;
}

std::string TFtpControl::PeerAddress() const
{
    return Socket->GetPeerAddr();
}

const std::string &TFtpControl::TlsErrorText() const
{
    return Socket->TlsErrorText();
}

const TTlsInfo &TFtpControl::TlsInfo() const
{
    return Socket->TlsInfo();
}

std::shared_ptr<TTlsSession> TFtpControl::TlsSession() const
{
    return Socket->TlsSession();
}

void TFtpControl::DataAvailable(uint16_t Error)
{
    // With the buffer full, nothing is read in this notification.
    if (Cutter.FreeLength() <= 0)
        return;
    const int received = Socket->Receive(Cutter.FreeSpace(), Cutter.FreeLength());
    // Zero bytes means the server closed its side; closing the socket brings OnClosed through
    // SessionClosed.
    if (received == 0) {
        Socket->Close();
        return;
    }
    if (received < 0)
        return;
    Cutter.Commit(received);
    std::string line;
    while (Cutter.NextLine(line)) {
        if (OnLine && !OnLine(line, Error))
            return;
    }
    if (Cutter.Overflowed()) {
        // Nothing sensible can follow a reply that cannot be read.
        Cutter.Clear();
        Reader.Reset();
        if (OnLineTooLong)
            OnLineTooLong();
    }
}

void TFtpControl::SessionClosed(uint16_t Error)
{
    // Taken before clearing, so OnClosed can tell a failed connect from the loss of an established
    // connection.
    const bool wasOpen = Open;
    Open = false;
    Session = TFtpSession{};
    if (OnClosed)
        OnClosed(Error, wasOpen);
}
