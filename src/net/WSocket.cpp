#include "net/WSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QSocketNotifier>

#include "util/AppException.h"
#include "util/Posting.h"

namespace {

// Above this the send queue's memory is given back when the connection ends.
constexpr size_t KeptQueueCapacity = 1 << 20;

int LastErrno()
{
    return WSocketErrorFromErrno(errno);
}

std::string AddrText(const sockaddr_in &sa)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    return text;
}

bool IsDigits(const std::string &text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The port number of Port: digits, or a service name the system knows for the protocol.
// Returns -1 for anything else.
int ResolvePort(const std::string &port, const std::string &proto)
{
    if (IsDigits(port)) {
        if (port.size() > 5)
            return -1;
        const int value = std::stoi(port);
        return value <= 65535 ? value : -1;
    }
    if (port.empty())
        return -1;
    const servent *entry = getservbyname(port.c_str(), proto.empty() ? "tcp" : proto.c_str());
    return entry != nullptr ? ntohs(static_cast<uint16_t>(entry->s_port)) : -1;
}

// The IPv4 address of a dotted text or of a name (the system's resolver, which answers at once
// for dotted texts and the hosts file). Returns 0 or the error number.
int ResolveAddr(const std::string &addr, in_addr &result)
{
    if (inet_pton(AF_INET, addr.c_str(), &result) == 1)
        return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = getaddrinfo(addr.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr)
        return rc == EAI_AGAIN ? WSATRY_AGAIN : WSAHOST_NOT_FOUND;
    sockaddr_in sa{};
    std::memcpy(&sa, found->ai_addr, sizeof sa);
    result = sa.sin_addr;
    freeaddrinfo(found);
    return 0;
}

void CloseHandle(TSocket fd)
{
    // Linux releases the descriptor even when close reports EINTR; a retry could close another.
    ::close(fd);
}

} // namespace

struct TCustomWSocket::TImpl
{
    explicit TImpl(TCustomWSocket *owner);

    void ChangeState(TSocketState newState) { State = newState; }
    [[noreturn]] void Fail(int error, const char *function);
    void OpenHandle(TSocket fd);
    void CloseHandleSilently();
    void UpdateNotifiers();
    void ApplyLinger();
    sockaddr_in ResolveEndpoint(const char *function, bool anyWhenEmpty);
    bool FlushQueue();
    void Enqueue(const char *data, size_t length);
    bool QueueEmpty() const { return SendOffset == SendBuffer.size(); }
    void DnsAnswered(uint64_t generation, const QHostInfo &info);

    // Event-loop handlers.
    void ReadReady();
    void WriteReady();
    void ConnectReady();
    void PeerClosed(int error);

    TCustomWSocket *Owner;
    TSocket Fd = INVALID_SOCKET;
    TSocketState State = wsClosed;
    int LastError = 0;
    std::string DnsResult;

    // A hard error met by Send or Receive; the read handler ends the connection with it once the
    // remaining data has been read.
    int PeerError = 0;
    // Set by an immediate connect failure, which is reported from the event loop.
    bool ConnectFailurePosted = false;
    // The last Receive filled the caller's buffer, so more is most likely waiting: the next read
    // event skips the probe for the peer's close.
    bool MoreDataLikely = false;
    // OnDataSent is owed for bytes accepted by Send since the queue last drained.
    bool DataSentPending = false;
    // One growing buffer with a read offset: no allocation per Send once it has grown.
    std::vector<char> SendBuffer;
    size_t SendOffset = 0;

    bool DnsPending = false;
    int DnsLookupId = -1;
    uint64_t DnsGeneration = 0;

    QSocketNotifier ReadNotifier{QSocketNotifier::Read};
    QSocketNotifier WriteNotifier{QSocketNotifier::Write};
    // Receives lookup answers; its destruction with the socket disconnects a late answer.
    QObject DnsContext;
    TPostQueue Posted;
};

TCustomWSocket::TImpl::TImpl(TCustomWSocket *owner)
    : Owner(owner)
{
    QObject::connect(&ReadNotifier, &QSocketNotifier::activated, &ReadNotifier,
                     [this] { CallGuarded([this] { ReadReady(); }); });
    QObject::connect(&WriteNotifier, &QSocketNotifier::activated, &WriteNotifier,
                     [this] { CallGuarded([this] { WriteReady(); }); });
}

void TCustomWSocket::TImpl::Fail(int error, const char *function)
{
    LastError = error;
    throw ESocketException(error, function);
}

