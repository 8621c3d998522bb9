// Fetching an http entry: the local-file prompt, the request, the document into its local file,
// the 401 prompt and the entry's outcome.
#include "manager/Main.h"

#include <cstdio>

#include "http/HttpHeader.h"
#include "http/HttpProt.h"
#include "manager/DocumentFile.h"
#include "net/WSocket.h"
#include "manager/EntryURL.h"
#include "manager/TransferSlot.h"
#include "settings/Globals.h"
#include "util/Fileroutines.h"
#include "util/Stringroutines.h"

namespace {

bool IsDocumentStatus(int status)
{
    return status >= 200 && status <= 299;
}

std::string MaskCredentials(const std::string &line)
{
    for (const char *prefix : {"Authorization: Basic ", "Proxy-Authorization: Basic "}) {
        const std::string text = prefix;
        if (line.compare(0, text.size(), text) == 0)
            return text + "********";
    }
    return line;
}

std::string HttpStateName(THttpState state)
{
    switch (state) {
    case httpReady:
        return "Ready";
    case httpNotConnected:
        return "Not Connected";
    case httpDnsLookup:
        return "DNS Lookup";
    case httpWaitingHeader:
        return "Waiting For Header";
    case httpWaitingBody:
        return "Waiting For Body";
    case httpAborting:
        return "Aborting";
    case httpWaitingTunnel:
        return "Waiting For Tunnel";
    }
    return "Unknown";
}

// The status the last answer's status line carried; 0 when no answer came. A status that differs
// from the request's StatusCode was replaced by a failure on this side.
int ServerStatus(const std::vector<std::string> &head)
{
    for (auto line = head.rbegin(); line != head.rend(); ++line) {
        const THttpStatusLine status = ParseStatusLine(*line);
        if (status.IsStatusLine)
            return status.Valid ? status.Code : 0;
    }
    return 0;
}

} // namespace

void TDownloadManager::BindHttpHandlers(TTransferSlot &slot)
{
    THttpCli &http = *slot.icsHTTP;
    http.OnDocBegin = [this, &slot](THttpCli *) { icsHTTPDocBegin(slot); };
    http.OnDocData = [this, &slot](THttpCli *, const char *, int) { icsHTTPDocData(slot); };
    http.OnDocEnd = [this, &slot](THttpCli *) { icsHTTPDocEnd(slot); };
    http.OnRequestDone = [this, &slot](THttpCli *, THttpRequest, uint16_t error) {
        icsHTTPRequestDone(slot, error);
    };
    http.OnStateChange = [this, &slot](THttpCli *) { icsHTTPStateChange(slot); };
    http.OnLocationChange = [this, &slot](THttpCli *) { LogDetail(slot, "HTTP Location Change"); };
    http.OnCommand = [this, &slot](THttpCli *, const std::string &text) {
        LogDetail(slot, "HTTP Command: " + MaskCredentials(text));
    };
    http.OnSendBegin = [this, &slot](THttpCli *) { LogDetail(slot, "HTTP Send Begin"); };
    http.OnSendData = [this, &slot](THttpCli *, const char *, int) { LogDetail(slot, "HTTP Send Data"); };
    http.OnSendEnd = [this, &slot](THttpCli *) { LogDetail(slot, "HTTP Send End"); };
    http.OnTrace = [this, &slot](THttpCli *) { LogDetail(slot, "HTTP Trace"); };
    http.OnTlsEstablished = [this, &slot](THttpCli *) { icsHTTPTlsEstablished(slot); };
    http.OnDisplay = [this, &slot](THttpCli *, const std::string &text) { LogLine(slot, text); };
}

TStartResult TDownloadManager::StartHTTPEntry(TTransferSlot &slot, const std::string &url, bool fileExists)
{
    // A proxy that cannot be used fails the entry before anyone is asked about its file.
    const TProxyChoice proxy = ChooseProxy(url, ProxyServer, ProxyPort, Run.Environment);
    if (!proxy.Error.empty())
        return FailToStart(slot, proxy.Error);
    TFileExistsAnswer choice = fxReplace;
    if (!SettleExistingFile(slot, false, fileExists, choice))
        return srSkipped;
    slot.ResumeChosen = choice == fxResume;
    return StartHttpRequest(slot, url, slot.ResumeChosen, proxy);
}

