#include "http/HttpProt.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "http/HttpEncode.h"
#include "http/HttpUrl.h"
#include "http/HttpValidators.h"
#include "net/SocketAddress.h"
#include "net/WSocket.h"
#include "util/IdleTimer.h"
#include "util/Posting.h"

namespace {

std::string ErrorText(int error)
{
    return WSocketErrorDesc(error) + " (Error #" + std::to_string(error) + ")";
}

} // namespace

THttpCli::THttpCli()
    : FCtrlSocket(std::make_unique<TWSocket>())
    , FPost(std::make_unique<TPostQueue>())
    , FIdle(std::make_unique<TIdleTimer>([this] { RequestTimedOut(); }))
    , SendBuffer(HttpSendChunkSize)
    , ReceiveBuffer(std::make_unique_for_overwrite<char[]>(HttpDocReadSize))
{
    TWSocket &socket = *FCtrlSocket;
    socket.OnDnsLookupDone = [this](TCustomWSocket *, uint16_t error) { SocketDNSLookupDone(error); };
    socket.OnSessionConnected = [this](TCustomWSocket *, uint16_t error) { SocketSessionConnected(error); };
    socket.OnDataSent = [this](TCustomWSocket *, uint16_t error) { SocketDataSent(error); };
    socket.OnDataAvailable = [this](TCustomWSocket *, uint16_t error) { SocketDataAvailable(error); };
    BindSessionClosed(&THttpCli::SocketSessionClosed);
}

THttpCli::~THttpCli()
{
    // Destruction fires no events: the socket must not call back into a half-destroyed component.
    TWSocket &socket = *FCtrlSocket;
    socket.OnDnsLookupDone = nullptr;
    socket.OnSessionConnected = nullptr;
    socket.OnDataSent = nullptr;
    socket.OnDataAvailable = nullptr;
    socket.OnSessionClosed = nullptr;
    FPost->Clear();
}

void THttpCli::SetMultiThreaded(bool value)
{
    FMultiThreaded = value;
    FCtrlSocket->MultiThreaded = value;
}

void THttpCli::BindSessionClosed(void (THttpCli::*handler)(uint16_t))
{
    FCtrlSocket->OnSessionClosed = [this, handler](TCustomWSocket *, uint16_t error) {
        (this->*handler)(error);
    };
}

// ---- Events ----

void THttpCli::TriggerHeaderBegin()
{
    if (OnHeaderBegin)
        OnHeaderBegin(this);
}

void THttpCli::TriggerHeaderEnd()
{
    if (OnHeaderEnd)
        OnHeaderEnd(this);
}

void THttpCli::TriggerDocBegin()
{
    if (OnDocBegin)
        OnDocBegin(this);
}

void THttpCli::TriggerDocData(const char *buffer, int length)
{
    if (OnDocData)
        OnDocData(this, buffer, length);
}

void THttpCli::TriggerDocEnd()
{
    if (OnDocEnd)
        OnDocEnd(this);
}

void THttpCli::TriggerSendBegin()
{
    if (OnSendBegin)
        OnSendBegin(this);
}

void THttpCli::TriggerSendData(const char *buffer, int length)
{
    if (OnSendData)
        OnSendData(this, buffer, length);
}

void THttpCli::TriggerSendEnd()
{
    if (OnSendEnd)
        OnSendEnd(this);
}

void THttpCli::TriggerHeaderData()
{
    if (OnHeaderData)
        OnHeaderData(this);
}

void THttpCli::TriggerStateChange()
{
    if (OnStateChange)
        OnStateChange(this);
}

void THttpCli::TriggerLocationChange()
{
    if (OnLocationChange)
        OnLocationChange(this);
}

void THttpCli::TriggerCommand(const std::string &command)
{
    if (OnCommand)
        OnCommand(this, command);
}

void THttpCli::TriggerTlsEstablished()
{
    if (OnTlsEstablished)
        OnTlsEstablished(this);
}

void THttpCli::TriggerDisplay(const std::string &text)
{
    if (OnDisplay)
        OnDisplay(this, text);
}

const TTlsInfo &THttpCli::TlsInfo() const
{
    return FCtrlSocket->TlsInfo();
}

bool THttpCli::ETagWeak() const
{
    return IsWeakEntityTag(Req.Response.ETag);
}

std::string THttpCli::ResumeValidator() const
{
    return IfRangeValidator(Req.Response.ETag, Req.Response.LastModified);
}

std::optional<int64_t> THttpCli::ContentRangeTotal() const
{
    return ::ContentRangeTotal(Req.Response.ContentRange);
}

// ---- Starting a request ----

void THttpCli::GetASync()
{
    DoRequestAsync(httpGET);
}

void THttpCli::PostASync()
{
    DoRequestAsync(httpPOST);
}

void THttpCli::HeadASync()
{
    DoRequestAsync(httpHEAD);
}

void THttpCli::Get()
{
    DoRequestSync(httpGET);
}

void THttpCli::Post()
{
    DoRequestSync(httpPOST);
}

void THttpCli::Head()
{
    DoRequestSync(httpHEAD);
}

