#pragma once

// The TLS client session of one socket. OpenSSL reads and writes the connected non-blocking
// descriptor itself (through a small BIO of recv and send), so decrypted bytes go from OpenSSL's
// record buffer straight into the caller's buffer with no copy in between. It knows nothing of
// events: each step says what it needs next, and the socket waits for that on its notifiers.
// Contexts are cached for the thread that runs the sockets.

#include <cstddef>
#include <memory>
#include <string>

#include "net/WSocket.h"

using SSL = struct ssl_st;
using SSL_SESSION = struct ssl_session_st;

// The start of every reason for a failed handshake that is not the certificate's fault.
constexpr const char *HandshakeFailedText = "TLS handshake failed: ";

// A session the server offered for resumption; shared by the connections that resume it.
class TTlsSession
{
public:
    // Takes the reference the caller holds.
    explicit TTlsSession(SSL_SESSION *session)
        : Session(session)
    {}
    ~TTlsSession();
    TTlsSession(const TTlsSession &) = delete;
    TTlsSession &operator=(const TTlsSession &) = delete;
    SSL_SESSION *Get() const { return Session; }

private:
    SSL_SESSION *Session;
};

struct TTlsSettings
{
    // Checked against the certificate and sent as SNI when it is a name.
    std::string HostName;
    std::string CAFile;
    bool Verify = true;
    // Offered for resumption; null for a full handshake.
    std::shared_ptr<TTlsSession> Resume;
};

enum class TTlsResult
{
    Done,
    WantRead,
    WantWrite,
    // The peer sent close_notify.
    Closed,
    // The peer closed the TCP connection without close_notify.
    Dropped,
    // A system error on the descriptor (SystemError() has the Winsock number).
    SystemFailed,
    // A TLS failure (ErrorText() has the reason).
    Failed,
};

class TTlsConnection
{
public:
    // Null, with the reason in error, when OpenSSL cannot be loaded (the first call in a process
    // loads it) or the settings cannot be used (an unreadable CA file).
    static std::unique_ptr<TTlsConnection> Start(int fd, const TTlsSettings &settings, std::string &error);
    ~TTlsConnection();
    TTlsConnection(const TTlsConnection &) = delete;
    TTlsConnection &operator=(const TTlsConnection &) = delete;

    // Done once the handshake and the certificate check have succeeded. On Failed the reason
    // names the certificate's fault or starts "TLS handshake failed: ".
    TTlsResult Handshake();
    // Reads plaintext record after record until the buffer is full or a step stops; count holds
    // what was read even when the result is not Done.
    TTlsResult Read(char *buffer, size_t length, size_t &count);
    // Done when plaintext is ready to read; reads records (handshake messages after the handshake
    // such as session tickets) without taking any plaintext.
    TTlsResult Peek();
    // Writes as much as the descriptor takes; count holds what OpenSSL accepted. After WantWrite
    // the same bytes must be offered again (they may have moved).
    TTlsResult Write(const char *data, size_t length, size_t &count);
    // Sends close_notify when the descriptor takes it at once; never waits.
    void SendCloseNotify();
    // Bytes read from the descriptor and not yet handed out (whole or partial records).
    bool HasBufferedInput() const;

    TTlsInfo Info() const;
    // The handshake resumed the session of the settings.
    bool Resumed() const;
    // The newest session the server offered on this connection; null until one came.
    const std::shared_ptr<TTlsSession> &Session() const { return Offered; }
    const std::string &ErrorText() const { return FErrorText; }
    int SystemError() const { return FSystemError; }

private:
    TTlsConnection() = default;
    TTlsResult Outcome(int rc, int savedErrno, const char *failurePrefix);
    std::string VerifyFailureText() const;
    static int VerifyCallback(int preverifyOk, struct x509_store_ctx_st *store);
    static int NewSessionCallback(SSL *ssl, SSL_SESSION *session);

    SSL *Ssl = nullptr;
    std::string HostName;
    std::string FErrorText;
    int FSystemError = 0;
    // The first certificate fault the check met, and the names the server's certificate is for.
    long VerifyError = 0;
    std::string CertificateNames;
    std::shared_ptr<TTlsSession> Offered;
};
