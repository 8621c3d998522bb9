#include "support/SilentPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

} // namespace

TSilentListener::TSilentListener(int backlog)
{
    Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // Binding port 0 lets the system pick the port, and getsockname reads the pick back into
    // address. The first failing call ends the constructor with FPort still 0.
    if (Fd < 0 || ::bind(Fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(Fd, backlog) != 0 || ::getsockname(Fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    FPort = ntohs(address.sin_port);
}

TSilentListener::~TSilentListener()
{
    if (Fd >= 0)
        ::close(Fd);
}

TStalledListener::TStalledListener()
{
    if (Listener.Port() == 0)
        return;
    // A backlog of 0 holds one connection that nobody accepts; with it in, the queue is full.
    Filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(Listener.Port());
    // Ready stays false unless the filler actually got into the queue. Without the filler, a
    // test's connect would complete instead of stalling.
    FReady =
        Filler >= 0 && ::connect(Filler, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

TStalledListener::~TStalledListener()
{
    if (Filler >= 0)
        ::close(Filler);
}

int ClosedPort()
{
    // The listener is closed when this returns, so nothing listens on the port it reports.
    TSilentListener listener;
    return listener.Port();
}
