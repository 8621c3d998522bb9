// Connecting to a name's addresses in turn: IPv6 or IPv4, in the order the lookup gave them, on
// to the next one when an address refuses or cannot be reached.
#include "net/WSocketImpl.h"

#include <sys/socket.h>
#include <unistd.h>

void TCustomWSocket::TImpl::ConnectToAddresses(const std::vector<std::string> &addresses)
{
    Targets.clear();
    NextTarget = 0;
    for (const std::string &text : addresses) {
        if (const auto address = NumericAddress(text, TargetPort))
            Targets.push_back(*address);
    }
    TryNextTarget(WSANO_DATA);
}

void TCustomWSocket::TImpl::ConnectLookupAnswered(const THostAddresses &found)
{
    if (State != wsConnecting || Fd != INVALID_SOCKET)
        return;
    if (found.Error != 0) {
        CloseHandleSilently();
        LastError = found.Error;
        Owner->TriggerSessionConnected(static_cast<uint16_t>(found.Error));
        return;
    }
    ConnectToAddresses(found.Addresses);
}

// Starts the next address that accepts a connect; when none is left the connect fails with the
// last address's error.
void TCustomWSocket::TImpl::TryNextTarget(int lastError)
{
    while (NextTarget < Targets.size()) {
        lastError = OpenAttempt(Targets[NextTarget++]);
        if (lastError == 0) {
            UpdateNotifiers();
            return;
        }
    }
    ReportConnectFailure(lastError);
}

// 0 while the connect is under way; otherwise its error, with the descriptor closed again.
int TCustomWSocket::TImpl::OpenAttempt(const TSocketAddress &target)
{
    const TSocket fd = ::socket(target.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return LastErrno();
    OpenHandle(fd);
    ApplyLinger();
    int rc;
    do {
        rc = ::connect(fd, target.Get(), target.Length);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 || errno == EINPROGRESS)
        return 0;
    const int error = LastErrno();
    DropAttempt();
    return error;
}

// Closes the descriptor of an attempt that failed; the connect goes on (wsConnecting).
void TCustomWSocket::TImpl::DropAttempt()
{
    ReadNotifier.setEnabled(false);
    WriteNotifier.setEnabled(false);
    ::close(Fd);
    Fd = INVALID_SOCKET;
}

void TCustomWSocket::TImpl::ReportConnectFailure(int error)
{
    // Even a failure known at once is a connection outcome: it arrives from the event loop like
    // any other, so that callers handle it in one place.
    ConnectFailurePosted = true;
    UpdateNotifiers();
    Posted.Post([this, error] {
        CloseHandleSilently();
        LastError = error;
        Owner->TriggerSessionConnected(static_cast<uint16_t>(error));
    });
}
