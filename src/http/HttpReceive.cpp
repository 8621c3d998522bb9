// The receiving half of THttpCli: response header lines, relocation, document delivery and the end
// of the document.
#include "http/HttpProt.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "http/HttpHeader.h"
#include "http/HttpValidators.h"
#include "net/WSocket.h"
#include "util/IdleTimer.h"
#include "util/Posting.h"
#include "util/Stringroutines.h"

namespace {

// Refusals whose head tells the caller what to do next: the Content-Range total of a 416 (where
// the document ends), the Retry-After of a 429 or 503. Their head is read to its end, and their
// body, which explains the refusal to a person, is never delivered as the document.
bool IsRefusalWithAdvice(int status)
{
    return status == 416 || status == 429 || status == 503;
}

} // namespace

void THttpCli::SocketDataAvailable(uint16_t)
{
    if (!FKeptOrigin.empty()) {
        // A kept connection between requests: what comes now is the server's close, or bytes no
        // request asked for; either way the connection is no use for the next request.
        DropKeptConnection();
        return;
    }
    if (ReceivesDirectly()) {
        ReceiveDirectly();
        return;
    }
    const int room = ReceiveRoom();
    if (room <= 0)
        return;
    const int count = FCtrlSocket->Receive(ReceiveSpace(), room);
    if (count > 0)
        DataReceived(count);
}

bool THttpCli::ReceivesDirectly() const
{
    // Once the document has begun, its handler has set RcvdStream.
    return FState == httpWaitingBody && !Req.Response.NoDocument && !Req.TlsConnection &&
           Req.BodyLineCount > 0 && !Req.DocFailed && RcvdStream != nullptr &&
           RcvdStream->ReceivesFromSocket();
}

void THttpCli::ReceiveDirectly()
{
    int count;
    try {
        count = FCtrlSocket->ReceiveWith(
            [this](int socket, int maxLength) { return RcvdStream->ReceiveFrom(socket, maxLength); },
            HttpDocReadSize);
    } catch (const std::exception &failure) {
        DocumentNotStored(failure);
        return;
    }
    if (count > 0) {
        FIdle->Touch();
        GetBodyLineNext(nullptr, count, true);
    }
}

void THttpCli::DocumentNotStored(const std::exception &failure)
{
    // A document that could not be stored must not end as if it had been.
    Req.DocFailed = true;
    FailRequest(HttpLocalFailure, std::string("can't write the document: ") + failure.what());
}

int THttpCli::ReceiveRoom() const
{
    // A document read goes out as one chunk straight from the buffer; nothing is kept.
    if (FState == httpWaitingBody)
        return HttpDocReadSize;
    const int room = HttpHeaderBufferSize - 1 - ReceiveStart - ReceiveLen;
    // On a plain connection the head is read in small pieces: the document's bytes behind it are
    // better left on the socket, from where they can go straight into a file.
    return Req.TlsConnection ? room : std::min(room, HttpHeaderReadSize);
}

char *THttpCli::ReceiveSpace()
{
    return ReceiveBuffer.get() + (FState == httpWaitingBody ? 0 : ReceiveStart + ReceiveLen);
}

void THttpCli::DataReceived(int count)
{
    FIdle->Touch();
    if (FState == httpWaitingBody) {
        if (!Req.Response.NoDocument)
            GetBodyLineNext(ReceiveBuffer.get(), count);
        return;
    }
    ReceiveLen += count;
    CutHeaderLines();
}

void THttpCli::CutHeaderLines()
{
    while (ReceiveLen > 0) {
        int taken = 0;
        if (!TakeLine(ReceiveBuffer.get() + ReceiveStart, ReceiveLen, taken, FLastResponse)) {
            // The partial line moves to the front once, rather than the rest after every line:
            // behind a head of small lines lies most of the buffer's worth of document.
            if (ReceiveStart > 0)
                std::memmove(ReceiveBuffer.get(), ReceiveBuffer.get() + ReceiveStart,
                             static_cast<size_t>(ReceiveLen));
            ReceiveStart = 0;
            // The line can never be completed: waiting would only wait for the server to give up.
            if (ReceiveLen >= HttpHeaderBufferSize - 1)
                FailRequest(HttpLocalFailure, "response header line too long (more than " +
                                                  std::to_string(HttpHeaderBufferSize - 3) + " bytes)");
            return;
        }
        ReceiveLen -= taken;
        ReceiveStart = ReceiveLen > 0 ? ReceiveStart + taken : 0;
        // The lines of a response whose request already ended (a status of 400 or more closed the
        // connection) are still handled, so that a 401's WWW-Authenticate values are collected.
        if (FState == httpWaitingHeader)
            GetHeaderLineNext();
        else if (FState == httpWaitingTunnel)
            GetTunnelLineNext();
    }
}

