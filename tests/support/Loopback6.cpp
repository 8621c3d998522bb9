/*
 * Checks whether IPv6 loopback works by binding a throwaway AF_INET6 stream socket to ::1.
 */
#include "support/Loopback6.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string IPv6LoopbackMissing()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string("socket(AF_INET6): ") + std::strerror(errno);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    std::string missing;
    // The port is zero from the value-initialised address, so the kernel picks one and only the
    // address decides; the socket closes either way, and missing stays empty on success.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        missing = std::string("bind to ::1: ") + std::strerror(errno);
    ::close(fd);
    return missing;
}
