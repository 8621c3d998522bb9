// Fetching an http entry: the local-file prompt, the request, the document into its local file,
// the 401 prompt and the entry's outcome.
#include "manager/Main.h"

#include <cstdio>

#include "http/HttpHeader.h"
#include "http/HttpProt.h"
#include "manager/DocumentFile.h"
#include "net/WSocket.h"
#include "manager/EntryURL.h"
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

void TDownloadManager::BindHttpHandlers()
{
    icsHTTP->OnDocBegin = [this](THttpCli *) { icsHTTPDocBegin(); };
    icsHTTP->OnDocData = [this](THttpCli *, const char *buffer, int len) { icsHTTPDocData(buffer, len); };
    icsHTTP->OnDocEnd = [this](THttpCli *) { icsHTTPDocEnd(); };
    icsHTTP->OnRequestDone = [this](THttpCli *, THttpRequest, uint16_t error) { icsHTTPRequestDone(error); };
    icsHTTP->OnStateChange = [this](THttpCli *) { icsHTTPStateChange(); };
    icsHTTP->OnLocationChange = [this](THttpCli *) { icsHTTPLocationChange(); };
    icsHTTP->OnCommand = [this](THttpCli *, const std::string &text) { icsHTTPCommand(text); };
    icsHTTP->OnSendBegin = [this](THttpCli *) { icsHTTPSendBegin(); };
    icsHTTP->OnSendData = [this](THttpCli *, const char *, int) { icsHTTPSendData(); };
    icsHTTP->OnSendEnd = [this](THttpCli *) { icsHTTPSendEnd(); };
    icsHTTP->OnTrace = [this](THttpCli *) { icsHTTPTrace(); };
    icsHTTP->OnTlsEstablished = [this](THttpCli *) { icsHTTPTlsEstablished(); };
}

TStartResult TDownloadManager::StartHTTPEntry(const std::string &url)
{
    // A proxy that cannot be used fails the entry before anyone is asked about its file.
    const TProxyChoice proxy = ChooseProxy(url, ProxyServer, ProxyPort, Run.Environment);
    if (!proxy.Error.empty())
        return FailToStart(proxy.Error);
    TFileExistsAnswer choice = fxReplace;
    if (!SettleExistingFile(false, choice))
        return srSkipped;
    ResumeChosen = choice == fxResume;
    return StartHttpRequest(url, ResumeChosen, proxy);
}

// The entry's URL once more: a retry, or the whole document after an answer that could not
// continue the file.
TStartResult TDownloadManager::RequestHttpEntryAgain(bool resume)
{
    const std::string url = FURLList[static_cast<size_t>(FCurrentIndex)];
    const TProxyChoice proxy = ChooseProxy(url, ProxyServer, ProxyPort, Run.Environment);
    if (!proxy.Error.empty())
        return FailToStart(proxy.Error);
    return StartHttpRequest(url, resume, proxy);
}

// One request of the entry. resume: the local file is continued from its end with a range, guarded
// by the validator kept for the document, so that a changed document is never joined to the old
// one's beginning.
TStartResult TDownloadManager::StartHttpRequest(const std::string &url, bool resume,
                                                const TProxyChoice &proxy)
{
    int64_t from = resume ? std::max<int64_t>(LocalFileSize(DestinationFile), 0) : 0;
    const auto record = from > 0 ? ResumeRecords.find(url) : ResumeRecords.end();
    if (from > 0 && record != ResumeRecords.end() && record->second.Total >= 0 &&
        from > record->second.Total) {
        LogLine(FileNamePart(DestinationFile) + " is larger than the document; starting again.");
        from = 0;
    }
    HttpRangeAsked = from > 0 ? std::optional<int64_t>(from) : std::nullopt;
    icsHTTP->RangeStart = HttpRangeAsked;
    icsHTTP->IfRange =
        HttpRangeAsked && record != ResumeRecords.end() ? record->second.Validator : std::string();
    if (HttpRangeAsked) {
        const std::string name = FileNamePart(DestinationFile);
        LogLine("Resuming " + name + " from byte " + FormatThousands(from) + ".");
        // As other download tools do, the file is continued all the same; a 206 that does not fit
        // the size kept for the document is still refused.
        if (icsHTTP->IfRange.empty())
            LogLine(name + ": no ETag or Last-Modified date is known for it; the partial file could not be "
                           "checked against the server's.");
    }
    // Credentials the user gave are sent again only to the host and port they were given for.
    if (!icsHTTP->Username.empty() &&
        (AuthorizationHost.empty() || HttpAuthorizationHost(url) != AuthorizationHost)) {
        icsHTTP->Username.clear();
        icsHTTP->Password.clear();
    }
    icsHTTP->Proxy = proxy.Host;
    icsHTTP->ProxyPort = proxy.Port.empty() ? "80" : proxy.Port;
    icsHTTP->ProxyUsername = proxy.UserName;
    icsHTTP->ProxyPassword = proxy.Password;
    if (!proxy.Host.empty())
        LogDetail("HTTP Proxy: " + ProxyForDisplay(proxy) + " (from " + proxy.Source + ")");
    else if (!proxy.Source.empty())
        LogDetail("HTTP Proxy: none, " + proxy.Source + " excludes this host");
    icsHTTP->Agent = Run.UserAgent.value_or(UserAgent);
    icsHTTP->Timeout = RunTimeout();
    icsHTTP->TlsCAFile = Run.CAFile.value_or(TrustedCAFile);
    icsHTTP->TlsVerify = !Run.Insecure;
    HttpFileCreated = false;
    HttpFileFailed = false;
    HttpEntryMarked = false;
    HttpIncomplete.clear();
    HttpRestartWhole = false;
    HttpOffset = 0;
    HttpDocOpen = false;
    ++HttpRequestSerial;
    icsHTTP->URL = url;
    try {
        icsHTTP->GetASync();
    } catch (const std::exception &error) {
        return FailToStart(error.what());
    }
    return srStarted;
}

