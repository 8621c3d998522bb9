#include "net/WSocket.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include "net/WSocketImpl.h"
#include "util/AppException.h"

TCustomWSocket::TCustomWSocket()
    : Impl(std::make_unique<TImpl>(this))
{}

TCustomWSocket::~TCustomWSocket()
{
    // No events while the owner is going away: its handlers may use members already destroyed.
    // A lookup under way is dropped with the socket.
    Impl->CloseHandleSilently();
}

TSocketState TCustomWSocket::State() const
{
    return Impl->State;
}

int TCustomWSocket::LastError() const
{
    return Impl->LastError;
}

const std::string &TCustomWSocket::DnsResult() const
{
    return Impl->DnsResult;
}

TSocket TCustomWSocket::HSocket() const
{
    return Impl->Fd;
}

const std::vector<std::string> &TCustomWSocket::DnsResults() const
{
    return Impl->DnsResults;
}

void TCustomWSocket::DnsLookup(const std::string &hostName)
{
    if (hostName.empty()) {
        Impl->LastError = WSAEINVAL;
        throw ESocketException("DNS lookup: invalid host name.", WSAEINVAL);
    }
    // A new lookup replaces the pending one; the old answer is dropped.
    Impl->DnsQuery.Cancel();
    const std::string host = UnbracketedHost(hostName);
    if (const auto numeric = NumericAddress(host, 0)) {
        Impl->DnsName = host;
        Impl->DnsResult = AddressText(numeric->Get());
        Impl->DnsResults = {Impl->DnsResult};
        TriggerDnsLookupDone(0);
        return;
    }
    TImpl *impl = Impl.get();
    Impl->DnsQuery.Start(host, [impl, host](const THostAddresses &found) { impl->DnsAnswered(host, found); });
}

void TCustomWSocket::CancelDnsLookup()
{
    if (!Impl->DnsQuery.Pending())
        return;
    Impl->DnsQuery.Cancel();
    Impl->LastError = WSAEINTR;
    TriggerDnsLookupDone(WSAEINTR);
}

void TCustomWSocket::Connect()
{
    if (Impl->InUse())
        Impl->Fail(WSAEISCONN, "Connect");
    TakeTlsSettings();
    Impl->TargetPort = Impl->PortNumber("Connect");
    const std::string host = UnbracketedHost(Addr);
    if (host.empty())
        Impl->Fail(WSAEDESTADDRREQ, "Connect");
    Impl->ConnectFailurePosted = false;
    Impl->ChangeState(wsConnecting);
    if (NumericAddress(host, 0)) {
        Impl->ConnectToAddresses({host});
    } else if (host == Impl->DnsName && !Impl->DnsResults.empty()) {
        Impl->ConnectToAddresses(Impl->DnsResults);
    } else {
        // Never a blocking lookup here: the name's addresses come from the event loop.
        TImpl *impl = Impl.get();
        Impl->ConnectQuery.Start(host,
                                 [impl](const THostAddresses &found) { impl->ConnectLookupAnswered(found); });
    }
}

void TCustomWSocket::TakeTlsSettings()
{
    Impl->TlsWanted = TlsMode != tlsNone;
    Impl->TlsSettings = {TlsHostName.empty() ? Addr : TlsHostName, TlsCAFile, TlsMode == tlsVerify,
                         TlsResumeSession};
    Impl->TlsErrorText.clear();
    Impl->TlsCloseNotify = false;
    Impl->TlsInfo = {};
    Impl->TlsResumed = false;
    Impl->TlsOffered.reset();
}

void TCustomWSocket::StartTls()
{
    // Plaintext still queued would reach the server inside the TLS stream, or be lost.
    if (Impl->State != wsConnected || Impl->Tls || TlsMode == tlsNone || !Impl->QueueEmpty() ||
        Impl->SendShut)
        Impl->Fail(WSAEINVAL, "StartTls");
    TakeTlsSettings();
    // The bytes whose drain was owed have left before TLS: their OnDataSent is not owed any more.
    Impl->DataSentPending = false;
    // Back to connecting: the write notifier runs the same steps as after a TCP connect, so the
    // handshake starts from the event loop and ends in OnSessionConnected as for Connect.
    Impl->ChangeState(wsConnecting);
    Impl->UpdateNotifiers();
}

int TCustomWSocket::Send(const void *data, int length)
{
    if (length < 0 || (data == nullptr && length > 0)) {
        Impl->LastError = WSAEFAULT;
        return -1;
    }
    if (Impl->State != wsConnected || Impl->PeerError != 0) {
        Impl->LastError = Impl->PeerError != 0 ? Impl->PeerError : WSAENOTCONN;
        return -1;
    }
    if (Impl->SendShut) {
        Impl->LastError = WSAESHUTDOWN;
        return -1;
    }
    if (length == 0)
        return 0;
    const char *bytes = static_cast<const char *>(data);
    size_t rest = static_cast<size_t>(length);
    if (Impl->QueueEmpty()) {
        size_t written = 0;
        if (!Impl->WriteSome(bytes, rest, written)) {
            Impl->UpdateNotifiers();
            return -1;
        }
        bytes += written;
        rest -= written;
    }
    if (rest > 0)
        Impl->Enqueue(bytes, rest);
    Impl->DataSentPending = true;
    // All of it went out at once: OnDataSent is owed without watching the descriptor for it.
    if (Impl->QueueEmpty())
        Impl->PostDataSent();
    Impl->UpdateNotifiers();
    return length;
}

