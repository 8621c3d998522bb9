#include "net/WSocketImpl.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/ServicePort.h"
#include "util/AppException.h"
#include "util/Stringroutines.h"

namespace {

// Above this the send queue's memory is given back when the connection ends.
constexpr size_t KeptQueueCapacity = 1 << 20;

void CloseHandle(TSocket fd)
{
    // Linux releases the descriptor even when close reports EINTR; a retry could close another.
    ::close(fd);
}

} // namespace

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

void TCustomWSocket::TImpl::ReceiveFailed()
{
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        LastError = WSAEWOULDBLOCK;
    } else {
        LastError = LastErrno();
        if (State == wsConnected)
            PeerError = LastError;
    }
}

void TCustomWSocket::TImpl::OpenHandle(TSocket fd)
{
    Fd = fd;
    PeerError = 0;
    ConnectFailurePosted = false;
    MoreDataLikely = false;
    ProbeNext = true;
    SendShut = false;
    ShutWhenDrained = false;
    DataSentPending = false;
    DataSentPosted = false;
    ReadNotifier.setSocket(fd);
    WriteNotifier.setSocket(fd);
}

void TCustomWSocket::TImpl::CloseHandleSilently()
{
    Posted.Clear();
    ConnectQuery.Cancel();
    Targets.clear();
    NextTarget = 0;
    // The notifiers must let go of the descriptor before the system can hand its number out again.
    ReadNotifier.setEnabled(false);
    WriteNotifier.setEnabled(false);
    // OpenSSL lets go of the descriptor before it is closed.
    if (Tls && Tls->Session())
        TlsOffered = Tls->Session();
    Tls.reset();
    TlsHandshaking = false;
    HandshakeWantsWrite = false;
    TlsReadWantsWrite = false;
    TlsWriteWantsRead = false;
    TlsEnded = false;
    TlsRecheckPosted = false;
    if (Fd != INVALID_SOCKET)
        CloseHandle(Fd);
    Fd = INVALID_SOCKET;
    if (SendBuffer.capacity() > KeptQueueCapacity)
        std::vector<char>().swap(SendBuffer);
    SendBuffer.clear();
    SendOffset = 0;
    DataSentPending = false;
    DataSentPosted = false;
    ConnectFailurePosted = false;
    PeerError = 0;
    ChangeState(wsClosed);
}

void TCustomWSocket::TImpl::UpdateNotifiers()
{
    const bool open = Fd != INVALID_SOCKET;
    const bool sending =
        PeerError == 0 && (!QueueEmpty() || (DataSentPending && !DataSentPosted)) && !TlsWriteWantsRead;
    const bool readOn =
        open && (State == wsConnected || State == wsListening || (TlsHandshaking && !HandshakeWantsWrite));
    const bool writeOn = open && ((State == wsConnecting && !TlsHandshaking && !ConnectFailurePosted) ||
                                  (TlsHandshaking && HandshakeWantsWrite) ||
                                  (State == wsConnected && (sending || TlsReadWantsWrite)));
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

uint16_t TCustomWSocket::TImpl::PortNumber(const char *function)
{
    const int port = PortOfService(Owner->Port);
    if (port < 0)
        Fail(WSAEINVAL, function);
    if (!Owner->Proto.empty() && LowerCase(Owner->Proto) != "tcp")
        Fail(WSAEPROTONOSUPPORT, function);
    return static_cast<uint16_t>(port);
}

// Writes what the descriptor takes now. False on a hard error, which is kept in PeerError for the
// read handler to report.
bool TCustomWSocket::TImpl::WriteSome(const char *data, size_t length, size_t &written)
{
    if (Tls)
        return TlsWriteSome(data, length, written);
    written = 0;
    while (written < length) {
        const ssize_t n = ::send(Fd, data + written, length - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            return true;
        } else {
            PeerError = LastErrno();
            LastError = PeerError;
            return false;
        }
    }
    return true;
}

// Writes from the queue until it is empty or the system would block. Returns false on a hard
// error, which drops the queue.
bool TCustomWSocket::TImpl::FlushQueue()
{
    size_t written = 0;
    const bool ok = WriteSome(SendBuffer.data() + SendOffset, SendBuffer.size() - SendOffset, written);
    SendOffset += written;
    if (!ok)
        DataSentPending = false;
    if (!ok || QueueEmpty()) {
        SendBuffer.clear();
        SendOffset = 0;
    }
    return ok;
}

void TCustomWSocket::TImpl::PostDataSent()
{
    if (DataSentPosted)
        return;
    DataSentPosted = true;
    Posted.Post([this] {
        DataSentPosted = false;
        const bool owed = DataSentPending && QueueEmpty() && State == wsConnected && PeerError == 0;
        if (owed)
            DataSentPending = false;
        UpdateNotifiers();
        if (owed)
            Owner->TriggerDataSent(0);
    });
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
    if (TlsHandshaking) {
        HandshakeStep();
        return;
    }
    if (State != wsConnected)
        return;
    if (Tls) {
        TlsReadReady();
        return;
    }
    if (MoreDataLikely || !ProbeNext) {
        MoreDataLikely = false;
        // After a read that brought data, the next event most likely brings more: the owner reads
        // at once. Unless one of its reads brings data again, the event after this one probes
        // first, so that the peer's end or an owner that leaves the bytes is seen as before.
        ProbeNext = true;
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

void TCustomWSocket::TImpl::ShutSending()
{
    if (Tls && State == wsConnected)
        Tls->SendCloseNotify();
    ::shutdown(Fd, SHUT_WR);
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
    if (TlsHandshaking) {
        HandshakeStep();
        return;
    }
    if (State == wsConnecting) {
        ConnectReady();
        return;
    }
    if (State != wsConnected) {
        UpdateNotifiers();
        return;
    }
    // A read that waited for the descriptor to take a write goes on from the loop.
    if (TlsReadWantsWrite) {
        TlsReadWantsWrite = false;
        PostTlsRecheck();
    }
    const bool ok = FlushQueue();
    if (ok && QueueEmpty() && ShutWhenDrained) {
        ShutWhenDrained = false;
        ShutSending();
    }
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
        sockaddr_storage peer{};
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
        if (NextTarget < Targets.size()) {
            // The name has another address: the connection may still be made there.
            DropAttempt();
            TryNextTarget(code);
            return;
        }
        CloseHandleSilently();
        LastError = code;
        Owner->TriggerSessionConnected(static_cast<uint16_t>(code));
        return;
    }
    // The connection is made: no other address of the name is wanted any more.
    Targets.clear();
    NextTarget = 0;
    if (TlsWanted) {
        StartHandshake();
        return;
    }
    ChangeState(wsConnected);
    UpdateNotifiers();
    Owner->TriggerSessionConnected(0);
}

void TCustomWSocket::TImpl::DnsAnswered(const std::string &hostName, const THostAddresses &found)
{
    DnsName.clear();
    DnsResults.clear();
    DnsResult.clear();
    if (found.Error == 0) {
        DnsName = hostName;
        DnsResults = found.Addresses;
        DnsResult = DnsResults.front();
    } else {
        LastError = found.Error;
    }
    Owner->TriggerDnsLookupDone(static_cast<uint16_t>(found.Error));
}
