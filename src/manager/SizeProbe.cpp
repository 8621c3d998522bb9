/*
 * Runs one size probe at a time. Start sets up the probe's own HTTP or FTP client from the options
 * and sends either a HEAD request or a login followed by SIZE. The client's completion handler
 * turns the answer into a TProbeResult and hands it to OnDone. Serial and Running together silence
 * the answers of a probe that Abort or a newer Start has dropped. A failure found before any
 * request goes out is posted through Deferred, so OnDone is not called from inside Start.
 */
#include "manager/SizeProbe.h"

#include "ftp/Ftpcli.h"
#include "http/HttpHeader.h"
#include "http/HttpProt.h"
#include "manager/EntryURL.h"
#include "manager/Main.h"
#include "util/Stringroutines.h"

namespace {

// The Content-Length of the last response of the request (relocations come before it), also when
// it announces an empty document; absent when that response has none.
std::optional<int64_t> LastContentLength(const std::vector<std::string> &header)
{
    // The header is walked from its end, and the walk stops at the last response's status line.
    // For example, a 301 carrying Content-Length 178 followed by a 200 carrying 5000 gives 5000. A
    // 200 with no length stops at its own status line and gives nullopt rather than 178.
    for (auto line = header.rbegin(); line != header.rend(); ++line) {
        if (ParseStatusLine(*line).IsStatusLine)
            break;
        std::string name, value;
        if (SplitHeaderField(*line, name, value) && name == "content-length")
            return ParseContentLength(value);
    }
    return std::nullopt;
}

} // namespace

TSizeProbe::TSizeProbe()
    : Http(std::make_unique<THttpCli>())
    , Ftp(std::make_unique<TFtpClient>())
{
    Http->OnRequestDone = [this](THttpCli *, THttpRequest, uint16_t error) { HttpDone(error); };
    Ftp->MultiThreaded = false;
    Ftp->SetBinary(true);
    // SizeAsked turns true only once the session got far enough to send SIZE. FtpDone reads it to
    // tell a refused connection or login apart from a failed size request.
    Ftp->OnCommand = [this](TCustomFtpCli *, std::string &command) {
        if (command.compare(0, 4, "SIZE") == 0)
            SizeAsked = true;
    };
    Ftp->OnRequestDone = [this](TCustomFtpCli *, TFtpRequest, uint16_t error) { FtpDone(error); };
}

TSizeProbe::~TSizeProbe() = default;

bool TSizeProbe::Busy() const
{
    // Running alone is not enough, because after Abort a client may still be winding down its
    // request. Start must wait until both clients are back in their ready state.
    return Running || Http->State() != httpReady || Ftp->State() != ftpReady;
}

void TSizeProbe::Start(const std::string &url, const TProbeOptions &options)
{
    const TProxyChoice &proxy = options.Proxy;
    Http->Timeout = options.Timeout;
    Ftp->Timeout = options.Timeout;
    Ftp->NetworkTimeout = options.Timeout;
    // Serial is raised first, so a result that an earlier probe still has posted fails its serial
    // check in FinishLater.
    ++Serial;
    Running = true;
    SizeAsked = false;
    // An unusable URL ends the probe without touching a client. The result is posted, not
    // delivered here, so OnDone never runs inside Start.
    if (const std::string problem = CheckEntryURL(url); !problem.empty()) {
        FinishLater({-1, problem, false});
        return;
    }
    try {
        if (IsHttpURL(url)) {
            if (!proxy.Error.empty()) {
                FinishLater({-1, proxy.Error, false});
                return;
            }
            Http->Proxy = proxy.Host;
            // A proxy given without a port is reached on port 80.
            Http->ProxyPort = proxy.Port.empty() ? "80" : proxy.Port;
            Http->ProxyUsername = proxy.UserName;
            Http->ProxyPassword = proxy.Password;
            Http->Agent = options.UserAgent;
            // Verified whatever the batch says: a probe has no reason to talk to a server whose
            // certificate does not hold, and so never needs the warning an unchecked one gets.
            Http->TlsCAFile = options.CAFile;
            Http->TlsVerify = true;
            Http->URL = url;
            Http->HeadASync();
            return;
        }
        // Any URL that is not http or https is taken as ftp. SetURL fills HostName, which may
        // still carry a port and credentials. SplitFtpHostPart separates them, and without
        // credentials the anonymous login is used.
        Ftp->SetURL(url);
        const TFtpHostPart host = SplitFtpHostPart(Ftp->HostName);
        Ftp->HostName = host.Host;
        Ftp->Port = host.Port.empty() ? std::string("ftp") : host.Port;
        Ftp->UserName = host.HasCredentials ? host.UserName : std::string("anonymous");
        Ftp->PassWord = host.HasCredentials ? host.PassWord : std::string(AnonymousFtpPassword);
        Ftp->FileSizeAsync();
    } catch (const std::exception &error) {
        FinishLater({-1, error.what(), false});
    }
}

void TSizeProbe::Abort()
{
    if (!Running)
        return;
    // Raising Serial discards a result that FinishLater already posted. Clearing Running makes
    // HttpDone and FtpDone ignore the aborted request's completion.
    ++Serial;
    Running = false;
    if (Http->State() != httpReady)
        Http->Abort();
    if (Ftp->State() != ftpReady)
        Ftp->AbortAsync();
}

void TSizeProbe::Finish(const TProbeResult &result)
{
    Running = false;
    if (OnDone)
        OnDone(result);
}

void TSizeProbe::FinishLater(const TProbeResult &result)
{
    // The serial is captured now and compared when the posted call runs. If Abort or a new Start
    // came in between, the result belongs to a dropped probe and is thrown away.
    const unsigned serial = Serial;
    Deferred.Post([this, serial, result] {
        if (serial == Serial && Running)
            Finish(result);
    });
}

void TSizeProbe::HttpDone(uint16_t error)
{
    if (!Running)
        return;
    const int status = Http->StatusCode();
    const std::optional<int64_t> length = LastContentLength(Http->RcvdHeader());
    // Only a 2xx status with no error and a Content-Length yields a size. A 200 with
    // Content-Length 0 reports 0 bytes, and a 200 without one reports no size. Any other status,
    // such as 404, reports its number and reason phrase with control bytes escaped.
    if (error == 0 && status >= 200 && status <= 299 && length)
        Finish({*length, "", false});
    else if (error == 0 && status >= 200 && status <= 299)
        Finish({-1, "the server names no size", false});
    else
        Finish({-1, EscapeControls(std::to_string(status) + " " + Http->ReasonPhrase()), false});
}

void TSizeProbe::FtpDone(uint16_t error)
{
    if (!Running)
        return;
    const int64_t size = Ftp->RemoteFileSize();
    // An error after SIZE was sent is a failure for that file only. An error before it, during
    // connection or login, sets ServerRefused. Without an error message the reason falls back to
    // "Error" followed by the number.
    if (error == 0 && SizeAsked)
        Finish({size, "", false});
    else
        Finish({-1,
                EscapeControls(Ftp->ErrorMessage().empty() ? "Error " + std::to_string(error)
                                                           : Ftp->ErrorMessage()),
                !SizeAsked});
}