void THttpCli::DoRequestAsync(THttpRequest kind)
{
    if (FState != httpReady)
        throw EHttpException("HTTP component is busy", httpErrBusy);
    if (kind == httpPOST && !SendStream)
        throw EHttpException("HTTP component has nothing to post", httpErrNothingToPost);
    CheckRequestTexts();

    Req = TRequest();
    Req.Kind = kind;
    Req.SendStart = kind == httpPOST ? SendStream->Position() : 0;
    Req.RangeStart = RangeStart;
    Req.IfRange = IfRange;
    Req.Timeout = Timeout;
    Req.TlsVerify = TlsVerify;
    Req.TlsCAFile = TlsCAFile;
    Req.KeepConnection = KeepConnection;
    ++RequestId;
    ReceiveLen = 0;
    ReceiveStart = 0;
    BindSessionClosed(&THttpCli::SocketSessionClosed);
    StateChange(httpNotConnected);
    SetTarget();

    FIdle->Start(Req.Timeout);
    if (TakeKeptConnection())
        return;
    try {
        Login();
    } catch (const ESocketException &) {
        // An empty host name: no request has started, so nothing must be left waiting for one.
        FIdle->Stop();
        if (FState == httpDnsLookup) {
            Req.ReadyPosted = true;
            StateChange(httpReady, false);
        }
        throw;
    }
}

void THttpCli::DoRequestSync(THttpRequest kind)
{
    DoRequestAsync(kind);
    // Waiting for events rather than polling: the request's own events wake the loop.
    while (FState != httpReady)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (StatusCode() >= 400)
        throw EHttpException(ReasonPhrase(), static_cast<uint16_t>(StatusCode()));
}

void THttpCli::Login()
{
    Req.TlsConnection = false;
    Req.TunnelStatus = 0;
    StateChange(httpDnsLookup);
    FCtrlSocket->DnsLookup(Req.Target.HostName);
}

void THttpCli::Logout()
{
    FCtrlSocket->Close();
}

void THttpCli::WMHttpLogin(uint64_t request)
{
    if (request != RequestId || Req.ReadyPosted)
        return;
    // The relocated request is a new exchange: the relocating answer's length, type, status and
    // challenges say nothing about the next one.
    Req.Response = TResponse();
    FIdle->Touch();
    try {
        Login();
    } catch (const Exception &error) {
        FailRequest(HttpLocalFailure, error.Message);
    }
}

// ---- Connection ----

void THttpCli::SocketDNSLookupDone(uint16_t error)
{
    if (Req.ReadyPosted || FState == httpAborting)
        return;
    if (error != 0) {
        FailRequest(HttpLocalFailure, "can't resolve hostname to IP address");
        return;
    }
    FIdle->Touch();
    StateChange(httpNotConnected);
    TWSocket &socket = *FCtrlSocket;
    // The name, not one address: Connect tries each address the lookup found in turn.
    socket.Addr = Req.Target.HostName;
    socket.Port = Req.Target.ConnectPort;
    socket.Proto = "tcp";
    // A tunnel starts plain: TLS begins once the proxy has opened it.
    const bool tunnel = IsTunnelled(Req.Target, !Proxy.empty());
    ConfigureTls(IsTls(Req.Target) && !tunnel);
    // The port goes into the CONNECT line as it is; anything else there would be another request.
    if (tunnel && !IsPortNumber(Req.Target.TargetPort)) {
        FailRequest(HttpLocalFailure,
                    "bad port for the proxy's tunnel: " + Req.Target.TargetPort.substr(0, 200));
        return;
    }
    try {
        socket.Connect();
    } catch (const ESocketException &failure) {
        const int number = failure.ErrorCode != 0 ? failure.ErrorCode : socket.LastError();
        FailRequest(HttpLocalFailure, "can't connect: " + ErrorText(number), static_cast<uint16_t>(number));
    }
}

void THttpCli::ConfigureTls(bool on)
{
    Req.TlsConnection = on;
    TWSocket &socket = *FCtrlSocket;
    socket.TlsMode = !on ? tlsNone : Req.TlsVerify ? tlsVerify : tlsNoVerify;
    // The socket connects to an address: the certificate must be for the host the URL names.
    socket.TlsHostName = Req.Target.TargetHost;
    socket.TlsCAFile = Req.TlsCAFile;
}

void THttpCli::SocketSessionConnected(uint16_t error)
{
    if (Req.ReadyPosted || FState == httpAborting)
        return;
    if (error == WSAETLSFAILED) {
        FailRequest(HttpLocalFailure, FCtrlSocket->TlsErrorText(), WSAETLSFAILED);
        return;
    }
    if (error != 0) {
        FailRequest(HttpLocalFailure, ErrorText(error));
        return;
    }
    FIdle->Touch();
    if (Req.TlsConnection) {
        TriggerTlsEstablished();
        // The handler may have ended the request (an abort).
        if (Req.ReadyPosted || FState == httpAborting)
            return;
    } else if (IsTunnelled(Req.Target, !Proxy.empty())) {
        OpenTunnel();
        return;
    }
    SendRequestOfKind();
}