// The entry's URL once more: a retry, or the whole document after an answer that could not
// continue the file.
TStartResult TDownloadManager::RequestHttpEntryAgain(TTransferSlot &slot, bool resume)
{
    const std::string url = FURLList[static_cast<size_t>(slot.Index)];
    const TProxyChoice proxy = ChooseProxy(url, ProxyServer, ProxyPort, Run.Environment);
    if (!proxy.Error.empty())
        return FailToStart(slot, proxy.Error);
    return StartHttpRequest(slot, url, resume, proxy);
}

// One request of the entry. resume: the local file is continued from its end with a range, guarded
// by the validator kept for the document, so that a changed document is never joined to the old
// one's beginning.
TStartResult TDownloadManager::StartHttpRequest(TTransferSlot &slot, const std::string &url, bool resume,
                                                const TProxyChoice &proxy)
{
    THttpCli &http = *slot.icsHTTP;
    const std::string &file = slot.DestinationFile;
    int64_t from = resume ? std::max<int64_t>(LocalFileSize(file), 0) : 0;
    const auto record = from > 0 ? ResumeRecords.find(url) : ResumeRecords.end();
    if (from > 0 && record != ResumeRecords.end() && record->second.Total >= 0 &&
        from > record->second.Total) {
        LogLine(slot, FileNamePart(file) + " is larger than the document; starting again.");
        from = 0;
    }
    slot.HttpRangeAsked = from > 0 ? std::optional<int64_t>(from) : std::nullopt;
    http.RangeStart = slot.HttpRangeAsked;
    http.IfRange =
        slot.HttpRangeAsked && record != ResumeRecords.end() ? record->second.Validator : std::string();
    if (slot.HttpRangeAsked) {
        const std::string name = FileNamePart(file);
        LogLine(slot, "Resuming " + name + " from byte " + FormatThousands(from) + ".");
        // As other download tools do, the file is continued all the same; a 206 that does not fit
        // the size kept for the document is still refused.
        if (http.IfRange.empty())
            LogLine(slot, name +
                              ": no ETag or Last-Modified date is known for it; the partial file could not "
                              "be checked against the server's.");
    }
    // Credentials the user gave are sent only to the host and port they were given for; the URL's
    // own, when it has some, take their place as the request starts.
    const bool given = !AuthorizationHost.empty() && HttpAuthorizationHost(url) == AuthorizationHost;
    http.Username = given ? AuthorizationUser : std::string();
    http.Password = given ? AuthorizationPassword : std::string();
    http.Proxy = proxy.Host;
    http.ProxyPort = proxy.Port.empty() ? "80" : proxy.Port;
    http.ProxyUsername = proxy.UserName;
    http.ProxyPassword = proxy.Password;
    if (!proxy.Host.empty())
        LogDetail(slot, "HTTP Proxy: " + ProxyForDisplay(proxy) + " (from " + proxy.Source + ")");
    else if (!proxy.Source.empty())
        LogDetail(slot, "HTTP Proxy: none, " + proxy.Source + " excludes this host");
    http.Agent = Run.UserAgent.value_or(UserAgent);
    http.Timeout = RunTimeout();
    http.TlsCAFile = Run.CAFile.value_or(TrustedCAFile);
    http.TlsVerify = !Run.Insecure;
    slot.HttpFileCreated = false;
    slot.HttpFileFailed = false;
    slot.HttpEntryMarked = false;
    slot.HttpIncomplete.clear();
    slot.HttpRestartWhole = false;
    slot.HttpOffset = 0;
    slot.HttpDocOpen = false;
    ++slot.HttpRequestSerial;
    http.URL = url;
    // Read as the request starts and as its document ends: a connection is kept only for the
    // entry this slot takes next, and the batch's end or Abort All clears it.
    http.KeepConnection = NextEntryKeepsHttpConnection(url);
    try {
        http.GetASync();
    } catch (const std::exception &error) {
        return FailToStart(slot, error.what());
    }
    return srStarted;
}

void TDownloadManager::icsHTTPStateChange(TTransferSlot &slot)
{
    const THttpState state = slot.icsHTTP->State();
    LogLine(slot, "HTTP State Change - " + HttpStateName(state));
    if (state == httpDnsLookup)
        ReportStep(slot, esLookingUp);
    else if (state == httpWaitingHeader)
        ReportStep(slot, esRequesting);
    // An entry that goes over an unchecked connection kept from the entry before says so as well.
    if (state == httpWaitingHeader && slot.icsHTTP->ReusedTlsConnection())
        WarnUncheckedTls(slot);
}

