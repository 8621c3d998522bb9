// Keeping THttpCli's connection open for the next request to the same server: a small file costs
// the server and this side more for the connection than for the document.
#include "http/HttpProt.h"

#include "http/HttpHeader.h"
#include "net/WSocket.h"
#include "util/IdleTimer.h"
#include "util/Posting.h"

namespace {

// Answers after which a connection may serve the next request: a whole document, or a 304's head.
bool IsSuccessOrNotModified(int status)
{
    return (status >= 200 && status <= 299) || status == 304;
}

} // namespace

bool THttpCli::KeepWanted() const
{
    // Proxies keep a connection per request for now.
    return Req.KeepConnection && Proxy.empty() &&
           (Req.Target.Scheme == "http" || Req.Target.Scheme == "https");
}

std::string THttpCli::ConnectionOrigin() const
{
    std::string origin = Req.Target.Scheme + "://" + Req.Target.HostName + ":" + Req.Target.ConnectPort;
    // A TLS connection serves only requests that trust what it was checked against: one made
    // without the check, or against other certificates, never carries a request that wants them.
    if (Req.Target.Scheme == "https")
        origin += Req.TlsVerify ? " checked against [" + Req.TlsCAFile + "]" : " unchecked";
    return origin;
}

bool THttpCli::TakeKeptConnection()
{
    if (FKeptOrigin.empty())
        return false;
    // The request goes out on it whether or not it asks to keep it in turn.
    if (!Proxy.empty() || FKeptOrigin != ConnectionOrigin() || FCtrlSocket->State() != wsConnected) {
        DropKeptConnection();
        return false;
    }
    FKeptOrigin.clear();
    Req.Reused = true;
    // A TLS connection goes on speaking TLS: its bytes are never taken straight into a file.
    Req.TlsConnection = FCtrlSocket->TlsMode != tlsNone;
    // The request goes out from the event loop, as it does after a lookup and a connect.
    const uint64_t request = RequestId;
    FPost->Post([this, request] { WMHttpSendKept(request); });
    return true;
}

void THttpCli::DropKeptConnection()
{
    FKeptOrigin.clear();
    if (FCtrlSocket->State() == wsClosed)
        return;
    // The close reports at once; it belongs to no request.
    FCtrlSocket->OnSessionClosed = nullptr;
    FCtrlSocket->Close();
    BindSessionClosed(&THttpCli::SocketSessionClosed);
}

void THttpCli::CloseConnection()
{
    if (FState == httpReady)
        DropKeptConnection();
}

void THttpCli::WMHttpSendKept(uint64_t request)
{
    if (request != RequestId || Req.ReadyPosted || FState == httpAborting)
        return;
    SendRequestOfKind();
}

// Called when the answer is whole by its framing (its length, its chunked coding's end, or a head
// that carries no document): true when the request asked to keep the connection and the answer
// agreed; the request has then ended with the connection kept. False leaves the close to the caller:
// the server, waiting for the next request, would not close it.
bool THttpCli::KeepAfterDocument()
{
    const TResponse &response = Req.Response;
    const bool whole = IsSuccessOrNotModified(response.StatusCode);
    if (Req.ReadyPosted || Req.DocFailed || !KeepWanted() || !response.KeepAlive || !whole ||
        !KeepConnection || FCtrlSocket->State() != wsConnected || BytesWaiting())
        return false;
    Req.DocComplete = !response.NoDocument;
    if (Req.BodyLineCount > 0)
        TriggerDocEnd();
    // A handler may have ended the request (an abort).
    if (Req.ReadyPosted)
        return true;
    FKeptOrigin = ConnectionOrigin();
    SetReady();
    return true;
}

// Bytes, or the server's close, wait on the connection behind the document: a stale or doubled
// answer, which the next request would take for its own.
bool THttpCli::BytesWaiting()
{
    char probe;
    return FCtrlSocket->Receive(&probe, 1) != -1 || FCtrlSocket->LastError() != WSAEWOULDBLOCK;
}

// The server closed a kept connection while it was idle, before this request's answer began: the
// request goes out once more on a new connection, as if that were its first.
bool THttpCli::ReopenKeptConnection()
{
    if (!Req.Reused || FState != httpWaitingHeader || Req.HeaderLineCount > 0 || ReceiveLen > 0)
        return false;
    Req.Reused = false;
    Req.AllowedToSend = false;
    const uint64_t request = RequestId;
    FPost->Post([this, request] { WMHttpLogin(request); });
    return true;
}
