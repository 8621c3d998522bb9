// The receiving half of THttpCli: response header lines, relocation, document delivery and the end
// of the document.
#include "http/HttpProt.h"

#include "http/HttpHeader.h"
#include "net/WSocket.h"
#include "util/Posting.h"

void THttpCli::SocketDataAvailable(uint16_t)
{
    const int room = ReceiveRoom();
    if (room <= 0)
        return;
    const int count = FCtrlSocket->Receive(ReceiveSpace(), room);
    if (count > 0)
        DataReceived(count);
}

int THttpCli::ReceiveRoom() const
{
    // A document read goes out as one chunk straight from the buffer; nothing is kept.
    return FState == httpWaitingBody ? HttpDocReadSize : HttpHeaderBufferSize - 1 - ReceiveLen;
}

char *THttpCli::ReceiveSpace()
{
    return ReceiveBuffer.data() + (FState == httpWaitingBody ? 0 : ReceiveLen);
}

void THttpCli::DataReceived(int count)
{
    if (FState == httpWaitingBody) {
        GetBodyLineNext(ReceiveBuffer.data(), count);
        return;
    }
    ReceiveLen += count;
    CutHeaderLines();
}

void THttpCli::CutHeaderLines()
{
    while (ReceiveLen > 0) {
        if (!CutLine(ReceiveBuffer.data(), ReceiveLen, FLastResponse)) {
            // The line can never be completed: waiting would only wait for the server to give up.
            if (ReceiveLen >= HttpHeaderBufferSize - 1)
                FailRequest("response header line too long (more than " +
                            std::to_string(HttpHeaderBufferSize - 3) + " bytes)");
            return;
        }
        // The lines of a response whose request already ended (a status of 400 or more closed the
        // connection) are still handled, so that a 401's WWW-Authenticate values are collected.
        if (FState == httpWaitingHeader)
            GetHeaderLineNext();
    }
}

void THttpCli::GetHeaderLineNext()
{
    if (HeaderLineCount == 0)
        TriggerHeaderBegin();
    ++HeaderLineCount;
    if (FLastResponse.empty()) {
        HeaderEnded();
        return;
    }
    HeadSize += static_cast<int64_t>(FLastResponse.size()) + 2;
    if (HeadSize > HttpMaxHeadSize) {
        FailRequest("response head too large (more than " + std::to_string(HttpMaxHeadSize) + " bytes)");
        return;
    }
    FRcvdHeader.push_back(FLastResponse);
    const THttpStatusLine status = ParseStatusLine(FLastResponse);
    std::string name, value;
    if (status.IsStatusLine) {
        if (!status.Valid) {
            FailRequest("bad status line from the server: " + FLastResponse.substr(0, 200));
            return;
        }
        FStatusCode = status.Code;
        FReasonPhrase = status.Reason;
    } else if (SplitHeaderField(FLastResponse, name, value)) {
        if (name == "location") {
            LocationFlag = true;
            Relocation = Target;
            LocationError = Relocate(Relocation, !Proxy.empty(), value);
        } else if (name == "content-length") {
            FContentLength = ParseContentLength(value);
        } else if (name == "content-type") {
            FContentType = value;
        } else if (name == "www-authenticate") {
            FAuthenticateList.push_back(value);
        }
    }
    TriggerHeaderData();
    if (FStatusCode >= 400)
        CloseConnection();
}

void THttpCli::HeaderEnded()
{
    if (FStatusCode >= 100 && FStatusCode <= 199 && !ReadyPosted) {
        // An interim answer ("100 Continue"): the real status and head follow on this connection,
        // and none of its lines belong to the document.
        FStatusCode = 0;
        FReasonPhrase.clear();
        FContentLength = 0;
        FContentType.clear();
        LocationFlag = false;
        return;
    }
    // Interim heads count against the limit together with the head they precede.
    HeadSize = 0;
    if (LocationFlag) {
        if (ReadyPosted) {
            // The request already ended (an error status): nothing is followed.
            ReceiveLen = 0;
            return;
        }
        if (!LocationError.empty()) {
            FailRequest(LocationError);
            return;
        }
        if (RelocationCount >= HttpMaxRelocations) {
            FailRequest("too many relocations (more than " + std::to_string(HttpMaxRelocations) + ")");
            return;
        }
        ++RelocationCount;
        // What followed the relocating header belongs to that response, never to the next one.
        ReceiveLen = 0;
        BindSessionClosed(&THttpCli::LocationSessionClosed);
        FCtrlSocket->Close();
        if (LocationFlag)
            LocationSessionClosed(0);
        return;
    }
    const size_t dot = FDocName.rfind('.');
    if (dot != std::string::npos && LowerCase(FDocName.substr(dot)) == ".exe" && FContentType == "text/html")
        FDocName = ReplaceExt(FDocName, "htm");
    StateChange(httpWaitingBody);
    TriggerHeaderEnd();
    if (ReceiveLen > 0) {
        const int count = ReceiveLen;
        ReceiveLen = 0;
        GetBodyLineNext(ReceiveBuffer.data(), count);
    }
}

void THttpCli::LocationSessionClosed(uint16_t)
{
    LocationFlag = false;
    BindSessionClosed(&THttpCli::SocketSessionClosed);
    // Credentials meant for one server must not be handed to another.
    if (OtherOrigin(Target, Relocation)) {
        Username.clear();
        Password.clear();
    }
    Target = Relocation;
    TriggerLocationChange();
    const uint64_t request = RequestId;
    FPost->Post([this, request] { WMHttpLogin(request); });
}

void THttpCli::GetBodyLineNext(const char *data, int length)
{
    // A handler that aborts the request may release the stream at once: once the request has
    // ended inside a handler, nothing more is done with the chunk.
    const bool endedBefore = ReadyPosted;
    if (BodyLineCount == 0)
        TriggerDocBegin();
    ++BodyLineCount;
    FRcvdCount += length;
    if (ReadyPosted && !endedBefore)
        return;
    TriggerDocData(data, length);
    if (!RcvdStream || DocFailed || (ReadyPosted && !endedBefore))
        return;
    try {
        RcvdStream->Write(data, length);
    } catch (const std::exception &failure) {
        // A document that could not be stored must not end as if it had been.
        DocFailed = true;
        FailRequest(std::string("can't write the document: ") + failure.what());
    }
}

bool THttpCli::DocumentCameShort(uint16_t error)
{
    if (FState != httpWaitingBody || DocFailed || FStatusCode < 200 || FStatusCode > 299)
        return false;
    if (error != 0) {
        FReasonPhrase = "connection lost during the document: " + WSocketErrorDesc(error) + " (Error #" +
                        std::to_string(error) + ")";
        RequestDoneError = error;
    } else if (RequestType != httpHEAD && FContentLength > 0 && FRcvdCount < FContentLength) {
        FReasonPhrase = "connection closed after " + std::to_string(FRcvdCount) + " of " +
                        std::to_string(FContentLength) + " bytes of the document";
    } else {
        return false;
    }
    FStatusCode = 404;
    DocFailed = true;
    return true;
}

void THttpCli::SocketSessionClosed(uint16_t error)
{
    if (ReadyPosted)
        return;
    DocumentCameShort(error);
    if (BodyLineCount > 0 && !DocFailed)
        TriggerDocEnd();
    SetReady();
}
