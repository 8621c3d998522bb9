// The request THttpCli sends: its target, its header lines, and which of what the owner gave
// (credentials, cookies, header lines, the referrer) goes to the origin the request reaches.
#include "http/HttpProt.h"

#include <algorithm>

#include "http/HttpEncode.h"
#include "http/HttpUrl.h"
#include "net/SocketAddress.h"
#include "net/WSocket.h"
#include "util/Stringroutines.h"

namespace {

// Joins the values of a "Cookie: " line (RFC 6265 section 5.4: one line, pairs apart by "; ").
void AppendCookie(std::string &line, const std::string &more)
{
    if (more.empty())
        return;
    if (!line.empty())
        line += "; ";
    line += more;
}

} // namespace

void THttpCli::CheckRequestTexts() const
{
    // These texts go into the request line and header as they are: a line end inside one would
    // let outside input add header lines (or a whole second request).
    const std::pair<const char *, const std::string *> texts[] = {
        {"URL", &URL},
        {"Proxy", &Proxy},
        {"ProxyPort", &ProxyPort},
        {"Sender", &Sender},
        {"Agent", &Agent},
        {"Reference", &Reference},
        {"Cookie", &Cookie},
        {"IfRange", &IfRange},
        {"ContentTypePost", &ContentTypePost},
        {"Username", &Username},
        {"Password", &Password},
        {"ProxyUsername", &ProxyUsername},
        {"ProxyPassword", &ProxyPassword},
    };
    for (const auto &[name, text] : texts) {
        if (HasControlChar(*text))
            throw EHttpException(std::string("HTTP component refuses a control character in ") + name,
                                 httpErrControlChar);
    }
    for (const auto &[name, value] : ExtraHeaders) {
        const std::string refusal = HeaderRefusal(name, value);
        if (!refusal.empty())
            throw EHttpException("HTTP component refuses " + refusal,
                                 HasControlChar(name) || HasControlChar(value) ? httpErrControlChar
                                                                               : httpErrBadHeader);
    }
}

void THttpCli::SetTarget()
{
    std::string proto, user, pass, host, port, path;
    ParseURL(URL, proto, user, pass, host, port, path);
    THttpTarget &target = Req.Target;
    // Any other scheme is still asked for as the URL gives it: a proxy may fetch it.
    target.Scheme = proto.empty() ? "http" : LowerCase(proto);
    target.TargetHost = host;
    target.TargetPort = port.empty() ? DefaultPort(target.Scheme) : port;
    Req.DocName = DocNameFromPath(path);
    if (!user.empty())
        Username = user;
    if (!pass.empty())
        Password = pass;
    Req.FirstOrigin = OriginOf(target);
    Req.OwnCredentials = {Username, Password};
    if (Proxy.empty()) {
        target.Path = path;
        target.HostName = host;
        target.ConnectPort = target.TargetPort;
    } else {
        // The origin's port stays in the target: without it the proxy would fetch from port 80. A
        // tunnel's request goes to the origin itself, which is asked for the path alone.
        target.Path = IsTunnelled(target, true) ? path : OriginText(target) + path;
        std::string proxyProto, proxyUser, proxyPass, proxyHost, proxyPort, proxyPath;
        // A proxy setting may hold a bare IPv6 address, whose last colon is no port's.
        ParseURL(BracketedHost(Proxy), proxyProto, proxyUser, proxyPass, proxyHost, proxyPort, proxyPath);
        target.HostName = proxyHost;
        target.ConnectPort = proxyPort.empty() ? ProxyPort : proxyPort;
    }
    if (target.Path.empty())
        target.Path = "/";
}

std::string THttpCli::DocumentURL() const
{
    const THttpTarget &target = Req.Target;
    // A plain proxy is asked for the whole URL already.
    if (target.Path.compare(0, 1, "/") != 0)
        return target.Path;
    return OriginText(target) + target.Path;
}

std::string THttpCli::AuthRealm() const
{
    return ChallengeRealm(Req.Response.AuthenticateList);
}

std::string THttpCli::AuthorizationValue() const
{
    const THttpOrigin origin = Origin();
    std::optional<THttpCredentials> credentials;
    if (CredentialSource)
        credentials = CredentialSource(origin);
    // The URL's own credentials belong to its origin; a relocation elsewhere, over TLS or not,
    // never takes them along.
    if (!credentials && origin == Req.FirstOrigin)
        credentials = Req.OwnCredentials;
    if (!credentials || credentials->Username.empty())
        return {};
    return "Basic " + EncodeStr(encBase64, credentials->Username + ":" + credentials->Password);
}