void TDownloadManager::icsHTTPStateChange()
{
    const THttpState state = icsHTTP->State();
    LogLine("HTTP State Change - " + HttpStateName(state));
    if (state == httpDnsLookup)
        ReportStep(esLookingUp);
    else if (state == httpWaitingHeader)
        ReportStep(esRequesting);
}

void TDownloadManager::icsHTTPDocBegin()
{
    LogLine("Retrieving HTTP Document...");
    LogDetail("HTTP ContentType:  " + icsHTTP->ContentType());
    LogDetail("HTTP Document:     " + icsHTTP->DocName());
    // The client delivers a 206 only for the range asked, from the byte asked.
    const bool partial = icsHTTP->StatusCode() == 206 && HttpRangeAsked;
    const int64_t offset = partial ? *HttpRangeAsked : 0;
    int64_t total = -1;
    if (partial)
        total = icsHTTP->ContentRangeTotal().value_or(-1);
    // An error page's length is not the entry's size.
    else if (IsDocumentStatus(icsHTTP->StatusCode()) && icsHTTP->ContentLength() > 0)
        total = icsHTTP->ContentLength();
    ReportStarted(icsHTTP->DocName(), total, offset);
    // Only a 2xx answer carries the document: an error page, or the body of a 1xx or 3xx answer
    // that was not followed, would replace the user's file with the server's text.
    if (!HasCurrentEntry() || !IsDocumentStatus(icsHTTP->StatusCode()))
        return;
    const auto record =
        partial ? ResumeRecords.find(FURLList[static_cast<size_t>(FCurrentIndex)]) : ResumeRecords.end();
    if (record != ResumeRecords.end() && record->second.Total >= 0 && total >= 0 &&
        total != record->second.Total) {
        // Without a validator the server cannot tell; the size can, and a different one is a
        // different document.
        LogLine(FileNamePart(DestinationFile) +
                ": the document's size on the server changed; starting again.");
        HttpRestartWhole = true;
        AbortUnwritableDocument();
        return;
    }
    if (HttpRangeAsked && !partial)
        LogLine(FileNamePart(DestinationFile) + ": the server sent the whole document; starting again.");
    OpenHttpFile(partial);
    if (!HttpFile)
        return;
    HttpOffset = offset;
    TurnWroteFile = true;
    // What a later resume, after a restart too, needs to ask for the rest of this version of the
    // document only; kept when the entry ends unfinished or the list is saved meanwhile.
    HttpDocOpen = true;
    HttpDocTotal = total;
    ListChanged();
    icsHTTP->RcvdStream = HttpFile.get();
    LogDetail("Created HTTP file stream.");
}

// Creates (or empties) the local file for a whole document, or opens it at its end for the rest
// of one; a failure is logged and the request abandoned.
void TDownloadManager::OpenHttpFile(bool partial)
{
    const bool existed = LocalFileExists(DestinationFile);
    try {
        if (partial) {
            HttpFile =
                std::make_unique<TDocumentFile>(DestinationFile, fmOpenWrite | fmShareExclusive | fmNoFollow);
            // The file must still end where the range starts, or the rest would land elsewhere.
            if (HttpFile->Size() != *HttpRangeAsked) {
                HttpFile.reset();
                LogLine(FileNamePart(DestinationFile) + " changed meanwhile; starting again.");
                HttpRestartWhole = true;
                AbortUnwritableDocument();
                return;
            }
            HttpFile->Seek(0, soEnd);
        } else {
            HttpFile =
                std::make_unique<TDocumentFile>(DestinationFile, fmCreate | fmShareExclusive | fmNoFollow);
            HttpFile->SetSize(0);
        }
    } catch (const EStreamError &error) {
        HttpFile.reset();
        HttpFileFailed = true;
        HttpFileError = error.Message;
        LogLine("HTTP File stream create failed!");
        LogDetail(error.Message);
        AbortUnwritableDocument();
        return;
    }
    HttpFileCreated = !existed;
}

