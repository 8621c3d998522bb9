#include "http/HttpHeader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "http/HttpUrl.h"
#include "util/Numbers.h"
#include "util/Stringroutines.h"

namespace {

constexpr uint64_t MaxInt64 = std::numeric_limits<int64_t>::max();

// A character of an RFC 9110 token (a scheme or parameter name).
bool IsTokenChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// A server's text quoted in a reason stays readable however long the server made it.
std::string Quoted(const std::string &text)
{
    constexpr size_t MaxQuoted = 200;
    return text.size() <= MaxQuoted ? text : text.substr(0, MaxQuoted) + "...";
}

// A Content-Range value cut into its parts: "bytes first-last/total", "bytes first-last/*" or
// "bytes */total".
struct TContentRange
{
    std::optional<int64_t> First;
    std::optional<int64_t> Total;
};

std::optional<TContentRange> ParseContentRange(const std::string &value)
{
    const std::string text = TrimBlanks(value);
    if (LowerCase(text.substr(0, 6)) != "bytes ")
        return std::nullopt;
    const size_t slash = text.find('/', 6);
    if (slash == std::string::npos)
        return std::nullopt;
    TContentRange range;
    const std::string complete = text.substr(slash + 1);
    if (complete != "*") {
        range.Total = ParseDecimal(complete, MaxInt64);
        if (!range.Total)
            return std::nullopt;
    }
    const std::string span = text.substr(6, slash - 6);
    if (span == "*")
        return range.Total ? std::optional(range) : std::nullopt;
    const size_t dash = span.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    const std::optional<uint64_t> first = ParseDecimal(span.substr(0, dash), MaxInt64);
    const std::optional<uint64_t> last = ParseDecimal(span.substr(dash + 1), MaxInt64);
    // RFC 9110: a range past the end, or ending before it begins, is invalid.
    if (!first || !last || *last < *first || (range.Total && *last >= static_cast<uint64_t>(*range.Total)))
        return std::nullopt;
    range.First = static_cast<int64_t>(*first);
    return range;
}

} // namespace

bool TakeLine(const char *buffer, int length, int &taken, std::string &line)
{
    const auto *end = static_cast<const char *>(std::memchr(buffer, '\n', static_cast<size_t>(length)));
    if (!end)
        return false;
    int lineLength = static_cast<int>(end - buffer);
    taken = lineLength + 1;
    if (lineLength > 0 && buffer[lineLength - 1] == '\r')
        --lineLength;
    line.assign(buffer, static_cast<size_t>(lineLength));
    return true;
}

bool CutLine(char *buffer, int &length, std::string &line)
{
    int taken = 0;
    if (!TakeLine(buffer, length, taken, line))
        return false;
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
    const std::optional<uint64_t> code =
        line.size() >= 12 ? ParseDecimal(std::string_view(line).substr(9, 3)) : std::nullopt;
    result.Valid = code.has_value();
    if (!result.Valid)
        return result;
    result.Code = static_cast<int>(*code);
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

std::optional<int64_t> ParseContentLength(const std::string &value)
{
    const std::optional<uint64_t> length = ParseDecimal(TrimBlanks(value), MaxInt64);
    if (!length)
        return std::nullopt;
    return static_cast<int64_t>(*length);
}

std::optional<int64_t> ContentRangeStart(const std::string &value)
{
    const std::optional<TContentRange> range = ParseContentRange(value);
    return range ? range->First : std::nullopt;
}

std::optional<int64_t> ContentRangeTotal(const std::string &value)
{
    const std::optional<TContentRange> range = ParseContentRange(value);
    return range ? range->Total : std::nullopt;
}

namespace {

// One challenge of a WWW-Authenticate value: its scheme (lower case) and its realm parameter.
struct TChallenge
{
    std::string Scheme;
    std::optional<std::string> Realm;
};

// The value of a parameter from its first byte: a quoted string (escapes undone) or a token.
std::string ParameterValue(const std::string &text, size_t at)
{
    std::string value;
    if (at < text.size() && text[at] == '"') {
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            if (text[at] == '\\' && at + 1 < text.size())
                ++at;
            value += text[at];
        }
        return value;
    }
    while (at < text.size() && IsTokenChar(text[at]))
        value += text[at++];
    return value;
}

std::vector<TChallenge> ParseChallenges(const std::string &value)
{
    std::vector<TChallenge> challenges;
    // Cut at the commas outside quoted strings. An element that begins with a token not followed by
    // "=" opens a challenge ("Basic realm=x", "Negotiate abc=="); "name=value" is a parameter of
    // the challenge before it.
    for (size_t at = 0; at <= value.size();) {
        size_t end = at;
        for (bool quoted = false; end < value.size(); ++end) {
            const char c = value[end];
            if (quoted && c == '\\')
                ++end;
            else if (c == '"')
                quoted = !quoted;
            else if (!quoted && c == ',')
                break;
        }
        const std::string element = value.substr(at, std::min(end, value.size()) - at);
        at = end + 1;
        size_t first = element.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        size_t last = first;
        while (last < element.size() && IsTokenChar(element[last]))
            ++last;
        size_t next = element.find_first_not_of(" \t", last);
        if (last > first && (next == std::string::npos || element[next] != '=')) {
            challenges.push_back({LowerCase(element.substr(first, last - first)), std::nullopt});
            // The challenge's first parameter shares its element ("Basic realm=x").
            if (next == std::string::npos)
                continue;
            first = next;
            for (last = first; last < element.size() && IsTokenChar(element[last]);)
                ++last;
            next = element.find_first_not_of(" \t", last);
            if (next == std::string::npos || element[next] != '=')
                continue;
        }
        if (challenges.empty() || last == first)
            continue;
        if (LowerCase(element.substr(first, last - first)) == "realm" && !challenges.back().Realm)
            challenges.back().Realm = ParameterValue(element, element.find_first_not_of(" \t", next + 1));
    }
    return challenges;
}

} // namespace