void THttpCli::GetHeaderLineNext()
{
    if (Req.HeaderLineCount == 0)
        TriggerHeaderBegin();
    ++Req.HeaderLineCount;
    if (FLastResponse.empty()) {
        HeaderEnded();
        return;
    }
    Req.HeadSize += static_cast<int64_t>(FLastResponse.size()) + 2;
    if (Req.HeadSize > HttpMaxHeadSize) {
        FailRequest(HttpLocalFailure,
                    "response head too large (more than " + std::to_string(HttpMaxHeadSize) + " bytes)");
        return;
    }
    Req.RcvdHeader.push_back(FLastResponse);
    TResponse &response = Req.Response;
    const THttpStatusLine status = ParseStatusLine(FLastResponse);
    std::string name, value;
    if (status.IsStatusLine) {
        if (!status.Valid) {
            FailRequest(HttpLocalFailure, "bad status line from the server: " + FLastResponse.substr(0, 200));
            return;
        }
        response.StatusCode = status.Code;
        response.ReasonPhrase = status.Reason;
    } else if (SplitHeaderField(FLastResponse, name, value)) {
        if (name == "location") {
            response.LocationFlag = true;
            response.Relocation = Req.Target;
            response.LocationError = Relocate(response.Relocation, !Proxy.empty(), value);
        } else if (name == "content-length") {
            response.ContentLength = ParseContentLength(value);
        } else if (name == "content-type") {
            response.ContentType = value;
        } else if (name == "content-range") {
            response.ContentRange = value;
        } else if (name == "etag") {
            response.ETag = TrimBlanks(value);
        } else if (name == "last-modified") {
            response.LastModified = TrimBlanks(value);
        } else if (name == "retry-after") {
            response.RetryAfter = RetryAfterSeconds(value, static_cast<int64_t>(std::time(nullptr)));
        } else if (name == "www-authenticate") {
            response.AuthenticateList.push_back(value);
        } else if (name == "connection") {
            response.KeepAlive = LowerCase(TrimBlanks(value)) == "keep-alive";
        }
    }
    TriggerHeaderData();
    // A 401's challenges may come in later reads than its status line: its head is read to the
    // end, or the scheme the server asks for would be unknown when credentials are considered.
    if (response.StatusCode >= 400 && response.StatusCode != 401 && !IsRefusalWithAdvice(response.StatusCode))
        CloseAndEnd();
}

void THttpCli::HeaderEnded()
{
    const int status = Req.Response.StatusCode;
    if (status >= 100 && status <= 199 && !Req.ReadyPosted) {
        // An interim answer ("100 Continue"): the real status and head follow on this connection,
        // and none of its lines belong to the document.
        Req.Response = TResponse();
        return;
    }
    if (status == 401 || IsRefusalWithAdvice(status))
        CloseAndEnd();
    // Interim heads count against the limit together with the head they precede.
    Req.HeadSize = 0;
    if (Req.Response.LocationFlag) {
        FollowRelocation();
        return;
    }
    if (RefusedPartialContent())
        return;
    std::string &docName = Req.DocName;
    const size_t dot = docName.rfind('.');
    if (dot != std::string::npos && LowerCase(docName.substr(dot)) == ".exe" &&
        Req.Response.ContentType == "text/html")
        docName = ReplaceExt(docName, "htm");
    // RFC 9110: these answers end with their head, whatever follows it.
    Req.Response.NoDocument =
        status == 204 || status == 304 || Req.Kind == httpHEAD || IsRefusalWithAdvice(status);
    StateChange(httpWaitingBody);
    TriggerHeaderEnd();
    const int count = ReceiveLen;
    const int start = ReceiveStart;
    ReceiveLen = 0;
    ReceiveStart = 0;
    if (count > 0 && !Req.Response.NoDocument)
        GetBodyLineNext(ReceiveBuffer.get() + start, count);
    else if (!Req.Response.NoDocument)
        KeepAfterDocument();
}

void THttpCli::FollowRelocation()
{
    if (Req.ReadyPosted) {
        // The request already ended (an error status): nothing is followed.
        ReceiveLen = 0;
        ReceiveStart = 0;
        return;
    }
    if (!Req.Response.LocationError.empty()) {
        FailRequest(HttpLocalFailure, Req.Response.LocationError);
        return;
    }
    if (Req.RelocationCount >= HttpMaxRelocations) {
        FailRequest(HttpLocalFailure,
                    "too many relocations (more than " + std::to_string(HttpMaxRelocations) + ")");
        return;
    }
    ++Req.RelocationCount;
    // What followed the relocating header belongs to that response, never to the next one.
    ReceiveLen = 0;
    ReceiveStart = 0;
    BindSessionClosed(&THttpCli::LocationSessionClosed);
    FCtrlSocket->Close();
    if (Req.Response.LocationFlag)
        LocationSessionClosed(0);
}