void TDownloadManager::icsHTTPDocBegin(TTransferSlot &slot)
{
    LogLine(slot, "Retrieving HTTP Document...");
    LogDetail(slot, "HTTP ContentType:  " + slot.icsHTTP->ContentType());
    LogDetail(slot, "HTTP Document:     " + slot.icsHTTP->DocName());
    // The client delivers a 206 only for the range asked, from the byte asked.
    const bool partial = slot.icsHTTP->StatusCode() == 206 && slot.HttpRangeAsked;
    const int64_t offset = partial ? *slot.HttpRangeAsked : 0;
    int64_t total = -1;
    if (partial)
        total = slot.icsHTTP->ContentRangeTotal().value_or(-1);
    // An error page's length is not the entry's size.
    else if (IsDocumentStatus(slot.icsHTTP->StatusCode()) && slot.icsHTTP->ContentLength() > 0)
        total = slot.icsHTTP->ContentLength();
    ReportStarted(slot, slot.icsHTTP->DocName(), total, offset);
    // Only a 2xx answer carries the document: an error page, or the body of a 1xx or 3xx answer
    // that was not followed, would replace the user's file with the server's text.
    if (!HasCurrentEntry(slot) || !IsDocumentStatus(slot.icsHTTP->StatusCode()))
        return;
    const auto record =
        partial ? ResumeRecords.find(FURLList[static_cast<size_t>(slot.Index)]) : ResumeRecords.end();
    if (record != ResumeRecords.end() && record->second.Total >= 0 && total >= 0 &&
        total != record->second.Total) {
        // Without a validator the server cannot tell; the size can, and a different one is a
        // different document.
        LogLine(slot, FileNamePart(slot.DestinationFile) +
                          ": the document's size on the server changed; starting again.");
        slot.HttpRestartWhole = true;
        AbortUnwritableDocument(slot);
        return;
    }
    if (slot.HttpRangeAsked && !partial)
        LogLine(slot,
                FileNamePart(slot.DestinationFile) + ": the server sent the whole document; starting again.");
    OpenHttpFile(slot, partial);
    if (!slot.HttpFile)
        return;
    slot.HttpOffset = offset;
    slot.TurnWroteFile = true;
    // What a later resume, after a restart too, needs to ask for the rest of this version of the
    // document only; kept when the entry ends unfinished or the list is saved meanwhile.
    slot.HttpDocOpen = true;
    slot.HttpDocTotal = total;
    ListChanged();
    slot.icsHTTP->RcvdStream = slot.HttpFile.get();
    LogDetail(slot, "Created HTTP file stream.");
}

// Creates (or empties) the local file for a whole document, or opens it at its end for the rest
// of one; a failure is logged and the request abandoned.
void TDownloadManager::OpenHttpFile(TTransferSlot &slot, bool partial)
{
    bool created = false;
    try {
        if (partial) {
            slot.HttpFile = std::make_unique<TDocumentFile>(slot.DestinationFile,
                                                            fmOpenWrite | fmShareExclusive | fmNoFollow);
            // The file must still end where the range starts, or the rest would land elsewhere.
            if (slot.HttpFile->Size() != *slot.HttpRangeAsked) {
                slot.HttpFile.reset();
                LogLine(slot, FileNamePart(slot.DestinationFile) + " changed meanwhile; starting again.");
                slot.HttpRestartWhole = true;
                AbortUnwritableDocument(slot);
                return;
            }
            slot.HttpFile->Seek(0, soEnd);
        } else {
            slot.HttpFile = std::make_unique<TDocumentFile>(slot.DestinationFile,
                                                            fmCreate | fmShareExclusive | fmNoFollow);
            created = slot.HttpFile->Created();
            if (!created)
                slot.HttpFile->SetSize(0);
        }
    } catch (const EStreamError &error) {
        slot.HttpFile.reset();
        slot.HttpFileFailed = true;
        slot.HttpFileError = error.Message;
        LogLine(slot, "HTTP File stream create failed!");
        LogDetail(slot, error.Message);
        AbortUnwritableDocument(slot);
        return;
    }
    slot.HttpFileCreated = created;
}

// A document that has nowhere to go is not worth receiving: the request is abandoned once this
// event is over (never inside the client's own call), unless it has ended by then.
void TDownloadManager::AbortUnwritableDocument(TTransferSlot &slot)
{
    const unsigned serial = slot.HttpRequestSerial;
    Deferred.Post([&slot, serial] {
        if (serial == slot.HttpRequestSerial && slot.RequestActive && slot.icsHTTP->State() != httpReady)
            slot.icsHTTP->Abort();
    });
}

