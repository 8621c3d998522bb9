/*
 * Small POSIX helpers for tests, using only blocking system calls and working apart from the
 * socket class under test. They provide a listener bound to a kernel-chosen loopback port and a
 * way to find a port where nothing listens. They also send a whole buffer, close a socket with a
 * TCP reset, and build test data with a recognisable byte pattern.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

// A plain blocking-socket peer on 127.0.0.1 (or ::1), independent of the socket under test.
class TPosixListener
{
public:
    explicit TPosixListener(int family = AF_INET)
    {
        Fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage sa{};
        // The length starts at the IPv4 size and the IPv6 branch widens it; getsockname then
        // reuses it for the address it writes back.
        socklen_t length = sizeof(sockaddr_in);
        if (family == AF_INET6) {
            auto *v6 = reinterpret_cast<sockaddr_in6 *>(&sa);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            length = sizeof(sockaddr_in6);
        } else {
            auto *v4 = reinterpret_cast<sockaddr_in *>(&sa);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        ::bind(Fd, reinterpret_cast<sockaddr *>(&sa), length);
        ::listen(Fd, 4);
        // The zeroed port makes bind take any free port; getsockname reads which port that was.
        getsockname(Fd, reinterpret_cast<sockaddr *>(&sa), &length);
        Port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&sa)->sin6_port
                                        : reinterpret_cast<sockaddr_in *>(&sa)->sin_port);
    }
    ~TPosixListener() { ::close(Fd); }
    TPosixListener(const TPosixListener &) = delete;
    TPosixListener &operator=(const TPosixListener &) = delete;

    // The connection is already queued by the kernel once the client's connect completed.
    int AcceptOne() { return ::accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC); }
    std::string PortText() const { return std::to_string(Port); }

    int Fd;
    int Port = 0;
};

// A port on 127.0.0.1 where nobody listens.
inline std::string ClosedPort()
{
    // The listener closes when probe goes out of scope on return, so the port it held has no
    // listener afterwards.
    TPosixListener probe;
    return probe.PortText();
}

inline void WriteAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL keeps a peer that has gone away from raising SIGPIPE. A zero or negative
        // result ends the loop, leaving the rest unsent.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

inline void CloseWithReset(int fd)
{
    // Linger on with a zero time makes close discard unsent data and send a reset instead of the
    // normal FIN.
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

// Bytes that show any loss, repetition or reordering.
inline std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
    return data;
}
