/*
 * AcceptPeer waits for one incoming connection on a listening descriptor and wraps it as the
 * test's far end of the connection. A plain peer reads and writes the socket directly. A TLS peer
 * first completes the server handshake and builds on the plain peer's descriptor handling. It
 * replaces Write, Read and Close with OpenSSL calls, while WriteRaw, Reset, Drop and Interrupt
 * still act on the raw socket. One server context, holding the test certificate and key, is built
 * on first use and shared by all TLS peers.
 */
#include "net/PeerEnd.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include "net/PosixPeer.h"
#include "support/TestCertificates.h"

namespace {

// The same 5 s limits both the wait for a connection and, for TLS, each read during the handshake.
constexpr int AcceptTimeoutMs = 5000;

class TPlainPeer : public TPeerEnd
{
public:
    explicit TPlainPeer(int fd)
        : Fd(fd)
    {}
    ~TPlainPeer() override
    {
        // Close, Reset and Drop set Fd to -1, so the destructor closes only a descriptor that is
        // still open.
        if (Fd >= 0)
            ::close(Fd);
    }
    void Write(const std::string &data) override { WriteAll(Fd, data); }
    void WriteRaw(const std::string &data) override { WriteAll(Fd, data); }
    std::string Read() override
    {
        char buffer[65536];
        const ssize_t n = ::recv(Fd, buffer, sizeof buffer, 0);
        // Zero at the end of the stream and -1 on an error both give an empty string.
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
    void Close() override
    {
        ::close(Fd);
        Fd = -1;
    }
    void Reset() override
    {
        CloseWithReset(Fd);
        Fd = -1;
    }
    // The call names its class, so a TLS peer, whose Close is overridden, still closes here
    // without close_notify.
    void Drop() override { TPlainPeer::Close(); }
    // shutdown leaves the descriptor open: a Read blocked in another thread returns empty, and the
    // destructor still closes Fd.
    void Interrupt() override { ::shutdown(Fd, SHUT_RDWR); }

protected:
    int Fd;
};

class TTlsPeer : public TPlainPeer
{
public:
    TTlsPeer(int fd, SSL *ssl)
        : TPlainPeer(fd)
        , Ssl(ssl)
    {}
    // The SSL object is freed before the base destructor closes the socket it was bound to.
    ~TTlsPeer() override { SSL_free(Ssl); }
    void Write(const std::string &data) override
    {
        size_t done = 0;
        while (done < data.size()) {
            size_t n = 0;
            // SSL_write_ex may write only part of the data, so the loop goes on from done. On
            // failure the remaining bytes are dropped and the call returns.
            if (SSL_write_ex(Ssl, data.data() + done, data.size() - done, &n) != 1)
                return;
            done += n;
        }
    }
    std::string Read() override
    {
        char buffer[65536];
        size_t n = 0;
        return SSL_read_ex(Ssl, buffer, sizeof buffer, &n) == 1 ? std::string(buffer, n) : std::string();
    }
    void Close() override
    {
        // The first SSL_shutdown sends close_notify without waiting for the client's own; the TCP
        // close follows at once.
        SSL_shutdown(Ssl);
        TPlainPeer::Close();
    }

private:
    SSL *Ssl;
};

SSL_CTX *ServerContext()
{
    // The lambda runs once, when the static is first initialized. If loading the certificate or
    // key fails, the cached context stays null for every later call.
    static SSL_CTX *ctx = [] {
        // OpenSSL writes with write(): a client that has gone away must not end the test program.
        ::signal(SIGPIPE, SIG_IGN);
        const TTestCertificates &certs = TestCertificates();
        SSL_CTX *made = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_chain_file(made, certs.Server.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(made, certs.Key.c_str(), SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(made);
            return static_cast<SSL_CTX *>(nullptr);
        }
        return made;
    }();
    return ctx;
}

} // namespace

std::unique_ptr<TPeerEnd> AcceptPeer(int listenerFd, TTransport transport)
{
    pollfd waiting{listenerFd, POLLIN, 0};
    // Anything other than exactly one ready descriptor, whether a timeout (0) or a poll error
    // (-1), gives null.
    if (::poll(&waiting, 1, AcceptTimeoutMs) != 1)
        return nullptr;
    const int fd = ::accept4(listenerFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (transport == trPlain)
        return std::make_unique<TPlainPeer>(fd);
    // A client that stops in the middle of the handshake must not hold the test for ever.
    timeval limit{AcceptTimeoutMs / 1000, 0};
    // The limit is set only for the handshake and cleared right after it, so later Reads on the
    // TLS peer block without a limit.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL_CTX *ctx = ServerContext();
    SSL *ssl = ctx != nullptr ? SSL_new(ctx) : nullptr;
    // SSL_free accepts the null pointer left when there was no context or SSL_new failed.
    if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        ::close(fd);
        return nullptr;
    }
    timeval none{0, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    return std::make_unique<TTlsPeer>(fd, ssl);
}
