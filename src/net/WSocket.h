#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/Exception.h"

// The event-driven TCP socket on which the HTTP, FTP and SMTP clients are built. It runs on
// non-blocking POSIX sockets watched by the Qt event loop of the thread that created it; every
// event arrives from that loop, never inside the call that caused it unless stated below.
//
// Error numbers are in the Winsock numbering (10061 connection refused, 11001 host not found ...),
// mapped from errno by one table, so that the clients' texts read the same on every platform.
//
// A socket may speak TLS (client side): set TlsMode before Connect. The handshake then follows the
// TCP connect on the same event loop, and every event keeps its meaning with plaintext: Send takes
// it, Receive and OnDataAvailable give it, OnSessionConnected reports the end of the handshake.

class TTlsSession;

enum TSocketState
{
    wsInvalidState = 0,
    wsOpened = 1,
    wsBound = 2,
    wsConnecting = 3,
    wsConnected = 4,
    wsAccepting = 5,
    wsListening = 6,
    wsClosed = 7,
};

enum TSocketLingerOnOff
{
    wsLingerOff,
    wsLingerOn,
    wsLingerNoSet
};

using TSocket = int;
constexpr TSocket INVALID_SOCKET = -1;

// Winsock error numbers the components test for by name.
enum : int
{
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAENAMETOOLONG = 10063,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
    // Not a Winsock number: a TLS handshake, certificate check or record that failed. The reason
    // for the user is in TlsErrorText().
    WSAETLSFAILED = 12001,
};

enum TTlsMode
{
    // Plain TCP.
    tlsNone,
    // TLS with the server's certificate checked as a browser does: trusted by the system's
    // certificates or by TlsCAFile, valid now, and issued for the host the caller names.
    tlsVerify,
    // TLS without any certificate check (the caller warns the user).
    tlsNoVerify,
};

// What a TLS connection agreed on, for the log.
struct TTlsInfo
{
    std::string Version; // "TLSv1.3"
    std::string Cipher;  // "TLS_AES_128_GCM_SHA256"
    // The server certificate's names, RFC 2253 form ("CN=localhost,O=Example").
    std::string Subject;
    std::string Issuer;
};

// Short text of an error number: "Connection refused" for 10061, "Host not found" for 11001,
// "No Error" for 0, "Not a WinSock error" for a number outside the table.
std::string WSocketErrorDesc(int errorCode);

// The Winsock number of an errno value (for failures of system calls).
int WSocketErrorFromErrno(int errnoValue);

// "Error " number " in function " name, a line break, then the description.
class ESocketException : public Exception
{
public:
    ESocketException(int errorCode, const std::string &functionName);
    explicit ESocketException(const std::string &message, int errorCode = 0)
        : Exception(message)
        , ErrorCode(errorCode)
    {}
    int ErrorCode = 0;
};

class TCustomWSocket
{
public:
    // Every event takes the sender and an error word, 0 for success.
    using TSocketEvent = std::function<void(TCustomWSocket *Sender, uint16_t Error)>;

    TCustomWSocket();
    virtual ~TCustomWSocket();
    TCustomWSocket(const TCustomWSocket &) = delete;
    TCustomWSocket &operator=(const TCustomWSocket &) = delete;

    // Properties. Addr is an IPv4 or IPv6 address (an IPv6 one may stand in brackets, as in a URL)
    // or a host name; Port digits or one of the service names "ftp", "ftps", "smtp", "http", "https".
    std::string Addr;
    std::string Port;
    std::string Proto = "tcp";
    bool MultiThreaded = false;
    TSocketLingerOnOff LingerOnOff = wsLingerOn;
    int LingerTimeout = 0;

    // TLS, read by Connect (a Dup or Listen socket stays plain). TlsHostName is the name checked
    // against the certificate and sent in the handshake (SNI, not for an address); empty means
    // Addr. A dotted or IPv6 address is checked against the certificate's IP addresses.
    // TlsCAFile names a PEM file of certificates trusted besides the system's (OpenSSL's default
    // paths, so SSL_CERT_FILE and SSL_CERT_DIR apply).
    TTlsMode TlsMode = tlsNone;
    std::string TlsHostName;
    std::string TlsCAFile;
    // A session of an earlier connection to the same server for the handshake to resume (read by
    // Connect and StartTls): the server then skips the full handshake and can tell that both
    // connections come from one client, as FTP servers require of data connections. A server that
    // no longer knows it answers with a full handshake. Null: a full handshake.
    std::shared_ptr<TTlsSession> TlsResumeSession;