int TCustomWSocket::SendStr(const std::string &text)
{
    return Send(text.data(), static_cast<int>(text.size()));
}

int64_t TCustomWSocket::BufferedByteCount() const
{
    return static_cast<int64_t>(Impl->SendBuffer.size() - Impl->SendOffset);
}

int TCustomWSocket::Receive(void *buffer, int maxLength)
{
    if (Impl->Fd == INVALID_SOCKET) {
        Impl->LastError = WSAENOTCONN;
        return -1;
    }
    if (buffer == nullptr || maxLength <= 0) {
        Impl->LastError = WSAEINVAL;
        return -1;
    }
    if (Impl->Tls)
        return Impl->TlsReceive(static_cast<char *>(buffer), maxLength);
    ssize_t n;
    do {
        n = ::recv(Impl->Fd, buffer, static_cast<size_t>(maxLength), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) {
        Impl->MoreDataLikely = n == maxLength;
        Impl->ProbeNext = n == 0;
        return static_cast<int>(n);
    }
    Impl->ReceiveFailed();
    return -1;
}

int TCustomWSocket::ReceiveWith(const std::function<int64_t(int socket, int maxLength)> &reader,
                                int maxLength)
{
    if (Impl->Fd == INVALID_SOCKET) {
        Impl->LastError = WSAENOTCONN;
        return -1;
    }
    if (maxLength <= 0) {
        Impl->LastError = WSAEINVAL;
        return -1;
    }
    if (Impl->Tls) {
        Impl->LastError = WSAEOPNOTSUPP;
        return -1;
    }
    const int64_t n = reader(Impl->Fd, maxLength);
    if (n >= 0) {
        Impl->MoreDataLikely = n == maxLength;
        Impl->ProbeNext = n == 0;
        return static_cast<int>(n);
    }
    Impl->ReceiveFailed();
    return -1;
}

void TCustomWSocket::Close()
{
    if (!Impl->InUse())
        return;
    if (Impl->Fd == INVALID_SOCKET) {
        // Between two addresses of a connect, or waiting for its name's addresses.
        Impl->CloseHandleSilently();
        TriggerSessionClosed(0);
        return;
    }
    if (Impl->Tls && Impl->State == wsConnected)
        Impl->Tls->SendCloseNotify();
    ::shutdown(Impl->Fd, SHUT_RDWR);
    if (LingerOnOff == wsLingerOn) {
        // Lingering would make close block the event loop, and a zero time-out would throw
        // away bytes the system has not delivered yet; in both cases let the system finish the
        // close in the background.
        int unsent = 0;
        if (LingerTimeout > 0 || (ioctl(Impl->Fd, SIOCOUTQ, &unsent) == 0 && unsent > 0)) {
            linger off{};
            setsockopt(Impl->Fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        }
    }
    Impl->CloseHandleSilently();
    TriggerSessionClosed(0);
}

void TCustomWSocket::Abort()
{
    if (!Impl->InUse())
        return;
    // A reset: nothing still queued is delivered and close never waits.
    linger reset{1, 0};
    if (Impl->Fd != INVALID_SOCKET)
        setsockopt(Impl->Fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    Impl->CloseHandleSilently();
    TriggerSessionClosed(0);
}

void TCustomWSocket::Shutdown(int how)
{
    if (Impl->Fd == INVALID_SOCKET)
        return;
    if (how == SHUT_WR && Impl->State == wsConnected && !Impl->QueueEmpty()) {
        Impl->SendShut = true;
        Impl->ShutWhenDrained = true;
        return;
    }
    if (how != SHUT_RD && Impl->Tls && Impl->State == wsConnected)
        Impl->Tls->SendCloseNotify();
    if (::shutdown(Impl->Fd, how) != 0) {
        Impl->LastError = LastErrno();
        return;
    }
    if (how == SHUT_WR || how == SHUT_RDWR) {
        // What is still queued can no longer go out.
        Impl->SendShut = true;
        Impl->SendBuffer.clear();
        Impl->SendOffset = 0;
        Impl->DataSentPending = false;
        Impl->UpdateNotifiers();
    }
}

void TCustomWSocket::Listen()
{
    if (Impl->InUse())
        Impl->Fail(WSAEISCONN, "Listen");
    Impl->TlsWanted = false;
    const uint16_t port = Impl->PortNumber("Listen");
    // An address only: a name would need a lookup, which cannot answer inside this call.
    const auto local = NumericAddress(Addr.empty() ? std::string("0.0.0.0") : Addr, port);
    if (!local)
        Impl->Fail(WSAEINVAL, "Listen");
    const TSocket fd = ::socket(local->Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Impl->Fail(LastErrno(), "socket");
    Impl->OpenHandle(fd);
    Impl->ChangeState(wsOpened);
    const int one = 1;
    // Only a fixed port needs to be taken again while old connections on it wait out their time.
    // For any free port (0) the option would confine Linux's search to half of the ephemeral
    // range, where the closed connections of a long run of transfers crowd it: each bind then
    // checks hundreds of taken ports.
    if (port != 0)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // "::" takes IPv6 connections only, as "0.0.0.0" takes IPv4 ones: an IPv4 peer would otherwise
    // show as an IPv4-mapped address.
    if (local->Family() == AF_INET6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    const char *function = nullptr;
    if (::bind(fd, local->Get(), local->Length) != 0)
        function = "bind";
    else if (::listen(fd, SOMAXCONN) != 0)
        function = "listen";
    if (function != nullptr) {
        const int error = LastErrno();
        Impl->CloseHandleSilently();
        Impl->Fail(error, function);
    }
    Impl->ChangeState(wsListening);
    Impl->UpdateNotifiers();
}

TSocket TCustomWSocket::Accept()
{
    if (Impl->State != wsListening) {
        Impl->LastError = WSAEINVAL;
        return INVALID_SOCKET;
    }
    TSocket fd;
    do {
        fd = ::accept4(Impl->Fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        Impl->LastError = LastErrno();
    return fd;
}

void TCustomWSocket::Dup(TSocket handle)
{
    if (handle < 0)
        Impl->Fail(WSAEINVAL, "Dup");
    if (Impl->InUse())
        Impl->Fail(WSAEISCONN, "Dup");
    Impl->TlsWanted = false;
    const int flags = fcntl(handle, F_GETFL);
    if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0)
        Impl->Fail(LastErrno(), "Dup");
    fcntl(handle, F_SETFD, FD_CLOEXEC);
    Impl->OpenHandle(handle);
    Impl->ApplyLinger();
    Impl->ChangeState(wsConnected);
    Impl->UpdateNotifiers();
}

std::string TCustomWSocket::GetXAddr() const
{
    std::string addr;
    int port = 0;
    return GetSockName(addr, port) == 0 ? addr : std::string();
}

std::string TCustomWSocket::GetXPort() const
{
    std::string addr;
    int port = 0;
    return GetSockName(addr, port) == 0 ? std::to_string(port) : std::string();
}

std::string TCustomWSocket::GetPeerAddr() const
{
    return PeerAddressOf(Impl->Fd);
}

std::string TCustomWSocket::GetPeerPort() const
{
    const int port = PeerPortOf(Impl->Fd);
    return port != 0 ? std::to_string(port) : std::string();
}

const std::string &TCustomWSocket::TlsErrorText() const
{
    return Impl->TlsErrorText;
}

bool TCustomWSocket::TlsCloseNotifyReceived() const
{
    return Impl->TlsCloseNotify;
}

const TTlsInfo &TCustomWSocket::TlsInfo() const
{
    return Impl->TlsInfo;
}

std::shared_ptr<TTlsSession> TCustomWSocket::TlsSession() const
{
    if (Impl->Tls && Impl->Tls->Session())
        return Impl->Tls->Session();
    return Impl->TlsOffered;
}

bool TCustomWSocket::TlsSessionResumed() const
{
    return Impl->TlsResumed;
}

int TCustomWSocket::GetSockName(std::string &addr, int &port) const
{
    if (Impl->Fd == INVALID_SOCKET)
        return WSAENOTSOCK;
    sockaddr_storage sa{};
    socklen_t length = sizeof sa;
    if (getsockname(Impl->Fd, reinterpret_cast<sockaddr *>(&sa), &length) != 0)
        return LastErrno();
    addr = AddressText(reinterpret_cast<const sockaddr *>(&sa));
    port = AddressPort(reinterpret_cast<const sockaddr *>(&sa));
    return 0;
}

void TCustomWSocket::ProcessMessages()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TCustomWSocket::TriggerDnsLookupDone(uint16_t error)
{
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, error);
}

void TCustomWSocket::TriggerSessionConnected(uint16_t error)
{
    if (OnSessionConnected)
        OnSessionConnected(this, error);
}

void TCustomWSocket::TriggerSessionClosed(uint16_t error)
{
    if (OnSessionClosed)
        OnSessionClosed(this, error);
}

void TCustomWSocket::TriggerDataAvailable(uint16_t error)
{
    try {
        if (OnDataAvailable)
            OnDataAvailable(this, error);
    } catch (...) {
        // Dropped on purpose: a data handler that fails loses only what it was reading, and the
        // notifier calls it again for the bytes still there.
    }
}

void TCustomWSocket::TriggerDataSent(uint16_t error)
{
    if (OnDataSent)
        OnDataSent(this, error);
}

void TCustomWSocket::TriggerSessionAvailable(uint16_t error)
{
    if (OnSessionAvailable)
        OnSessionAvailable(this, error);
}
