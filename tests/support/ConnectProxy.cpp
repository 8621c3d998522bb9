/*
 * Starts connect_proxy.py in the given mode and collects the request heads among its events.
 */
#include "support/ConnectProxy.h"

namespace {
// Indexed by TMode, so keep the enumerator order.
const char *const ModeNames[] = {"tunnel", "auth", "refuse", "close"};
} // namespace

TConnectProxy::TConnectProxy(TMode mode)
    : Script("connect_proxy.py", {QString::fromLatin1(ModeNames[mode])})
{}

std::vector<std::string> TConnectProxy::Heads()
{
    std::vector<std::string> heads;
    for (const std::string &event : Script.Events())
        if (event.rfind("head ", 0) == 0)
            heads.push_back(event.substr(5));
    return heads;
}
