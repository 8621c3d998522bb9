// The TLS half of the socket's event handling: the handshake after the TCP connect, reading and
// writing plaintext through the session, and ending the session with every event rule of a plain
// socket.
#include "net/WSocketImpl.h"

void TCustomWSocket::TImpl::StartHandshake()
{
    std::string error;
    Tls = TTlsConnection::Start(Fd, TlsSettings, error);
    if (!Tls) {
        HandshakeFailed(error);
        return;
    }
    TlsHandshaking = true;
    HandshakeStep();
}

void TCustomWSocket::TImpl::HandshakeStep()
{
    const TTlsResult result = Tls->Handshake();
    switch (result) {
    case TTlsResult::Done:
        TlsHandshaking = false;
        TlsInfo = Tls->Info();
        TlsResumed = Tls->Resumed();
        ChangeState(wsConnected);
        UpdateNotifiers();
        // Records that came with the end of the handshake wait in OpenSSL, not on the descriptor.
        if (Tls->HasBufferedInput())
            PostTlsRecheck();
        Owner->TriggerSessionConnected(0);
        return;
    case TTlsResult::WantRead:
    case TTlsResult::WantWrite:
        HandshakeWantsWrite = result == TTlsResult::WantWrite;
        UpdateNotifiers();
        return;
    case TTlsResult::Closed:
    case TTlsResult::Dropped:
        HandshakeFailed(std::string(HandshakeFailedText) + "the server closed the connection");
        return;
    case TTlsResult::SystemFailed:
        HandshakeFailed(HandshakeFailedText + WSocketErrorDesc(Tls->SystemError()));
        return;
    case TTlsResult::Failed:
        HandshakeFailed(Tls->ErrorText());
        return;
    }
}

// The reason is a copy: it may come from the session, which the close destroys.
void TCustomWSocket::TImpl::HandshakeFailed(std::string reason)
{
    // As for a failed connect: closed before the event, and no OnSessionClosed follows.
    CloseHandleSilently();
    TlsErrorText = std::move(reason);
    LastError = WSAETLSFAILED;
    Owner->TriggerSessionConnected(WSAETLSFAILED);
}

void TCustomWSocket::TImpl::TlsReadReady()
{
    if (TlsWriteWantsRead) {
        // The descriptor was readable, which is what the write waited for.
        TlsWriteWantsRead = false;
        UpdateNotifiers();
    }
    if (TlsEnded) {
        PeerClosed(PeerError);
        return;
    }
    switch (Tls->Peek()) {
    case TTlsResult::Done:
        PostTlsRecheck();
        Owner->TriggerDataAvailable(0);
        return;
    case TTlsResult::WantRead:
        // Only handshake messages (session tickets) or part of a record: nothing for the user yet.
        if (PeerError != 0)
            PeerClosed(PeerError);
        return;
    case TTlsResult::WantWrite:
        TlsReadWantsWrite = true;
        UpdateNotifiers();
        return;
    case TTlsResult::Closed:
        TlsCloseNotify = true;
        PeerClosed(PeerError);
        return;
    case TTlsResult::Dropped:
        PeerClosed(PeerError);
        return;
    case TTlsResult::SystemFailed:
        PeerClosed(PeerError != 0 ? PeerError : Tls->SystemError());
        return;
    case TTlsResult::Failed:
        if (TlsErrorText.empty())
            TlsErrorText = Tls->ErrorText();
        PeerClosed(PeerError != 0 ? PeerError : WSAETLSFAILED);
        return;
    }
}

int TCustomWSocket::TImpl::TlsReceive(char *buffer, int maxLength)
{
    if (TlsHandshaking) {
        LastError = WSAEWOULDBLOCK;
        return -1;
    }
    if (TlsEnded) {
        if (PeerError == 0)
            return 0;
        LastError = PeerError;
        return -1;
    }
    size_t count = 0;
    const TTlsResult result = Tls->Read(buffer, static_cast<size_t>(maxLength), count);
    switch (result) {
    case TTlsResult::Done:
    case TTlsResult::WantRead:
        break;
    case TTlsResult::WantWrite:
        TlsReadWantsWrite = true;
        UpdateNotifiers();
        break;
    case TTlsResult::Closed:
        TlsCloseNotify = true;
        TlsEnded = true;
        break;
    case TTlsResult::Dropped:
        TlsEnded = true;
        break;
    case TTlsResult::SystemFailed:
        TlsEnded = true;
        PeerError = Tls->SystemError();
        break;
    case TTlsResult::Failed:
        TlsEnded = true;
        PeerError = WSAETLSFAILED;
        TlsErrorText = Tls->ErrorText();
        break;
    }
    if (TlsEnded)
        PostTlsRecheck();
    if (count > 0)
        return static_cast<int>(count);
    if (TlsEnded && PeerError == 0)
        return 0;
    LastError = PeerError != 0 ? PeerError : WSAEWOULDBLOCK;
    return -1;
}

bool TCustomWSocket::TImpl::TlsWriteSome(const char *data, size_t length, size_t &written)
{
    switch (Tls->Write(data, length, written)) {
    case TTlsResult::Done:
    case TTlsResult::WantWrite:
        return true;
    case TTlsResult::WantRead:
        TlsWriteWantsRead = true;
        return true;
    case TTlsResult::Closed:
    case TTlsResult::Dropped:
        PeerError = WSAECONNRESET;
        break;
    case TTlsResult::SystemFailed:
        PeerError = Tls->SystemError();
        break;
    case TTlsResult::Failed:
        PeerError = WSAETLSFAILED;
        TlsErrorText = Tls->ErrorText();
        break;
    }
    LastError = PeerError;
    return false;
}

void TCustomWSocket::TImpl::PostTlsRecheck()
{
    if (TlsRecheckPosted)
        return;
    TlsRecheckPosted = true;
    Posted.Post([this] {
        TlsRecheckPosted = false;
        if (Tls && State == wsConnected && (TlsEnded || PeerError != 0 || Tls->HasBufferedInput()))
            TlsReadReady();
    });
}
