// The document of THttpCli's answer: its framing (a length, the chunked coding, or the close), its
// bytes handed out and stored, and its end.
#include "http/HttpProt.h"

#include "net/WSocket.h"
#include "util/IdleTimer.h"

namespace {

// The answer is 2xx.
bool IsSuccess(int status)
{
    return status >= 200 && status <= 299;
}

} // namespace

bool THttpCli::SetDocumentFraming()
{
    TResponse &response = Req.Response;
    std::string unsupported;
    for (size_t i = 0; i < response.TransferCodings.size(); ++i) {
        const std::string &coding = response.TransferCodings[i];
        if (coding == "chunked" && i + 1 == response.TransferCodings.size())
            response.Chunked = true;
        else if (coding != "identity")
            unsupported = coding;
    }
    if (!unsupported.empty()) {
        // Its bytes stored as they come would be a document no one asked for.
        Req.DocFailed = true;
        FailRequest(HttpLocalFailure,
                    "the server's answer uses a transfer coding this program cannot undo: " +
                        unsupported.substr(0, 40));
        return false;
    }
    // RFC 9112 section 6.3: with a transfer coding the coding ends the document, whatever length
    // the answer also names.
    if (response.Chunked)
        response.ContentLength.reset();
    response.DocLength = response.Chunked ? std::nullopt : response.ContentLength;
    return true;
}

bool THttpCli::ReceivesDirectly() const
{
    // Once the document has begun, its handler has set RcvdStream. Chunked bytes must be decoded
    // here, and TLS ones decrypted.
    return FState == httpWaitingBody && !Req.Response.NoDocument && !Req.Response.Chunked &&
           !Req.TlsConnection && Req.BodyLineCount > 0 && !Req.DocFailed && RcvdStream != nullptr &&
           RcvdStream->ReceivesFromSocket();
}

void THttpCli::ReceiveDirectly()
{
    // Never past the document's end: what follows it is no part of the file.
    const std::optional<int64_t> &length = Req.Response.DocLength;
    const int most = length ? static_cast<int>(std::min<int64_t>(HttpDocReadSize, *length - Req.RcvdCount))
                            : HttpDocReadSize;
    if (most <= 0)
        return;
    int count;
    try {
        count = FCtrlSocket->ReceiveWith(
            [this](int socket, int maxLength) { return RcvdStream->ReceiveFrom(socket, maxLength); }, most);
    } catch (const std::exception &failure) {
        DocumentNotStored(failure);
        return;
    }
    if (count <= 0)
        return;
    FIdle->Touch();
    GetBodyLineNext(nullptr, count, true);
    if (length && Req.RcvdCount >= *length)
        DocumentEnded(false);
}

void THttpCli::DocumentNotStored(const std::exception &failure)
{
    // A document that could not be stored must not end as if it had been.
    Req.DocFailed = true;
    FailRequest(HttpLocalFailure, std::string("can't write the document: ") + failure.what());
}

void THttpCli::DocumentBytes(const char *data, int length)
{
    TResponse &response = Req.Response;
    const bool endedBefore = Req.ReadyPosted;
    if (response.Chunked) {
        const size_t taken = response.Chunks.Decode(
            data, static_cast<size_t>(length), [this, endedBefore](const char *run, size_t count) {
                GetBodyLineNext(run, static_cast<int>(count));
                // A handler ended the request, or the bytes could not be stored.
                if ((Req.ReadyPosted && !endedBefore) || Req.DocFailed)
                    Req.Response.Chunks.Stop();
            });
        if (Req.ReadyPosted || Req.DocFailed)
            return;
        if (response.Chunks.Failed()) {
            Req.DocFailed = true;
            FailRequest(HttpLocalFailure, response.Chunks.Error(), httpErrBadChunk);
        } else if (response.Chunks.Done()) {
            DocumentEnded(taken < static_cast<size_t>(length));
        }
        return;
    }
    int count = length;
    if (response.DocLength)
        count = static_cast<int>(
            std::min<int64_t>(length, std::max<int64_t>(*response.DocLength - Req.RcvdCount, 0)));
    if (count > 0)
        GetBodyLineNext(data, count);
    if (!Req.ReadyPosted && response.DocLength && Req.RcvdCount >= *response.DocLength)
        DocumentEnded(count < length);
}

void THttpCli::DocumentEnded(bool extraBytes)
{
    if (Req.ReadyPosted || Req.DocFailed)
        return;
    // Bytes after the document answer nothing this side asked (a stale or doubled answer): the
    // connection can serve no later request.
    if (!extraBytes && KeepAfterDocument())
        return;
    CloseAndEnd();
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
        }
    }
}

bool THttpCli::DocumentCameShort(uint16_t error)
{
    TResponse &response = Req.Response;
    if (FState != httpWaitingBody || Req.DocFailed || response.NoDocument || !IsSuccess(response.StatusCode))
        return false;
    // Once every announced byte is in, a reset or error as the connection closes takes nothing
    // away from the document.
    if (response.Chunked ? response.Chunks.Done()
                         : response.DocLength && Req.RcvdCount >= *response.DocLength)
        return false;
    if (error != 0) {
        const std::string &tlsReason = FCtrlSocket->TlsErrorText();
        response.ReasonPhrase =
            "connection lost during the document: " +
            (error == WSAETLSFAILED && !tlsReason.empty() ? tlsReason : WSocketErrorDesc(error)) +
            " (Error #" + std::to_string(error) + ")";
        Req.DoneError = error;
    } else if (response.Chunked) {
        response.ReasonPhrase = "connection closed after " + std::to_string(Req.RcvdCount) +
                                " bytes, before the end of the chunked document";
        Req.DoneError = httpErrCutShort;
    } else if (response.DocLength) {
        response.ReasonPhrase = "connection closed after " + std::to_string(Req.RcvdCount) + " of " +
                                std::to_string(*response.DocLength) + " bytes of the document";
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

// The connection closed in the middle of the answer's head: what came may be any part of it.
bool THttpCli::HeadCameShort(uint16_t error)
{
    if (FState != httpWaitingHeader || Req.LocalClose || !Req.Response.HeadStarted)
        return false;
    TResponse &response = Req.Response;
    response.StatusCode = HttpLocalFailure;
    response.ReasonPhrase = "connection closed before the whole header arrived";
    if (error != 0)
        response.ReasonPhrase += ": " + WSocketErrorDesc(error) + " (Error #" + std::to_string(error) + ")";
    Req.DoneError = error != 0 ? error : static_cast<uint16_t>(httpErrCutShort);
    return true;
}