void TCustomWSocket::TImpl::OpenHandle(TSocket fd)
{
    Fd = fd;
    PeerError = 0;
    ConnectFailurePosted = false;
    MoreDataLikely = false;
    DataSentPending = false;
    ReadNotifier.setSocket(fd);
    WriteNotifier.setSocket(fd);
}

void TCustomWSocket::TImpl::CloseHandleSilently()
{
    Posted.Clear();
    // The notifiers must let go of the descriptor before the system can hand its number out again.
    ReadNotifier.setEnabled(false);
    WriteNotifier.setEnabled(false);
    if (Fd != INVALID_SOCKET)
        CloseHandle(Fd);
    Fd = INVALID_SOCKET;
    if (SendBuffer.capacity() > KeptQueueCapacity)
        std::vector<char>().swap(SendBuffer);
    SendBuffer.clear();
    SendOffset = 0;
    DataSentPending = false;
    ConnectFailurePosted = false;
    PeerError = 0;
    ChangeState(wsClosed);
}

void TCustomWSocket::TImpl::UpdateNotifiers()
{
    const bool open = Fd != INVALID_SOCKET;
    const bool readOn = open && (State == wsConnected || State == wsListening);
    const bool writeOn =
        open && ((State == wsConnecting && !ConnectFailurePosted) ||
                 (State == wsConnected && PeerError == 0 && (!QueueEmpty() || DataSentPending)));
    if (ReadNotifier.isEnabled() != readOn)
        ReadNotifier.setEnabled(readOn);
    if (WriteNotifier.isEnabled() != writeOn)
        WriteNotifier.setEnabled(writeOn);
}

void TCustomWSocket::TImpl::ApplyLinger()
{
    if (Owner->LingerOnOff == wsLingerNoSet)
        return;
    linger value{};
    value.l_onoff = Owner->LingerOnOff == wsLingerOn ? 1 : 0;
    value.l_linger = Owner->LingerTimeout;
    setsockopt(Fd, SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

sockaddr_in TCustomWSocket::TImpl::ResolveEndpoint(const char *function, bool anyWhenEmpty)
{
    const int port = ResolvePort(Owner->Port, Owner->Proto);
    if (port < 0)
        Fail(WSAEINVAL, function);
    std::string proto = Owner->Proto;
    for (char &c : proto)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!proto.empty() && proto != "tcp")
        Fail(WSAEPROTONOSUPPORT, function);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (Owner->Addr.empty()) {
        if (!anyWhenEmpty)
            Fail(WSAEDESTADDRREQ, function);
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        return sa;
    }
    const int error = ResolveAddr(Owner->Addr, sa.sin_addr);
    if (error != 0)
        Fail(error, function);
    return sa;
}

// Writes from the queue until it is empty or the system would block. Returns false on a hard
// error, which drops the queue and is kept for the read handler to report.
bool TCustomWSocket::TImpl::FlushQueue()
{
    while (!QueueEmpty()) {
        const ssize_t n = ::send(Fd, SendBuffer.data() + SendOffset, SendBuffer.size() - SendOffset,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            SendOffset += static_cast<size_t>(n);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return true;
        } else {
            PeerError = LastErrno();
            LastError = PeerError;
            SendBuffer.clear();
            SendOffset = 0;
            DataSentPending = false;
            return false;
        }
    }
    SendBuffer.clear();
    SendOffset = 0;
    return true;
}

void TCustomWSocket::TImpl::Enqueue(const char *data, size_t length)
{
    // Moving the unsent tail to the front, only instead of growing and once at least half is
    // sent, keeps the cost linear.
    if (SendOffset > 0 && SendBuffer.size() + length > SendBuffer.capacity() &&
        SendOffset >= SendBuffer.size() - SendOffset) {
        SendBuffer.erase(SendBuffer.begin(), SendBuffer.begin() + static_cast<std::ptrdiff_t>(SendOffset));
        SendOffset = 0;
    }
    SendBuffer.insert(SendBuffer.end(), data, data + length);
}

void TCustomWSocket::TImpl::ReadReady()
{
    if (State == wsListening) {
        Owner->TriggerSessionAvailable(0);
        return;
    }
    if (State != wsConnected)
        return;
    if (MoreDataLikely) {
        MoreDataLikely = false;
        Owner->TriggerDataAvailable(0);
        return;
    }
    char probe;
    const ssize_t n = ::recv(Fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        // Level-triggered: the notifier fires again while unread bytes remain.
        Owner->TriggerDataAvailable(0);
        return;
    }
    int error = 0;
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (PeerError == 0)
                return;
        } else {
            error = LastErrno();
        }
    }
    PeerClosed(PeerError != 0 ? PeerError : error);
}

