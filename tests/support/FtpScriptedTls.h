#pragma once

#include <cstddef>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <poll.h>

// The scripted FTP server's connections, plain or TLS. The TLS side comes from FtpScriptedTls.cpp,
// which links OpenSSL, and only into the tests that call TFtpScriptedServer::EnableTls.

struct TScriptedTlsOps
{
    // The server's side of a handshake on fd; null when it failed.
    void *(*Accept)(void *context, int fd);
    // Bytes already decrypted and waiting.
    bool (*Pending)(void *session);
    // As recv: the count, 0 once the peer ended the stream, -1 on failure.
    ssize_t (*Read)(void *session, char *buffer, std::size_t length);
    ssize_t (*Write)(void *session, const char *data, std::size_t length);
    // Ends the session, with close_notify or without.
    void (*End)(void *session, bool notify);
    // The handshake resumed a session.
    bool (*Resumed)(void *session);
    void (*FreeContext)(void *context);
};

// One connection of the server; closed when it goes.
struct TScriptedPeer
{
    int Fd = -1;
    const TScriptedTlsOps *Tls = nullptr;
    void *Ssl = nullptr;
    // A TLS session ends with close_notify (false: the TCP connection just closes).
    bool Notify = true;

    TScriptedPeer() = default;
    explicit TScriptedPeer(int fd)
        : Fd(fd)
    {}
    TScriptedPeer(const TScriptedPeer &) = delete;
    TScriptedPeer &operator=(const TScriptedPeer &) = delete;
    ~TScriptedPeer() { Close(); }

    bool Open() const { return Fd >= 0; }
    // Bytes are waiting (in TLS's buffer or on the socket) within the time.
    bool Readable(int timeoutMs) const
    {
        if (Ssl != nullptr && Tls->Pending(Ssl))
            return true;
        pollfd p{Fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }
    ssize_t Read(char *buffer, std::size_t length)
    {
        return Ssl != nullptr ? Tls->Read(Ssl, buffer, length) : ::recv(Fd, buffer, length, 0);
    }
    ssize_t Write(const char *data, std::size_t length)
    {
        return Ssl != nullptr ? Tls->Write(Ssl, data, length) : ::send(Fd, data, length, MSG_NOSIGNAL);
    }
    void Close()
    {
        if (Ssl != nullptr)
            Tls->End(Ssl, Notify);
        Ssl = nullptr;
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }
};