// A document that has nowhere to go is not worth receiving: the request is abandoned once this
// event is over (never inside the client's own call), unless it has ended by then.
void TDownloadManager::AbortUnwritableDocument()
{
    const unsigned serial = HttpRequestSerial;
    Deferred.Post([this, serial] {
        if (serial == HttpRequestSerial && RequestActive && HttpBusy())
            icsHTTP->Abort();
    });
}

void TDownloadManager::icsHTTPDocData(const char *, int)
{
    ReportProgress(HttpOffset + icsHTTP->RcvdCount());
}

void TDownloadManager::ReleaseHttpFile()
{
    if (icsHTTP->RcvdStream == nullptr && !HttpFile)
        return;
    icsHTTP->RcvdStream = nullptr;
    HttpFile.reset();
    LogDetail("HTTP File stream deleted.");
}

void TDownloadManager::icsHTTPDocEnd()
{
    LogLine("HTTP Document finished.");
    ReleaseHttpFile();
    if (!HasCurrentEntry() || HttpEntryMarked || HttpRestartWhole || !IsDocumentStatus(icsHTTP->StatusCode()))
        return;
    const int64_t received = icsHTTP->RcvdCount();
    const int64_t announced = icsHTTP->ContentLength();
    if (UserAborted) {
        MarkCurrent(eoAborted);
        LogLine("Get() aborted.");
    } else if (HttpFileFailed) {
        MarkCurrent(eoFailed, HttpFileError);
    } else if (announced > 0 && received < announced) {
        // Judged when the request ends, where a cut document may be tried again.
        HttpIncomplete = "incomplete: " + FormatThousands(received) + " of " + FormatThousands(announced) +
                         " bytes received";
        LogLine("HTTP Document " + HttpIncomplete + ".");
        return;
    } else {
        MarkCurrent(eoTransferred);
    }
    HttpEntryMarked = true;
}

void TDownloadManager::icsHTTPRequestDone(uint16_t error)
{
    LogDetail("HTTP Request Done - Error = " + std::to_string(error));
    const bool writeFailed = HttpFile && HttpFile->WriteFailed;
    ReleaseHttpFile();
    RequestActive = false;
    if (!HasCurrentEntry()) {
        EndEntry();
        ContinueBatch();
        return;
    }
    // An answer that cannot continue the local file: the document is fetched whole at once.
    if (HttpRestartWhole && !UserAborted) {
        if (RequestHttpEntryAgain(false) == srStarted)
            RequestActive = true;
        else
            ContinueBatch();
        return;
    }
    // An empty document fires no document events, yet it is a document like any other: it gets its
    // local file and its outcome the same way.
    if (!HttpEntryMarked && !UserAborted && icsHTTP->DocComplete() && icsHTTP->RcvdCount() == 0) {
        icsHTTPDocBegin();
        icsHTTPDocEnd();
    }
    const int status = icsHTTP->StatusCode();
    std::string reason = icsHTTP->ReasonPhrase();
    if (!HttpEntryMarked && status == 416 && HttpRangeAsked && !UserAborted && RangeRefused())
        return;
    if (!HttpEntryMarked && status == 401 && !UserAborted) {
        LogLine("HTTP Authorization Needed.");
        // Only a file this request created goes; the user's own file is never touched.
        if (HttpFileCreated) {
            std::remove(DestinationFile.c_str());
            HttpFileCreated = false;
        }
        // Basic credentials are readable by anyone on the way: they go only to a server that asks
        // for Basic, never to one that asked for a scheme protecting the password. A 401 naming
        // no scheme at all is answered as it always was.
        const std::vector<std::string> &challenges = icsHTTP->AuthenticateList();
        std::string userName;
        std::string password;
        bool provided = false;
        if (!challenges.empty() && !OffersBasicScheme(challenges)) {
            reason = "server asks for an authentication scheme this program does not support";
        } else if (AuthorizationPromptCount < MaxAuthorizationPrompts) {
            ++AuthorizationPromptCount;
            provided = View.AskAuthorization(
                FCurrentIndex, DisplayURL(FURLList[static_cast<size_t>(FCurrentIndex)]), userName, password);
            if (!provided)
                LogLine("  User skipped Authorization.");
        } else {
            LogLine("  Authorization refused " + std::to_string(MaxAuthorizationPrompts) +
                    " times; giving up.");
        }
        if (provided && HasCurrentEntry() && !UserAborted) {
            LogLine("  User provided Authorization.");
            icsHTTP->Username = userName;
            icsHTTP->Password = password;
            AuthorizationHost = HttpAuthorizationHost(FURLList[static_cast<size_t>(FCurrentIndex)]);
            const TStartResult result = StartEntry(FCurrentIndex);
            if (result == srSkipped)
                ContinueBatch();
            else if (result == srRefused)
                ApplyIdleSet();
            return;
        }
    }
    if (!HttpEntryMarked && HasCurrentEntry()) {
        const TFailure failure = writeFailed ? TFailure{fkOther, 0, reason, std::nullopt}
                                 : !HttpIncomplete.empty()
                                     ? TFailure{fkClosedEarly, 0, HttpIncomplete, std::nullopt}
                                     : HttpFailure(error, status, reason);
        const std::string shown =
            HttpIncomplete.empty() ? std::to_string(status) + " " + reason : HttpIncomplete;
        if (HttpIncomplete.empty())
            LogLine("HTTP Request failed - " + shown);
        if (UserAborted) {
            MarkCurrent(eoAborted);
            LogLine("Get() aborted.");
        } else if (RetryLater(failure)) {
            return;
        } else {
            MarkCurrent(eoFailed, shown);
        }
        HttpEntryMarked = true;
    }
    EndEntry();
    ContinueBatch();
}

