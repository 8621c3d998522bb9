#pragma once

// Inner working of the socket component, shared by its source files only.

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QSocketNotifier>

#include "net/NameLookup.h"
#include "net/SocketAddress.h"
#include "net/TlsConnection.h"
#include "net/WSocket.h"
#include "util/Posting.h"

inline int LastErrno()
{
    return WSocketErrorFromErrno(errno);
}

struct TCustomWSocket::TImpl
{
    explicit TImpl(TCustomWSocket *owner);

    void ChangeState(TSocketState newState) { State = newState; }
    [[noreturn]] void Fail(int error, const char *function);
    void OpenHandle(TSocket fd);
    // Notes the errno of a read that took nothing: nothing waiting, or the connection's failure.
    void ReceiveFailed();
    void PostDataSent();
    void CloseHandleSilently();
    void UpdateNotifiers();
    void ApplyLinger();
    // The port Port names; raises WSAEINVAL (or WSAEPROTONOSUPPORT for a Proto other than tcp).
    uint16_t PortNumber(const char *function);
    // A connect in progress, its name lookup included, or an open descriptor.
    bool InUse() const { return Fd != INVALID_SOCKET || State == wsConnecting; }
    bool WriteSome(const char *data, size_t length, size_t &written);
    bool FlushQueue();
    void Enqueue(const char *data, size_t length);
    // Ends the sending side; with TLS, close_notify goes first.
    void ShutSending();
    bool QueueEmpty() const { return SendOffset == SendBuffer.size(); }
    void DnsAnswered(const std::string &hostName, const THostAddresses &found);

    // Connecting (WSocketConnect.cpp): the addresses of the target, tried in turn.
    void ConnectToAddresses(const std::vector<std::string> &addresses);
    void ConnectLookupAnswered(const THostAddresses &found);
    void TryNextTarget(int lastError);
    int OpenAttempt(const TSocketAddress &target);
    void DropAttempt();
    void ReportConnectFailure(int error);

    // Event-loop handlers.
    void ReadReady();
    void WriteReady();
    void ConnectReady();
    void PeerClosed(int error);

    // TLS (WSocketTls.cpp).
    void StartHandshake();
    void HandshakeStep();
    void HandshakeFailed(std::string reason);
    void TlsReadReady();
    int TlsReceive(char *buffer, int maxLength);
    bool TlsWriteSome(const char *data, size_t length, size_t &written);
    void PostTlsRecheck();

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
    // The next read event looks whether the peer has closed before telling the owner: none of the
    // owner's reads has brought data since the last such event.
    bool ProbeNext = true;
    // The sending side was shut by Shutdown: a send fails without being the peer's fault.
    bool SendShut = false;
    // Shutdown(1) came while bytes were queued: the system's shutdown waits until they are out.
    bool ShutWhenDrained = false;
    // OnDataSent is owed for bytes accepted by Send since the queue last drained.
    bool DataSentPending = false;
    // A send that went out whole has its OnDataSent posted rather than waited for on the
    // descriptor: one event of the loop instead of two changes of the notifier and a poll.
    bool DataSentPosted = false;
    // One growing buffer with a read offset: no allocation per Send once it has grown.
    std::vector<char> SendBuffer;
    size_t SendOffset = 0;

    // TLS as Connect found it; the session exists from the TCP connect until the handle closes.
    bool TlsWanted = false;
    TTlsSettings TlsSettings;
    std::unique_ptr<TTlsConnection> Tls;
    bool TlsHandshaking = false;
    bool HandshakeWantsWrite = false;
    // OpenSSL must write before it can read on (a reply to a key update), or read before it
    // can write: the other notifier waits for the descriptor.
    bool TlsReadWantsWrite = false;
    bool TlsWriteWantsRead = false;
    // Receive met the end of the TLS stream or a failure; the next event from the loop ends the
    // session, as a plain socket's read event does after the peer's close.
    bool TlsEnded = false;
    // OpenSSL may hold records already read from the descriptor, which no notifier announces; a
    // posted check looks at them after each data event.
    bool TlsRecheckPosted = false;
    // Results of the last TLS connection, readable after it has ended.
    std::string TlsErrorText;
    bool TlsCloseNotify = false;
    TTlsInfo TlsInfo;
    bool TlsResumed = false;
    // The server's newest session, taken from the connection as it closes.
    std::shared_ptr<TTlsSession> TlsOffered;

    // The last DnsLookup: the name asked for and every address found, in the order Connect tries
    // them when it is given that name.
    TNameLookup DnsQuery;
    std::string DnsName;
    std::vector<std::string> DnsResults;

    // Connect's own lookup, for a name no DnsLookup answered, and the addresses still to try.
    TNameLookup ConnectQuery;
    uint16_t TargetPort = 0;
    std::vector<TSocketAddress> Targets;
    size_t NextTarget = 0;

    QSocketNotifier ReadNotifier{QSocketNotifier::Read};
    QSocketNotifier WriteNotifier{QSocketNotifier::Write};
    TPostQueue Posted;
};
