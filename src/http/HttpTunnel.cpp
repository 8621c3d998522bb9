// The CONNECT exchange that opens a tunnel through the proxy for an https URL: the request naming
// the origin's host and port, the proxy's answer, and TLS started on the same connection, so that
// the proxy relays bytes it cannot read and the origin's certificate is checked as on a direct
// connection.
#include "http/HttpProt.h"

#include "http/HttpHeader.h"
#include "net/WSocket.h"

namespace {

std::string Authority(const THttpTarget &target)
{
    return target.TargetHost + ":" + target.TargetPort;
}

} // namespace

void THttpCli::OpenTunnel()
{
    StateChange(httpWaitingTunnel);
    const std::string authority = Authority(Req.Target);
    ReqStream.clear();
    SendCommand("CONNECT " + authority + " HTTP/1.0");
    SendCommand("Host: " + authority);
    if (!Agent.empty())
        SendCommand("User-Agent: " + Agent);
    SendProxyCredentials();
    SendCommand("");
    FCtrlSocket->Send(ReqStream.data(), static_cast<int>(ReqStream.size()));
    ReqStream.clear();
}

// One line of the proxy's answer to CONNECT: its status line decides, the other lines are passed
// over, the empty line ends it.
void THttpCli::GetTunnelLineNext()
{
    Req.HeadSize += static_cast<int64_t>(FLastResponse.size()) + 2;
    if (Req.HeadSize > HttpMaxHeadSize) {
        FailRequest(HttpLocalFailure, "the proxy's answer is too large (more than " +
                                          std::to_string(HttpMaxHeadSize) + " bytes)");
        return;
    }
    if (Req.TunnelStatus == 0) {
        const THttpStatusLine status = ParseStatusLine(FLastResponse);
        if (!status.Valid) {
            FailRequest(HttpLocalFailure, "bad answer from the proxy: " + FLastResponse.substr(0, 200));
            return;
        }
        if (status.Code >= 300) {
            // Its page explains the refusal to a person and is no document: it is never read.
            const std::string code = status.Code < 400 ? std::to_string(status.Code) + " " : "";
            FailRequest(status.Code >= 400 ? status.Code : HttpLocalFailure,
                        "proxy refused the tunnel to " + Authority(Req.Target) + ": " + code +
                            status.Reason.substr(0, 200));
            return;
        }
        Req.TunnelStatus = status.Code;
        return;
    }
    if (!FLastResponse.empty())
        return;
    Req.HeadSize = 0;
    // An interim answer: the real one follows.
    if (Req.TunnelStatus < 200) {
        Req.TunnelStatus = 0;
        return;
    }
    TunnelOpened();
}

void THttpCli::TunnelOpened()
{
    // The origin speaks only after the client's first TLS message: anything here came from the
    // proxy, and taken for TLS records it would break the handshake in a way no one could read.
    if (ReceiveLen > 0) {
        FailRequest(HttpLocalFailure, "the proxy sent data after opening the tunnel");
        return;
    }
    ConfigureTls(true);
    try {
        FCtrlSocket->StartTls();
    } catch (const ESocketException &failure) {
        FailRequest(HttpLocalFailure, "can't start TLS in the proxy's tunnel: " + failure.Message);
    }
}