    TSocketState State() const;
    int LastError() const;
    // The address found by the last lookup ("127.0.0.1", "::1"), the first of DnsResults: every
    // address found, in the order the system prefers them (IPv6 first where it is usable).
    const std::string &DnsResult() const;
    const std::vector<std::string> &DnsResults() const;
    TSocket HSocket() const;

    // An address (IPv4, IPv6, an IPv6 one in brackets) answers with OnDnsLookupDone(0) before
    // returning; a name is looked up on a thread of its own (NameLookup.h) and answers from the
    // event loop, with IPv4 and IPv6 addresses. An empty name raises "DNS lookup: invalid host
    // name.".
    void DnsLookup(const std::string &hostName);
    // Fires OnDnsLookupDone(10004) at once when a lookup is pending; its late answer is dropped.
    void CancelDnsLookup();

    // Non-blocking connect to Addr:Port (wsConnecting); OnSessionConnected follows from the event
    // loop with the error. A name's addresses are tried in turn, in the order the lookup gave
    // them: when one refuses or cannot be reached the next one is tried, and the last one's error
    // is reported. The addresses are those of the last DnsLookup when Addr is the name it looked
    // up; any other name is looked up first, off the event loop (a failure then reports 11001 or
    // the lookup's other error through OnSessionConnected). Connect never blocks. With TLS the socket stays
    // wsConnecting through the handshake, and OnSessionConnected(0) comes only once the handshake and the
    // certificate check have succeeded: until then Send refuses (10057), so nothing of the caller's reaches a
    // server that was not verified. A failed handshake or check reports WSAETLSFAILED. After a non-zero error
    // the socket has already closed itself (wsClosed) when the event fires, so the handler may Connect again;
    // no OnSessionClosed follows, as no connection was open. A port text that is neither digits nor a known
    // service raises ESocketException with WSAEINVAL in function "Connect"; an Addr name that does not
    // resolve (looked up at once, blocking) raises 11001. Connect on an open socket raises WSAEISCONN.
    void Connect();

    // Starts TLS on a connected plain socket, as through a proxy's tunnel: with TlsMode (not
    // tlsNone), TlsHostName and TlsCAFile as Connect reads them, the socket goes back to
    // wsConnecting, the handshake runs from the event loop, and OnSessionConnected reports its end
    // exactly as after Connect (0 once verified; WSAETLSFAILED with the socket closed). Raises
    // ESocketException with WSAEINVAL in function "StartTls" when the socket is not connected,
    // already speaks TLS, has bytes queued or its sending side shut, or TlsMode is tlsNone.
    void StartTls();

    // Queues every byte (the queue is unbounded) and returns the count; OnDataSent fires from the
    // event loop each time the queue has drained. Returns -1 when not connected (LastError).
    // Sending 0 bytes returns 0 and fires nothing.
    int Send(const void *data, int length);
    int SendStr(const std::string &text);
    // Bytes still queued for sending.
    int64_t BufferedByteCount() const;

    // Bytes read; 0 on orderly close by the peer; -1 on error with LastError (10035: nothing yet).
    // With TLS the bytes are plaintext, read record after record straight into the buffer until it
    // is full; a broken record is an error (WSAETLSFAILED, the reason in TlsErrorText).
    int Receive(void *buffer, int maxLength);
    // Receive for bytes that go elsewhere than a buffer: reader reads at most maxLength bytes from
    // the descriptor as recv(2) would (the count, 0 at the end, -1 with errno) and this returns as
    // Receive. A TLS connection returns -1 with WSAEOPNOTSUPP: its bytes must be decrypted here.
    int ReceiveWith(const std::function<int64_t(int socket, int maxLength)> &reader, int maxLength);