std::vector<std::string> ChallengeSchemes(const std::string &value)
{
    std::vector<std::string> schemes;
    for (const TChallenge &challenge : ParseChallenges(value))
        schemes.push_back(challenge.Scheme);
    return schemes;
}

std::string ChallengeRealm(const std::vector<std::string> &challenges)
{
    std::optional<std::string> first;
    for (const std::string &value : challenges) {
        for (const TChallenge &challenge : ParseChallenges(value)) {
            if (challenge.Scheme == "basic" && challenge.Realm)
                return *challenge.Realm;
            if (!first)
                first = challenge.Realm;
        }
    }
    return first.value_or(std::string());
}

bool OffersBasicScheme(const std::vector<std::string> &challenges)
{
    for (const std::string &challenge : challenges) {
        const std::vector<std::string> schemes = ChallengeSchemes(challenge);
        if (std::find(schemes.begin(), schemes.end(), "basic") != schemes.end())
            return true;
    }
    return false;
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

std::string DefaultPort(const std::string &scheme)
{
    return scheme == "https" ? "443" : "80";
}

bool IsTls(const THttpTarget &target)
{
    return target.Scheme == "https";
}

bool IsTunnelled(const THttpTarget &target, bool viaProxy)
{
    return viaProxy && IsTls(target);
}

bool IsPortNumber(const std::string &port)
{
    const std::optional<uint64_t> number = ParseDecimal(port, 65535);
    return number && *number > 0;
}

std::string OriginText(const THttpTarget &target)
{
    std::string text = target.Scheme + "://" + target.TargetHost;
    if (target.TargetPort != DefaultPort(target.Scheme))
        text += ":" + target.TargetPort;
    return text;
}

std::string Relocate(THttpTarget &target, bool viaProxy, const std::string &location)
{
    if (HasControlChar(location))
        return "relocation to a location holding control characters";
    // "//host/x" names another server under the current scheme; taken for a path it would fetch
    // "//host/x" from the server that sent it, or with the credentials meant for that one.
    const std::string url = location.compare(0, 2, "//") == 0 ? target.Scheme + ":" + location : location;
    // A plain proxy is asked for whole URLs; a direct or tunnelled request names only the path.
    const bool absoluteForm = viaProxy && !IsTunnelled(target, viaProxy);
    THttpTarget next = target;
    if (!absoluteForm && !url.empty() && url[0] == '/') {
        next.Path = url;
        target = next;
        return {};
    }
    std::string proto, user, pass, host, port, path;
    ParseURL(url, proto, user, pass, host, port, path);
    const bool namesServer = url.find("://") != std::string::npos;
    // The port goes on into a CONNECT line or a proxy's request line as it is.
    if (!port.empty() && !IsPortNumber(port))
        return "relocation to a bad port: " + Quoted(location);
    // Fetching an ftp document as HTTP would deliver the wrong document as if it were the right
    // one.
    const std::string scheme = LowerCase(proto);
    if (!scheme.empty() && scheme != "http" && scheme != "https")
        return "unsupported relocation to " + Quoted(location);
    // Only a URL naming a server changes the scheme; "/x" and "http:page" stay where they are.
    if (namesServer && !scheme.empty())
        next.Scheme = scheme;
    // "https:///x" names the same server under another scheme, and so that scheme's own port.
    if (host.empty() && namesServer && next.Scheme != target.Scheme)
        host = target.TargetHost;
    if (path.empty() && !namesServer) {
        // A bare name ("page2.html") comes back from the parser as a host.
        next.Path = OriginText(target) + "/" + host;
        if (!viaProxy)
            next.HostName = target.TargetHost;
    } else if (host.empty()) {
        // "http:page" names a page of the same server, like a bare name; glued to the origin
        // without its "/" it would name another host.
        next.Path = OriginText(next) + (path.compare(0, 1, "/") == 0 ? "" : "/") + path;
        if (!viaProxy)
            next.HostName = target.TargetHost;
    } else {
        // Another origin server: a URL without a port means the scheme's own, one without a path
        // its root.
        if (path.empty())
            path = "/";
        next.TargetHost = host;
        next.TargetPort = port.empty() ? DefaultPort(next.Scheme) : port;
        if (!viaProxy) {
            next.HostName = host;
            next.ConnectPort = next.TargetPort;
            next.Path = path;
        } else {
            next.Path = IsTunnelled(next, viaProxy) ? path : OriginText(next) + path;
        }
    }
    target = next;
    return {};
}

bool OtherOrigin(const THttpTarget &before, const THttpTarget &after)
{
    return before.Scheme != after.Scheme || LowerCase(before.TargetHost) != LowerCase(after.TargetHost) ||
           before.TargetPort != after.TargetPort;
}
