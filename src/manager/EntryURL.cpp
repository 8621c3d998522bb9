#include "manager/EntryURL.h"

#include <algorithm>

#include "http/HttpHeader.h"
#include "http/HttpUrl.h"

namespace {

bool StartsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

size_t FetchedSchemeLength(const std::string &url)
{
    for (const std::string scheme : {"http://", "https://", "ftp://"})
        if (StartsWith(url, scheme))
            return scheme.size();
    return 0;
}

bool IsHttpURL(const std::string &url)
{
    return StartsWith(url, "http://") || StartsWith(url, "https://");
}

std::string CheckEntryURL(const std::string &url)
{
    const size_t scheme = FetchedSchemeLength(url);
    if (scheme == 0)
        return "the URL does not begin with \"http://\", \"https://\" or \"ftp://\"";
    const size_t slash = url.find('/', scheme);
    if (slash == std::string::npos)
        return "the URL has no \"/\" after its host";
    if (slash == scheme)
        return "the URL names no host";
    return {};
}

std::string FileNamePart(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SafeLocalName(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return "download";
    std::string safe = name;
    for (char &c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 || c == '/')
            c = '_';
    }
    return safe;
}

std::string LocalNameOfURL(const std::string &url)
{
    return SafeLocalName(FileNamePart(url).substr(0, 255));
}

std::string HttpAuthorizationHost(const std::string &url)
{
    std::string proto, user, pass, host, port, path;
    ParseURL(url, proto, user, pass, host, port, path);
    const std::string scheme = StartsWith(url, "https://") ? "https" : "http";
    return scheme + "://" + host + ":" + (port.empty() ? DefaultPort(scheme) : port);
}

TFtpHostPart SplitFtpHostPart(const std::string &hostPart)
{
    TFtpHostPart result;
    std::string rest = hostPart;
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        const std::string credentials = rest.substr(0, at);
        rest = rest.substr(at + 1);
        result.HasCredentials = true;
        const size_t colon = credentials.find(':');
        result.UserName = credentials.substr(0, colon);
        if (colon != std::string::npos)
            result.PassWord = credentials.substr(colon + 1);
    }
    // An IPv6 address's colons stand inside its brackets ("[::1]:2121").
    const size_t colon = rest.rfind(':');
    const size_t close = rest.rfind(']');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        result.Port = rest.substr(colon + 1);
        rest = rest.substr(0, colon);
    }
    result.Host = rest;
    return result;
}

std::string MaskURLPassword(const std::string &url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    const size_t start = scheme + 3;
    const size_t end = std::min(url.find('/', start), url.size());
    const size_t at = url.rfind('@', end - 1);
    if (at == std::string::npos || at < start)
        return url;
    const size_t colon = url.find(':', start);
    if (colon == std::string::npos || colon > at)
        return url;
    return url.substr(0, colon + 1) + "****" + url.substr(at);
}