void THttpCli::SendRequestOfKind()
{
    StateChange(httpWaitingHeader);
    try {
        switch (Req.Kind) {
        case httpGET:
            SendRequest("GET", "1.0");
            break;
        case httpHEAD:
            SendRequest("HEAD", "1.0");
            break;
        case httpPOST:
            // A relocated POST sends the same body again.
            SendStream->SetPosition(Req.SendStart);
            Req.SentCount = 0;
            SendRequest("POST", "1.0");
            // The request could not be composed (a cookie it must not carry).
            if (Req.ReadyPosted)
                break;
            TriggerSendBegin();
            Req.AllowedToSend = true;
            SocketDataSent(0);
            break;
        case httpAbort:
            break;
        }
    } catch (const std::exception &failure) {
        Req.AllowedToSend = false;
        Req.Response.ReasonPhrase = failure.what();
        Logout();
        SocketSessionClosed(0);
    }
}

void THttpCli::SocketDataSent(uint16_t)
{
    if (!Req.AllowedToSend)
        return;
    FIdle->Touch();
    int64_t count = 0;
    try {
        count = SendStream->Read(SendBuffer.data(), HttpSendChunkSize);
    } catch (const std::exception &failure) {
        Req.AllowedToSend = false;
        FailRequest(HttpLocalFailure, std::string("can't read the data to post: ") + failure.what());
        return;
    }
    if (count <= 0) {
        Req.AllowedToSend = false;
        TriggerSendEnd();
        return;
    }
    Req.SentCount += count;
    TriggerSendData(SendBuffer.data(), static_cast<int>(count));
    FCtrlSocket->Send(SendBuffer.data(), static_cast<int>(count));
}

// ---- End of a request ----

void THttpCli::StateChange(THttpState newState, bool announceDone)
{
    if (newState == FState)
        return;
    FState = newState;
    // Taken before the event: its handler may already start the next request.
    const THttpRequest kind = Req.Kind;
    const uint16_t error = Req.DoneError;
    TriggerStateChange();
    if (newState == httpReady && announceDone)
        TriggerRequestDone(kind, error);
}

void THttpCli::SetReady()
{
    if (Req.ReadyPosted)
        return;
    Req.ReadyPosted = true;
    FIdle->Stop();
    const uint64_t request = RequestId;
    FPost->Post([this, request] { WMHttpSetReady(request); });
}

void THttpCli::WMHttpSetReady(uint64_t request)
{
    if (request == RequestId)
        StateChange(httpReady);
}

void THttpCli::TriggerRequestDone(THttpRequest kind, uint16_t error)
{
    FPost->Post([this, kind, error] {
        if (OnRequestDone)
            OnRequestDone(this, kind, error);
    });
}

void THttpCli::CloseAndEnd()
{
    BindSessionClosed(&THttpCli::SocketSessionClosed);
    FCtrlSocket->Close();
    // A socket that was never connected, or already closed, reports nothing: the request must
    // end all the same.
    SocketSessionClosed(0);
}

void THttpCli::FailRequest(int status, const std::string &reason, uint16_t error)
{
    ReceiveLen = 0;
    ReceiveStart = 0;
    if (Req.ReadyPosted)
        return;
    Req.Response.StatusCode = status;
    Req.Response.ReasonPhrase = reason;
    if (error != 0)
        Req.DoneError = error;
    CloseAndEnd();
}

void THttpCli::RequestTimedOut()
{
    if (Req.ReadyPosted)
        return;
    const TResponse &response = Req.Response;
    if (FState == httpWaitingBody &&
        (response.NoDocument || (response.ContentLength && Req.RcvdCount >= *response.ContentLength))) {
        // Everything the answer announced is in; the server only failed to close, which loses
        // nothing, so the request ends as at the close.
        CloseAndEnd();
        return;
    }
    const bool inLookup = FState == httpDnsLookup;
    // A document cut off here did not end: no OnDocEnd, as for a connection lost.
    Req.DocFailed = true;
    FailRequest(HttpLocalFailure, "Connection timed out (no data for " + std::to_string(Req.Timeout) + " s)",
                WSAETIMEDOUT);
    if (inLookup) {
        try {
            // Nobody waits for the answer any more; the cancel's own report finds the request ended.
            FCtrlSocket->CancelDnsLookup();
        } catch (...) {
            // The lookup is being abandoned; whatever the cancel reports changes nothing.
        }
    }
}

void THttpCli::Abort()
{
    if (FState == httpReady) {
        FKeptOrigin.clear();
        if (FCtrlSocket->State() != wsClosed)
            FCtrlSocket->Close();
        return;
    }
    const bool inLookup = FState == httpDnsLookup;
    StateChange(httpAborting);
    if (inLookup) {
        try {
            FCtrlSocket->CancelDnsLookup();
        } catch (...) {
            // The lookup is being abandoned; whatever the cancel reports changes nothing.
        }
    }
    Req.Response.StatusCode = HttpLocalFailure;
    Req.Response.ReasonPhrase = "Connection aborted on request";
    Req.DoneError = httpErrAborted;
    if (inLookup)
        SocketSessionClosed(0);
    else
        CloseAndEnd();
}