void TCustomWSocket::TImpl::PeerClosed(int error)
{
    // Closed before the event, so that the handler finds wsClosed and may connect again.
    CloseHandleSilently();
    if (error != 0)
        LastError = error;
    Owner->TriggerSessionClosed(static_cast<uint16_t>(error));
}

void TCustomWSocket::TImpl::WriteReady()
{
    if (State == wsConnecting) {
        ConnectReady();
        return;
    }
    if (State != wsConnected) {
        UpdateNotifiers();
        return;
    }
    const bool ok = FlushQueue();
    const bool drained = ok && QueueEmpty() && DataSentPending;
    if (drained)
        DataSentPending = false;
    UpdateNotifiers();
    if (drained)
        Owner->TriggerDataSent(0);
}

void TCustomWSocket::TImpl::ConnectReady()
{
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(Fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == 0) {
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        if (getpeername(Fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0) {
            // Not connected yet and no error: a wake-up without a result, unless the socket
            // reports a hang-up.
            pollfd check{Fd, POLLOUT, 0};
            if (poll(&check, 1, 0) <= 0 || (check.revents & (POLLHUP | POLLERR)) == 0)
                return;
            error = ENOTCONN;
        }
    }
    if (error != 0) {
        const int code = WSocketErrorFromErrno(error);
        CloseHandleSilently();
        LastError = code;
        Owner->TriggerSessionConnected(static_cast<uint16_t>(code));
        return;
    }
    ChangeState(wsConnected);
    UpdateNotifiers();
    Owner->TriggerSessionConnected(0);
}

void TCustomWSocket::TImpl::DnsAnswered(uint64_t generation, const QHostInfo &info)
{
    if (!DnsPending || generation != DnsGeneration)
        return;
    DnsPending = false;
    DnsLookupId = -1;
    int error = WSANO_DATA;
    if (info.error() == QHostInfo::HostNotFound) {
        error = WSAHOST_NOT_FOUND;
    } else if (info.error() != QHostInfo::NoError) {
        error = WSATRY_AGAIN;
    } else {
        for (const QHostAddress &address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                DnsResult = address.toString().toStdString();
                error = 0;
                break;
            }
        }
    }
    if (error != 0)
        LastError = error;
    Owner->TriggerDnsLookupDone(static_cast<uint16_t>(error));
}

// ---------------------------------------------------------------------------------------------

TCustomWSocket::TCustomWSocket()
    : Impl(std::make_unique<TImpl>(this))
{}