void TDownloadManager::icsHTTPDocData(TTransferSlot &slot)
{
    ReportProgress(slot, slot.HttpOffset + slot.icsHTTP->RcvdCount());
}

void TDownloadManager::ReleaseHttpFile(TTransferSlot &slot)
{
    if (slot.icsHTTP->RcvdStream == nullptr && !slot.HttpFile)
        return;
    slot.icsHTTP->RcvdStream = nullptr;
    slot.HttpFile.reset();
    LogDetail(slot, "HTTP File stream deleted.");
}

void TDownloadManager::icsHTTPDocEnd(TTransferSlot &slot)
{
    LogLine(slot, "HTTP Document finished.");
    ReleaseHttpFile(slot);
    if (!HasCurrentEntry(slot) || slot.HttpEntryMarked || slot.HttpRestartWhole ||
        !IsDocumentStatus(slot.icsHTTP->StatusCode()))
        return;
    const int64_t received = slot.icsHTTP->RcvdCount();
    const int64_t announced = slot.icsHTTP->ContentLength();
    if (slot.UserAborted) {
        MarkCurrent(slot, eoAborted);
        LogLine(slot, "Get() aborted.");
    } else if (slot.HttpFileFailed) {
        MarkCurrent(slot, eoFailed, slot.HttpFileError);
    } else if (announced > 0 && received < announced) {
        // Judged when the request ends, where a cut document may be tried again.
        slot.HttpIncomplete = "incomplete: " + FormatThousands(received) + " of " +
                              FormatThousands(announced) + " bytes received";
        LogLine(slot, "HTTP Document " + slot.HttpIncomplete + ".");
        return;
    } else {
        MarkCurrent(slot, eoTransferred);
    }
    slot.HttpEntryMarked = true;
}

void TDownloadManager::icsHTTPRequestDone(TTransferSlot &slot, uint16_t error)
{
    LogDetail(slot, "HTTP Request Done - Error = " + std::to_string(error));
    const bool writeFailed = slot.HttpFile && slot.HttpFile->WriteFailed;
    ReleaseHttpFile(slot);
    slot.RequestActive = false;
    if (!HasCurrentEntry(slot)) {
        EndEntry(slot);
        ContinueBatch();
        return;
    }
    // An answer that cannot continue the local file: the document is fetched whole at once.
    if (slot.HttpRestartWhole && !slot.UserAborted) {
        if (RequestHttpEntryAgain(slot, false) == srStarted)
            slot.RequestActive = true;
        else
            ContinueBatch();
        return;
    }
    // An empty document fires no document events, yet it is a document like any other: it gets its
    // local file and its outcome the same way.
    if (!slot.HttpEntryMarked && !slot.UserAborted && slot.icsHTTP->DocComplete() &&
        slot.icsHTTP->RcvdCount() == 0) {
        icsHTTPDocBegin(slot);
        icsHTTPDocEnd(slot);
    }
    const int status = slot.icsHTTP->StatusCode();
    std::string reason = slot.icsHTTP->ReasonPhrase();
    if (!slot.HttpEntryMarked && status == 416 && slot.HttpRangeAsked && !slot.UserAborted &&
        RangeRefused(slot))
        return;
    if (!slot.HttpEntryMarked && status == 401 && !slot.UserAborted) {
        LogLine(slot, "HTTP Authorization Needed.");
        // Only a file this request created goes; the user's own file is never touched.
        if (slot.HttpFileCreated) {
            std::remove(slot.DestinationFile.c_str());
            slot.HttpFileCreated = false;
        }
        // Basic credentials are readable by anyone on the way: they go only to a server that asks
        // for Basic, never to one that asked for a scheme protecting the password. A 401 naming
        // no scheme at all is answered as it always was.
        const std::vector<std::string> &challenges = slot.icsHTTP->AuthenticateList();
        if (!challenges.empty() && !OffersBasicScheme(challenges)) {
            reason = "server asks for an authentication scheme this program does not support";
        } else {
            AskCredentialsWhenFree(slot, error);
            return;
        }
    }
    EndHttpRequest(slot, error, writeFailed, reason);
}