// What kind of failure ended the request, for the decision on a retry. The client reports its own
// failures with HttpLocalFailure, which a server may send too: the status line received tells them
// apart.
TFailure TDownloadManager::HttpFailure(uint16_t error, int status, const std::string &reason) const
{
    TFailure failure;
    failure.Reason = reason;
    const int answered = ServerStatus(icsHTTP->RcvdHeader());
    if (error != 0 && error != httpErrAborted) {
        failure.Kind = fkSocketError;
        failure.Code = error;
    } else if (answered != 0 && status == answered) {
        failure.Kind = fkHttpStatus;
        failure.Code = status;
        failure.Reason = std::to_string(status) + " " + reason;
        failure.RetryAfter = icsHTTP->RetryAfter();
    } else if (status == 0) {
        // The server closed the connection before any answer.
        failure.Kind = fkClosedEarly;
        failure.Reason = "the server closed the connection without an answer";
    } else if (answered >= 200 && answered <= 299 && icsHTTP->ContentLength() > icsHTTP->RcvdCount()) {
        // The document was cut short by an orderly close.
        failure.Kind = fkClosedEarly;
    }
    return failure;
}

// A 416 to a range request: the range starts at or past the document's end. When the document is
// exactly as long as the local file, the file is whole; otherwise the document is fetched whole.
bool TDownloadManager::RangeRefused()
{
    const std::string name = FileNamePart(DestinationFile);
    const std::optional<int64_t> total = icsHTTP->ContentRangeTotal();
    if (total && *total == LocalFileSize(DestinationFile)) {
        LogLine(name + " is whole already.");
        EntryBytes = *total;
        MarkCurrent(eoTransferred);
        HttpEntryMarked = true;
        EndEntry();
        ContinueBatch();
        return true;
    }
    LogLine(name + ": the server refused the range; starting again.");
    if (RequestHttpEntryAgain(false) == srStarted)
        RequestActive = true;
    else
        ContinueBatch();
    return true;
}

void TDownloadManager::icsHTTPCommand(const std::string &text)
{
    LogDetail("HTTP Command: " + MaskCredentials(text));
}

void TDownloadManager::icsHTTPLocationChange()
{
    LogDetail("HTTP Location Change");
}

void TDownloadManager::icsHTTPSendBegin()
{
    LogDetail("HTTP Send Begin");
}

void TDownloadManager::icsHTTPSendData()
{
    LogDetail("HTTP Send Data");
}

void TDownloadManager::icsHTTPSendEnd()
{
    LogDetail("HTTP Send End");
}

void TDownloadManager::icsHTTPTrace()
{
    LogDetail("HTTP Trace");
}

// The running request's document as a resume record, once its entry is not going to end whole
// right away.
void TDownloadManager::KeepResumeRecord()
{
    if (HttpDocOpen && HasCurrentEntry())
        ResumeRecords[FURLList[static_cast<size_t>(FCurrentIndex)]] = {icsHTTP->ResumeValidator(),
                                                                       HttpDocTotal};
}

void TDownloadManager::icsHTTPTlsEstablished()
{
    // The user asked for no check; every connection that goes without one says so at every level.
    if (!icsHTTP->TlsVerify)
        LogLine("Warning: the certificate of " + icsHTTP->TargetHost() +
                " is not checked (insecure mode): anyone on the way can read and change this download.");
    const TTlsInfo &info = icsHTTP->TlsInfo();
    LogDetail("TLS: " + info.Version + ", " + info.Cipher);
    LogDetail("TLS certificate: " + info.Subject + ", issued by " + info.Issuer);
}
