#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/HttpHeader.h"

// The origin a request goes to (RFC 6454: scheme, host, port) and what belongs to one: the
// credentials, cookies and header lines that an owner gives for a request are sent only where they
// were meant to go.

struct THttpOrigin
{
    // Lower case: "http" or "https" (or whatever a proxy is asked for).
    std::string Scheme;
    // Lower case; an IPv6 address in its brackets ("[::1]").
    std::string Host;
    // Decimal, the scheme's own when the URL names none ("80", "443").
    std::string Port;

    bool operator==(const THttpOrigin &) const = default;
    // Spoken over TLS.
    bool Secure() const { return Scheme == "https"; }
    // "https://host:port", always with the port: the key under which an owner keeps what it gives
    // for an origin.
    std::string Key() const;
};

// The origin of the document server a target leads to (not of the proxy it goes through).
THttpOrigin OriginOf(const THttpTarget &target);
// The origin of a URL as the client reads it ("http" when it names no scheme).
THttpOrigin OriginOfURL(const std::string &url);

// The value of the "Host: " line: the host, with ":port" when the port is not the scheme's own
// (RFC 9110 section 7.2), so that a server building URLs from it names the port it was reached on.
std::string HostHeaderValue(const THttpTarget &target);

struct THttpCredentials
{
    std::string Username;
    std::string Password;
};

// Asked for the credentials of an origin each time a request goes to one (its first URL and each
// relocation): an answer goes to that origin only.
using THttpCredentialSource = std::function<std::optional<THttpCredentials>(const THttpOrigin &)>;
// Asked for the value of the "Cookie: " line for a URL each time a request goes to one; "" sends
// none. A cookie jar answers by its domain, path, secure and expiry rules.
using THttpCookieSource = std::function<std::string(const std::string &url)>;

// Header lines an owner adds to a request, name and value, in the order given.
using THttpHeaderList = std::vector<std::pair<std::string, std::string>>;

// Why a header line given by an owner cannot be sent, or "" when it can: a name that is not an
// RFC 9110 token, a value holding a control character other than the tab (a CR or LF would add
// lines of its own to the request), or a name the client writes itself from the request's own
// facts (Host, Content-Length, Transfer-Encoding, Connection, Range ...).
std::string HeaderRefusal(const std::string &name, const std::string &value);

// How far a header line given by an owner goes along the relocations of its request.
// Nothing an owner gives goes on once a relocation has left TLS.
enum THeaderReach
{
    // Authorization and Cookie: only to the origin of the request's own URL (curl's rule for
    // Authorization; the cookies of a cookie source follow that source's rules instead).
    hrOwnOrigin,
    // Every other line: to every origin the request is relocated to.
    hrAnyOrigin,
};
THeaderReach HeaderReach(const std::string &name);