// The request is over without a document for its entry (or with one already marked): a retry, or
// the entry's outcome, then the next entries.
void TDownloadManager::EndHttpRequest(TTransferSlot &slot, uint16_t error, bool writeFailed,
                                      const std::string &reason)
{
    if (!slot.HttpEntryMarked && HasCurrentEntry(slot)) {
        const int status = slot.icsHTTP->StatusCode();
        const TFailure failure = writeFailed ? TFailure{fkOther, 0, reason, std::nullopt}
                                 : !slot.HttpIncomplete.empty()
                                     ? TFailure{fkClosedEarly, 0, slot.HttpIncomplete, std::nullopt}
                                     : HttpFailure(slot, error, status, reason);
        const std::string shown =
            slot.HttpIncomplete.empty() ? std::to_string(status) + " " + reason : slot.HttpIncomplete;
        if (slot.HttpIncomplete.empty())
            LogLine(slot, "HTTP Request failed - " + shown);
        if (slot.UserAborted) {
            MarkCurrent(slot, eoAborted);
            LogLine(slot, "Get() aborted.");
        } else if (RetryLater(slot, failure)) {
            return;
        } else {
            MarkCurrent(slot, eoFailed, shown);
        }
        slot.HttpEntryMarked = true;
    }
    EndEntry(slot);
    ContinueBatch();
}

// What kind of failure ended the request, for the decision on a retry. The client reports its own
// failures with HttpLocalFailure, which a server may send too: the status line received tells them
// apart.
TFailure TDownloadManager::HttpFailure(TTransferSlot &slot, uint16_t error, int status,
                                       const std::string &reason) const
{
    TFailure failure;
    failure.Reason = reason;
    const int answered = ServerStatus(slot.icsHTTP->RcvdHeader());
    if (error != 0 && error != httpErrAborted) {
        failure.Kind = fkSocketError;
        failure.Code = error;
    } else if (answered != 0 && status == answered) {
        failure.Kind = fkHttpStatus;
        failure.Code = status;
        failure.Reason = std::to_string(status) + " " + reason;
        failure.RetryAfter = slot.icsHTTP->RetryAfter();
    } else if (status == 0) {
        // The server closed the connection before any answer.
        failure.Kind = fkClosedEarly;
        failure.Reason = "the server closed the connection without an answer";
    } else if (answered >= 200 && answered <= 299 &&
               slot.icsHTTP->ContentLength() > slot.icsHTTP->RcvdCount()) {
        // The document was cut short by an orderly close.
        failure.Kind = fkClosedEarly;
    }
    return failure;
}

// A 416 to a range request: the range starts at or past the document's end. When the document is
// exactly as long as the local file, the file is whole; otherwise the document is fetched whole.
bool TDownloadManager::RangeRefused(TTransferSlot &slot)
{
    const std::string name = FileNamePart(slot.DestinationFile);
    const std::optional<int64_t> total = slot.icsHTTP->ContentRangeTotal();
    if (total && *total == LocalFileSize(slot.DestinationFile)) {
        LogLine(slot, name + " is whole already.");
        slot.EntryBytes = *total;
        MarkCurrent(slot, eoTransferred);
        slot.HttpEntryMarked = true;
        EndEntry(slot);
        ContinueBatch();
        return true;
    }
    LogLine(slot, name + ": the server refused the range; starting again.");
    if (RequestHttpEntryAgain(slot, false) == srStarted)
        slot.RequestActive = true;
    else
        ContinueBatch();
    return true;
}

// The running request's document as a resume record, once its entry is not going to end whole
// right away.
void TDownloadManager::KeepResumeRecord(TTransferSlot &slot)
{
    if (slot.HttpDocOpen && HasCurrentEntry(slot))
        ResumeRecords[FURLList[static_cast<size_t>(slot.Index)]] = {slot.icsHTTP->ResumeValidator(),
                                                                    slot.HttpDocTotal};
}

void TDownloadManager::WarnUncheckedTls(TTransferSlot &slot)
{
    // The user asked for no check; every entry that goes without one says so at every level.
    if (!slot.icsHTTP->TlsVerify)
        LogLine(slot,
                "Warning: the certificate of " + slot.icsHTTP->TargetHost() +
                    " is not checked (insecure mode): anyone on the way can read and change this download.");
}

void TDownloadManager::icsHTTPTlsEstablished(TTransferSlot &slot)
{
    WarnUncheckedTls(slot);
    const TTlsInfo &info = slot.icsHTTP->TlsInfo();
    LogDetail(slot, "TLS: " + info.Version + ", " + info.Cipher);
    LogDetail(slot, "TLS certificate: " + info.Subject + ", issued by " + info.Issuer);
}
