/*
 * Reduces a target or URL to its origin (lower-case scheme and host, canonical port), so that two
 * spellings of one server compare and key alike, and writes the Host line's value from it. It also
 * vets header lines an owner gives: the name must be all token characters, the value may hold no
 * control byte but the tab, and names the client writes itself are refused. Each refusal comes
 * back as a sentence, and an empty string means the line may be sent.
 */
#include "http/HttpOrigin.h"

#include <cstring>

#include "http/HttpUrl.h"
#include "util/Numbers.h"
#include "util/Stringroutines.h"

namespace {

// "080" and "80" are one port.
std::string CanonicalPort(const std::string &port)
{
    // Text that does not read as a number stays as given, so such a port matches only its own
    // spelling.
    const std::optional<uint64_t> number = ParseDecimal(port, 65535);
    return number ? std::to_string(*number) : port;
}

bool IsTokenChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

} // namespace

std::string THttpOrigin::Key() const
{
    return Scheme + "://" + Host + ":" + Port;
}

THttpOrigin OriginOf(const THttpTarget &target)
{
    return {target.Scheme, LowerCase(target.TargetHost), CanonicalPort(target.TargetPort)};
}

THttpOrigin OriginOfURL(const std::string &url)
{
    std::string proto, user, pass, host, port, path;
    ParseURL(url, proto, user, pass, host, port, path);
    const std::string scheme = proto.empty() ? "http" : LowerCase(proto);
    return {scheme, LowerCase(host), CanonicalPort(port.empty() ? DefaultPort(scheme) : port)};
}

std::string HostHeaderValue(const THttpTarget &target)
{
    // On http, "080" canonicalises to the default "80" and gives the bare host; "8080" keeps
    // ":8080" as written.
    if (CanonicalPort(target.TargetPort) == DefaultPort(target.Scheme))
        return target.TargetHost;
    return target.TargetHost + ":" + target.TargetPort;
}

std::string HeaderRefusal(const std::string &name, const std::string &value)
{
    // The name is cut to 100 characters and escaped so the message stays short and on one line.
    const std::string shown = "\"" + EscapeControls(name.substr(0, 100)) + "\"";
    if (name.empty())
        return "a header without a name";
    for (char c : name) {
        if (!IsTokenChar(c))
            return "the header name " + shown + " holds a character a header name may not hold";
    }
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of 128 and above pass, because the comparison is made on the unsigned value.
        if ((byte < 32 && byte != '\t') || byte == 127)
            return "the header " + shown + " holds a control character (a line break or NUL) in its value";
    }
    // These say how the request is framed and where it goes: given by an owner they would
    // contradict what the client sends and does.
    static const char *const ClientOwn[] = {
        "host",
        "content-length",
        "transfer-encoding",
        "connection",
        "keep-alive",
        "te",
        "trailer",
        "upgrade",
        "expect",
        "range",
        "if-range",
        "proxy-authorization",
        "proxy-connection",
    };
    const std::string lower = LowerCase(name);
    // The comparison is made in lower case, so "CONTENT-LENGTH" is refused like "content-length".
    for (const char *own : ClientOwn) {
        if (lower == own)
            return "the header " + shown + " is one the client writes itself";
    }
    return {};
}

THeaderReach HeaderReach(const std::string &name)
{
    const std::string lower = LowerCase(name);
    return lower == "authorization" || lower == "cookie" ? hrOwnOrigin : hrAnyOrigin;
}
