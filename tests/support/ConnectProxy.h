#pragma once

#include <string>
#include <vector>

#include "support/ScriptProcess.h"

// A scripted HTTP proxy on 127.0.0.1 (connect_proxy.py) for https through a proxy: it answers
// every CONNECT the same way and reports each request head it read. The destructor stops it by its
// process id.
class TConnectProxy
{
public:
    enum TMode
    {
        // 200, then bytes relayed both ways to the host and port asked for (loopback only).
        cpTunnel,
        // 407 Proxy Authentication Required with a page, then the close.
        cpAuth,
        // 403 Forbidden with a page, then the close.
        cpRefuse,
        // The close without an answer.
        cpClose,
    };

    explicit TConnectProxy(TMode mode);

    int Port() const { return Script.Port(); }
    const std::string &Error() const { return Script.Error(); }
    // The request heads received so far, each as its lines joined by " | ".
    std::vector<std::string> Heads();

private:
    TScriptProcess Script;
};