std::string THttpCli::CookieValue() const
{
    if (Req.LeftTls)
        return {};
    std::string line;
    if (Origin() == Req.FirstOrigin) {
        AppendCookie(line, Cookie);
        for (const auto &[name, value] : ExtraHeaders) {
            if (LowerCase(name) == "cookie")
                AppendCookie(line, TrimBlanks(value));
        }
    }
    if (CookieSource)
        AppendCookie(line, CookieSource(DocumentURL()));
    return line;
}

void THttpCli::SendCommand(const std::string &command)
{
    TriggerCommand(command);
    ReqStream += command;
    ReqStream += "\r\n";
}

void THttpCli::SendRequest(const std::string &method, const std::string &version)
{
    const bool post = method == "POST";
    const THttpTarget &target = Req.Target;
    const bool ownOrigin = Origin() == Req.FirstOrigin;
    // The owner's lines going to this origin; one of them takes the place of the client's own line
    // of the same name.
    THttpHeaderList extra;
    if (!Req.LeftTls) {
        std::copy_if(ExtraHeaders.begin(), ExtraHeaders.end(), std::back_inserter(extra),
                     [&](const auto &line) {
                         return LowerCase(line.first) != "cookie" &&
                                (ownOrigin || HeaderReach(line.first) == hrAnyOrigin);
                     });
    }
    const auto given = [&extra](const char *name) {
        return std::any_of(extra.begin(), extra.end(),
                           [name](const auto &line) { return LowerCase(line.first) == name; });
    };
    const std::string authorization = given("authorization") ? std::string() : AuthorizationValue();
    const std::string cookie = CookieValue();
    // A source's answer goes into the request as it is: a line end in it would add lines of its own.
    if (HasControlChar(cookie)) {
        FailRequest(HttpLocalFailure, "the cookie for " + DocumentURL().substr(0, 200) +
                                          " holds a control character; the request was not sent");
        return;
    }
    ReqStream.clear();
    TriggerHeaderBegin();
    SendCommand(method + " " + target.Path + " HTTP/" + version);
    if (!Sender.empty() && !given("from"))
        SendCommand("From: " + Sender);
    if (!Reference.empty() && !Req.LeftTls && !given("referer"))
        SendCommand("Referer: " + Reference);
    if (post && !ContentTypePost.empty() && !given("content-type"))
        SendCommand("Content-Type: " + ContentTypePost);
    if (!Agent.empty() && !given("user-agent"))
        SendCommand("User-Agent: " + Agent);
    SendCommand("Host: " + HostHeaderValue(target));
    if (NoCache && !given("pragma"))
        SendCommand("Pragma: no-cache");
    if (post) {
        // The body is what follows the start position, so that is what the length must count.
        const int64_t length = SendStream->Size() - Req.SendStart;
        SendCommand("Content-Length: " + std::to_string(length > 0 ? length : 0));
    }
    if (ModifiedSince != 0 && !given("if-modified-since"))
        SendCommand("If-Modified-Since: " + RFC1123_Date(ModifiedSince) + " GMT");
    if (Req.RangeStart) {
        SendCommand("Range: bytes=" + std::to_string(*Req.RangeStart) + "-");
        if (!Req.IfRange.empty())
            SendCommand("If-Range: " + Req.IfRange);
    }
    if (!authorization.empty())
        SendCommand("Authorization: " + authorization);
    // Inside a tunnel the request goes to the origin server, which must not see the proxy's
    // credentials.
    if (!Proxy.empty() && !IsTunnelled(target, true))
        SendProxyCredentials();
    if (!cookie.empty())
        SendCommand("Cookie: " + cookie);
    for (const auto &[name, value] : extra)
        SendCommand(name + ": " + TrimBlanks(value));
    if (KeepWanted())
        SendCommand("Connection: keep-alive");
    TriggerHeaderEnd();
    SendCommand("");
    FCtrlSocket->Send(ReqStream.data(), static_cast<int>(ReqStream.size()));
    ReqStream.clear();
}

void THttpCli::SendProxyCredentials()
{
    if (!ProxyUsername.empty())
        SendCommand("Proxy-Authorization: Basic " +
                    EncodeStr(encBase64, ProxyUsername + ":" + ProxyPassword));
}
