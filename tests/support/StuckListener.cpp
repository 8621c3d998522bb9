/*
 * Makes a loopback port whose connects stall. It binds port 0 with backlog 0, reads the chosen
 * port, then connects one filler socket into the single queue slot. Unlike the flag-based
 * variants, every failure throws.
 */
#include "support/StuckListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

TStuckListener::TStuckListener()
{
    ListenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    // A backlog of 0 holds one connection; the filler takes that place for good.
    if (::bind(ListenFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
        ::listen(ListenFd, 0) != 0 ||
        ::getsockname(ListenFd, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
        throw std::runtime_error("stuck listener cannot listen on 127.0.0.1");
    FPort = ntohs(addr.sin_port);
    FillerFd = ::socket(AF_INET, SOCK_STREAM, 0);
    // addr still holds the port that getsockname filled in, so the filler connects to this very
    // listener.
    if (::connect(FillerFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0)
        throw std::runtime_error("stuck listener cannot fill its queue");
}

TStuckListener::~TStuckListener()
{
    ::close(FillerFd);
    ::close(ListenFd);
}