TCustomWSocket::~TCustomWSocket()
{
    // No events while the owner is going away: its handlers may use members already destroyed.
    if (Impl->DnsPending)
        QHostInfo::abortHostLookup(Impl->DnsLookupId);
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

void TCustomWSocket::DnsLookup(const std::string &hostName)
{
    if (hostName.empty()) {
        Impl->LastError = WSAEINVAL;
        throw ESocketException("DNS lookup: invalid host name.", WSAEINVAL);
    }
    if (Impl->DnsPending) {
        // A new lookup replaces the pending one; the old answer is dropped.
        QHostInfo::abortHostLookup(Impl->DnsLookupId);
        Impl->DnsPending = false;
        ++Impl->DnsGeneration;
    }
    in_addr numeric{};
    if (inet_pton(AF_INET, hostName.c_str(), &numeric) == 1) {
        sockaddr_in sa{};
        sa.sin_addr = numeric;
        Impl->DnsResult = AddrText(sa);
        TriggerDnsLookupDone(0);
        return;
    }
    Impl->DnsPending = true;
    const uint64_t generation = ++Impl->DnsGeneration;
    TImpl *impl = Impl.get();
    Impl->DnsLookupId = QHostInfo::lookupHost(QString::fromStdString(hostName), &Impl->DnsContext,
                                              [impl, generation](const QHostInfo &info) {
                                                  CallGuarded([&] { impl->DnsAnswered(generation, info); });
                                              });
}

void TCustomWSocket::CancelDnsLookup()
{
    if (!Impl->DnsPending)
        return;
    QHostInfo::abortHostLookup(Impl->DnsLookupId);
    Impl->DnsPending = false;
    Impl->DnsLookupId = -1;
    ++Impl->DnsGeneration;
    Impl->LastError = WSAEINTR;
    TriggerDnsLookupDone(WSAEINTR);
}

void TCustomWSocket::Connect()
{
    if (Impl->Fd != INVALID_SOCKET)
        Impl->Fail(WSAEISCONN, "Connect");
    const sockaddr_in target = Impl->ResolveEndpoint("Connect", false);
    const TSocket fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Impl->Fail(LastErrno(), "socket");
    Impl->OpenHandle(fd);
    Impl->ChangeState(wsOpened);
    Impl->ApplyLinger();
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&target), sizeof target);
    } while (rc != 0 && errno == EINTR);
    Impl->ChangeState(wsConnecting);
    if (rc != 0 && errno != EINPROGRESS) {
        // Even a failure known at once is a connection outcome: it arrives from the event loop
        // like any other, so that callers handle it in one place.
        const int error = LastErrno();
        Impl->ConnectFailurePosted = true;
        TImpl *impl = Impl.get();
        Impl->Posted.Post([impl, error] {
            impl->CloseHandleSilently();
            impl->LastError = error;
            impl->Owner->TriggerSessionConnected(static_cast<uint16_t>(error));
        });
    }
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
    if (length == 0)
        return 0;
    const char *bytes = static_cast<const char *>(data);
    size_t rest = static_cast<size_t>(length);
    if (Impl->QueueEmpty()) {
        while (rest > 0) {
            const ssize_t n = ::send(Impl->Fd, bytes, rest, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                bytes += n;
                rest -= static_cast<size_t>(n);
            } else if (errno == EINTR) {
                continue;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            } else {
                Impl->PeerError = LastErrno();
                Impl->LastError = Impl->PeerError;
                Impl->UpdateNotifiers();
                return -1;
            }
        }
    }
    if (rest > 0)
        Impl->Enqueue(bytes, rest);
    Impl->DataSentPending = true;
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
    ssize_t n;
    do {
        n = ::recv(Impl->Fd, buffer, static_cast<size_t>(maxLength), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) {
        Impl->MoreDataLikely = n == maxLength;
        return static_cast<int>(n);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        Impl->LastError = WSAEWOULDBLOCK;
    } else {
        Impl->LastError = LastErrno();
        if (Impl->State == wsConnected)
            Impl->PeerError = Impl->LastError;
    }
    return -1;
}

void TCustomWSocket::Close()
{
    if (Impl->Fd == INVALID_SOCKET)
        return;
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
    if (Impl->Fd == INVALID_SOCKET)
        return;
    // A reset: nothing still queued is delivered and close never waits.
    linger reset{1, 0};
    setsockopt(Impl->Fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    Impl->CloseHandleSilently();
    TriggerSessionClosed(0);
}

void TCustomWSocket::Shutdown(int how)
{
    if (Impl->Fd == INVALID_SOCKET)
        return;
    if (::shutdown(Impl->Fd, how) != 0)
        Impl->LastError = LastErrno();
}

void TCustomWSocket::Listen()
{
    if (Impl->Fd != INVALID_SOCKET)
        Impl->Fail(WSAEISCONN, "Listen");
    const sockaddr_in local = Impl->ResolveEndpoint("Listen", true);
    const TSocket fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Impl->Fail(LastErrno(), "socket");
    Impl->OpenHandle(fd);
    Impl->ChangeState(wsOpened);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const char *function = nullptr;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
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
    if (Impl->Fd != INVALID_SOCKET)
        Impl->Fail(WSAEISCONN, "Dup");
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
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (Impl->Fd == INVALID_SOCKET || getpeername(Impl->Fd, reinterpret_cast<sockaddr *>(&sa), &length) != 0)
        return {};
    return AddrText(sa);
}

std::string TCustomWSocket::GetPeerPort() const
{
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (Impl->Fd == INVALID_SOCKET || getpeername(Impl->Fd, reinterpret_cast<sockaddr *>(&sa), &length) != 0)
        return {};
    return std::to_string(ntohs(sa.sin_port));
}

int TCustomWSocket::GetSockName(std::string &addr, int &port) const
{
    if (Impl->Fd == INVALID_SOCKET)
        return WSAENOTSOCK;
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (getsockname(Impl->Fd, reinterpret_cast<sockaddr *>(&sa), &length) != 0)
        return LastErrno();
    addr = AddrText(sa);
    port = ntohs(sa.sin_port);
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