    // Shuts both directions, closes, sets wsClosed and fires OnSessionClosed(0) inside the call,
    // at most once per connection (also for a connect still in progress, or a listening socket);
    // does nothing when already closed. Bytes still in the send queue are dropped. A TLS
    // connection sends close_notify first when the descriptor takes it at once.
    // When the peer closes, the data still unread goes through OnDataAvailable first; then the
    // socket closes (wsClosed) and OnSessionClosed fires with 0 or the error (10054 for a reset).
    // An exception escaping a handler fired inside a call goes to that call's caller; from the
    // event loop it goes to the application's handler. The destructor fires nothing.
    void Close();
    // Closes without the shutdown and without lingering (a reset: unsent data is dropped, and no
    // close_notify goes out); fires OnSessionClosed(0) as Close does.
    void Abort();
    // 0 receive, 1 send, 2 both. After the receive side is shut, the next read event sees the end
    // of the data and the socket closes with OnSessionClosed(0). After the sending side is shut,
    // Send returns -1 with 10058; Shutdown(1) lets the bytes already queued go out first, while
    // Shutdown(2) drops them. With TLS, shutting the sending side sends close_notify.
    void Shutdown(int how);

    // Listens on Addr:Port ("0.0.0.0" or "::" and "0": a port the system picks; an empty Addr is
    // "0.0.0.0"); OnSessionAvailable announces each incoming connection, which Accept takes (the
    // event repeats until it does). Addr must be an address: a name raises WSAEINVAL. "::" takes
    // IPv6 connections only.
    void Listen();
    // INVALID_SOCKET with LastError when nothing is waiting (10035) or on failure.
    TSocket Accept();
    // Takes over a handle returned by another socket's Accept (wsConnected).
    void Dup(TSocket handle);

    // Why the last TLS connection failed, for the user: "certificate has expired", "certificate is
    // not trusted (self-signed or unknown issuer)", "certificate is for other.example, not
    // 127.0.0.1", "TLS handshake failed: ...". Empty while nothing failed; cleared by Connect.
    const std::string &TlsErrorText() const;
    // The peer ended the TLS stream with close_notify. A peer that only closed the TCP connection
    // ends the session as an orderly close does (OnSessionClosed(0)), with this still false: a
    // document without a length may then have been cut short.
    bool TlsCloseNotifyReceived() const;
    // Version, cipher and certificate names; empty until the TLS connection is up, kept after it
    // ends until the next Connect.
    const TTlsInfo &TlsInfo() const;
    // The newest session the server offered on this connection for a later one to resume; null
    // until one came (TLS 1.3 sends it after the handshake, so it comes with the first records
    // read). Kept after the connection ends until the next Connect.
    std::shared_ptr<TTlsSession> TlsSession() const;
    // The last handshake resumed TlsResumeSession.
    bool TlsSessionResumed() const;

    // Local and peer addresses of the connection, IPv6 ones as "::1" (no brackets).
    std::string GetXAddr() const;
    std::string GetXPort() const;
    std::string GetPeerAddr() const;
    std::string GetPeerPort() const;
    // Local address and port; returns 0 or the error number.
    int GetSockName(std::string &addr, int &port) const;

    // Dispatches the thread's pending events and returns when none is left.
    static void ProcessMessages();

    TSocketEvent OnDnsLookupDone;
    TSocketEvent OnSessionConnected;
    TSocketEvent OnSessionClosed;
    TSocketEvent OnDataAvailable;
    TSocketEvent OnDataSent;
    TSocketEvent OnSessionAvailable;

protected:
    virtual void TriggerDnsLookupDone(uint16_t error);
    virtual void TriggerSessionConnected(uint16_t error);
    virtual void TriggerSessionClosed(uint16_t error);
    // Swallows an exception escaping the handler.
    virtual void TriggerDataAvailable(uint16_t error);
    virtual void TriggerDataSent(uint16_t error);
    virtual void TriggerSessionAvailable(uint16_t error);

private:
    struct TImpl;
    void TakeTlsSettings();
    std::unique_ptr<TImpl> Impl;
};

class TWSocket : public TCustomWSocket
{
public:
    using TCustomWSocket::TCustomWSocket;
};