// A 206 carries a part of the document. Only the part this request asked for, from the byte it
// asked for, may be delivered: anything else taken as the document would be a wrong file.
bool THttpCli::RefusedPartialContent()
{
    const TResponse &response = Req.Response;
    if (response.StatusCode != 206 || Req.ReadyPosted)
        return false;
    const std::optional<int64_t> start = ContentRangeStart(response.ContentRange);
    const std::string range = response.ContentRange.empty()
                                  ? std::string("(no Content-Range)")
                                  : "(Content-Range: " + response.ContentRange.substr(0, 200) + ")";
    if (!Req.RangeStart)
        FailRequest(HttpLocalFailure, "partial content the request did not ask for " + range);
    else if (start != Req.RangeStart)
        FailRequest(HttpLocalFailure,
                    "partial content not from byte " + std::to_string(*Req.RangeStart) + " " + range);
    else
        return false;
    return true;
}

void THttpCli::LocationSessionClosed(uint16_t)
{
    Req.Response.LocationFlag = false;
    BindSessionClosed(&THttpCli::SocketSessionClosed);
    // Credentials meant for one server must not be handed to another.
    if (OtherOrigin(Req.Target, Req.Response.Relocation)) {
        Username.clear();
        Password.clear();
    }
    const bool leavesTls = IsTls(Req.Target) && !IsTls(Req.Response.Relocation);
    Req.Target = Req.Response.Relocation;
    if (leavesTls && !Req.LeftTls) {
        // Anyone on the way reads what goes out from here: what was given for the secure request
        // stays behind, as browsers and curl leave it.
        Req.LeftTls = true;
        TriggerDisplay("The relocation to " + OriginText(Req.Target) +
                       " leaves TLS: the request goes on unencrypted, without the cookies, header lines "
                       "and credentials given for it");
    }
    TriggerLocationChange();
    const uint64_t request = RequestId;
    FPost->Post([this, request] { WMHttpLogin(request); });
}

void THttpCli::GetBodyLineNext(const char *data, int length, bool stored)
{
    // A handler that aborts the request may release the stream at once: once the request has
    // ended inside a handler, nothing more is done with the chunk.
    const bool endedBefore = Req.ReadyPosted;
    if (Req.BodyLineCount == 0)
        TriggerDocBegin();
    ++Req.BodyLineCount;
    Req.RcvdCount += length;
    if (Req.ReadyPosted && !endedBefore)
        return;
    TriggerDocData(data, length);
    if (Req.DocFailed || (Req.ReadyPosted && !endedBefore))
        return;
    if (RcvdStream && !stored) {
        try {
            RcvdStream->Write(data, length);
        } catch (const std::exception &failure) {
            DocumentNotStored(failure);
            return;
        }
    }
    KeepAfterDocument();
}

bool THttpCli::DocumentCameShort(uint16_t error)
{
    TResponse &response = Req.Response;
    if (FState != httpWaitingBody || Req.DocFailed || response.NoDocument || response.StatusCode < 200 ||
        response.StatusCode > 299)
        return false;
    // Once every announced byte is in, a reset or error as the connection closes takes nothing
    // away from the document.
    if (response.ContentLength && Req.RcvdCount >= *response.ContentLength)
        return false;
    if (error != 0) {
        const std::string &tlsReason = FCtrlSocket->TlsErrorText();
        response.ReasonPhrase =
            "connection lost during the document: " +
            (error == WSAETLSFAILED && !tlsReason.empty() ? tlsReason : WSocketErrorDesc(error)) +
            " (Error #" + std::to_string(error) + ")";
        Req.DoneError = error;
    } else if (response.ContentLength) {
        response.ReasonPhrase = "connection closed after " + std::to_string(Req.RcvdCount) + " of " +
                                std::to_string(*response.ContentLength) + " bytes of the document";
    } else if (Req.TlsConnection && !FCtrlSocket->TlsCloseNotifyReceived()) {
        // Without a length only TLS's own end marks the whole document: a TCP close may have been
        // forged or forced by anyone on the way.
        response.ReasonPhrase = "connection closed without TLS close_notify; the document may be cut short";
    } else {
        return false;
    }
    response.StatusCode = HttpLocalFailure;
    Req.DocFailed = true;
    return true;
}

void THttpCli::SocketSessionClosed(uint16_t error)
{
    FKeptOrigin.clear();
    if (Req.ReadyPosted || ReopenKeptConnection())
        return;
    if (FState == httpWaitingTunnel && Req.Response.StatusCode == 0) {
        Req.Response.StatusCode = HttpLocalFailure;
        Req.Response.ReasonPhrase = "the proxy closed the connection without opening the tunnel";
    }
    DocumentCameShort(error);
    const TResponse &response = Req.Response;
    Req.DocComplete = FState == httpWaitingBody && !Req.DocFailed && !response.NoDocument &&
                      response.StatusCode >= 200 && response.StatusCode <= 299;
    if (Req.BodyLineCount > 0 && !Req.DocFailed)
        TriggerDocEnd();
    SetReady();
}
