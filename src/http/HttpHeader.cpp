#include "http/HttpHeader.h"

#include <cstring>
#include <limits>

#include "http/HttpUrl.h"

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A server's text quoted in a reason stays readable however long the server made it.
std::string Quoted(const std::string &text)
{
    constexpr size_t MaxQuoted = 200;
    return text.size() <= MaxQuoted ? text : text.substr(0, MaxQuoted) + "...";
}

} // namespace

bool CutLine(char *buffer, int &length, std::string &line)
{
    const auto *end = static_cast<const char *>(std::memchr(buffer, '\n', static_cast<size_t>(length)));
    if (!end)
        return false;
    int lineLength = static_cast<int>(end - buffer);
    int taken = lineLength + 1;
    if (lineLength > 0 && buffer[lineLength - 1] == '\r')
        --lineLength;
    line.assign(buffer, static_cast<size_t>(lineLength));
    length -= taken;
    std::memmove(buffer, buffer + taken, static_cast<size_t>(length));
    return true;
}

THttpStatusLine ParseStatusLine(const std::string &line)
{
    THttpStatusLine result;
    result.IsStatusLine = line.compare(0, 8, "HTTP/1.0") == 0 || line.compare(0, 8, "HTTP/1.1") == 0;
    if (!result.IsStatusLine)
        return result;
    result.Valid = line.size() >= 12 && IsDigit(line[9]) && IsDigit(line[10]) && IsDigit(line[11]);
    if (!result.Valid)
        return result;
    result.Code = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (line.size() > 13)
        result.Reason = line.substr(13);
    return result;
}

bool SplitHeaderField(const std::string &line, std::string &name, std::string &value)
{
    size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    name = LowerCase(line.substr(0, colon));
    value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
    return true;
}

int64_t ParseContentLength(const std::string &value)
{
    size_t first = value.find_first_not_of(" \t");
    size_t last = value.find_last_not_of(" \t");
    if (first == std::string::npos)
        return 0;
    int64_t result = 0;
    for (size_t i = first; i <= last; ++i) {
        if (!IsDigit(value[i]))
            return 0;
        int digit = value[i] - '0';
        if (result > (std::numeric_limits<int64_t>::max() - digit) / 10)
            return 0;
        result = result * 10 + digit;
    }
    return result;
}

std::string ReplaceExt(const std::string &name, const std::string &ext)
{
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return name + "." + ext;
    return name.substr(0, dot + 1) + ext;
}

std::string DocNameFromPath(const std::string &path)
{
    if (path.empty() || path == "/")
        return "document.htm";
    // The query goes first, so that a "/" inside it is not taken for the last segment's start.
    std::string name = path.substr(0, path.find('?'));
    if (!name.empty() && name.back() == '/')
        name.pop_back();
    size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.size() > 255)
        name.resize(255);
    return name;
}

bool HasControlChar(const std::string &text)
{
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127)
            return true;
    }
    return false;
}

std::string OriginText(const std::string &protocol, const THttpTarget &target)
{
    std::string text = protocol + "://" + target.TargetHost;
    if (target.TargetPort != "80")
        text += ":" + target.TargetPort;
    return text;
}

std::string Relocate(THttpTarget &target, bool viaProxy, const std::string &location)
{
    if (HasControlChar(location))
        return "relocation to a location holding control characters";
    // "//host/x" names another server under the current protocol; taken for a path it would fetch
    // "//host/x" from the server that sent it, or with the credentials meant for that one.
    const std::string url = location.compare(0, 2, "//") == 0 ? "http:" + location : location;
    THttpTarget next = target;
    if (!viaProxy && !url.empty() && url[0] == '/') {
        next.Path = url;
        target = next;
        return {};
    }
    std::string proto, user, pass, host, port, path;
    ParseURL(url, proto, user, pass, host, port, path);
    if (proto.empty())
        proto = "http";
    // Fetching an https or ftp document as plain HTTP would deliver the wrong document as if it
    // were the right one.
    if (LowerCase(proto) != "http")
        return "unsupported relocation to " + Quoted(location);
    const bool namesServer = url.find("://") != std::string::npos;
    if (path.empty() && !namesServer) {
        // A bare name ("page2.html") comes back from the parser as a host.
        next.Path = OriginText(proto, target) + "/" + host;
        if (!viaProxy)
            next.HostName = target.TargetHost;
    } else if (host.empty()) {
        // "http:page" names a page of the same server, like a bare name; glued to the origin
        // without its "/" it would name another host.
        next.Path = OriginText(proto, target) + (path.compare(0, 1, "/") == 0 ? "" : "/") + path;
        if (!viaProxy)
            next.HostName = target.TargetHost;
    } else {
        // Another origin server: a URL without a port means the protocol's own, one without a
        // path its root.
        if (path.empty())
            path = "/";
        next.TargetHost = host;
        next.TargetPort = port.empty() ? "80" : port;
        if (viaProxy) {
            next.Path = OriginText(proto, next) + path;
        } else {
            next.HostName = host;
            next.ConnectPort = next.TargetPort;
            next.Path = path;
        }
    }
    target = next;
    return {};
}

bool OtherOrigin(const THttpTarget &before, const THttpTarget &after)
{
    return LowerCase(before.TargetHost) != LowerCase(after.TargetHost) ||
           before.TargetPort != after.TargetPort;
}
