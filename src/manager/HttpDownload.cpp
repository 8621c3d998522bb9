// Fetching an http entry: the local-file prompt, the request, the document into its local file,
// the 401 prompt and the entry's outcome.
#include "manager/Main.h"

#include <cstdio>

#include "http/HttpHeader.h"
#include "http/HttpProt.h"
#include "net/WSocket.h"
#include "manager/EntryURL.h"
#include "settings/Globals.h"
#include "util/Streams.h"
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
    icsHTTP->TlsCAFile = Run.CAFile.value_or(TrustedCAFile);
    icsHTTP->TlsVerify = !Run.Insecure;
    HttpFileCreated = false;
    HttpFileFailed = false;
    HttpEntryMarked = false;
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
    ReportStarted(icsHTTP->DocName(), icsHTTP->ContentLength() > 0 ? icsHTTP->ContentLength() : -1, 0);
    // Only a 2xx answer carries the document: an error page, or the body of a 1xx or 3xx answer
    // that was not followed, would replace the user's file with the server's text.
    if (!HasCurrentEntry() || !IsDocumentStatus(icsHTTP->StatusCode()))
        return;
    const bool existed = LocalFileExists(DestinationFile);
    try {
        HttpFile = std::make_unique<TFileStream>(DestinationFile, fmCreate | fmShareExclusive | fmNoFollow);
        HttpFile->SetSize(0);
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
    icsHTTP->RcvdStream = HttpFile.get();
    LogDetail("Created HTTP file stream.");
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
    ReportProgress(icsHTTP->RcvdCount());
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
    if (!HasCurrentEntry() || HttpEntryMarked || !IsDocumentStatus(icsHTTP->StatusCode()))
        return;
    const int64_t received = icsHTTP->RcvdCount();
    const int64_t announced = icsHTTP->ContentLength();
    if (UserAborted) {
        MarkCurrent(eoAborted);
        LogLine("Get() aborted.");
    } else if (HttpFileFailed) {
        MarkCurrent(eoFailed, HttpFileError);
    } else if (announced > 0 && received < announced) {
        const std::string incomplete = "incomplete: " + FormatThousands(received) + " of " +
                                       FormatThousands(announced) + " bytes received";
        LogLine("HTTP Document " + incomplete + ".");
        MarkCurrent(eoFailed, incomplete);
    } else {
        MarkCurrent(eoTransferred);
    }
    HttpEntryMarked = true;
}

void TDownloadManager::icsHTTPRequestDone(uint16_t error)
{
    LogDetail("HTTP Request Done - Error = " + std::to_string(error));
    ReleaseHttpFile();
    RequestActive = false;
    if (!HasCurrentEntry()) {
        EndEntry();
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
        const std::string failure = std::to_string(status) + " " + reason;
        LogLine("HTTP Request failed - " + failure);
        if (UserAborted) {
            MarkCurrent(eoAborted);
            LogLine("Get() aborted.");
        } else {
            MarkCurrent(eoFailed, failure);
        }
        HttpEntryMarked = true;
    }
    EndEntry();
    ContinueBatch();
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
