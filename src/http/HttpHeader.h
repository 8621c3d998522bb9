#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/Stringroutines.h"

// The pure half of the HTTP client's receiving side: cutting held bytes into response header lines,
// reading the status line and the fields the client acts on, and working out where a Location
// leads. Nothing here touches a socket.

// Takes the first line out of the length bytes held in buffer: when a line feed is held, line gets
// the bytes before it (less a carriage return right before it), the rest moves to the front,
// length shrinks, and the result is true. Without a line feed nothing changes.
bool CutLine(char *buffer, int &length, std::string &line);
// The same without moving anything: taken gets the count of bytes the line and its line feed
// take from the front.
bool TakeLine(const char *buffer, int length, int &taken, std::string &line);

struct THttpStatusLine
{
    // The line starts with "HTTP/1.0" or "HTTP/1.1".
    bool IsStatusLine = false;
    // Its code is three decimal digits.
    bool Valid = false;
    int Code = 0;
    std::string Reason;
};

// "HTTP/1.1 404 Not Found": code from characters 10 to 12, reason from character 14 on.
THttpStatusLine ParseStatusLine(const std::string &line);

// "Name: value": the name before the first ":" lower-cased, the value from the second character
// after that ":" (the colon and one blank skipped, nothing trimmed). False without a ":".
bool SplitHeaderField(const std::string &line, std::string &name, std::string &value);

// A non-negative decimal number that fits in 64 bits, blanks around it allowed; anything else
// counts as absent, which is not the same as "0": without a length the document ends at the close.
std::optional<int64_t> ParseContentLength(const std::string &value);

// The first byte position of a Content-Range value ("bytes 100-199/4096" or "bytes 100-199/*");
// absent when the value is not a satisfiable byte range.
std::optional<int64_t> ContentRangeStart(const std::string &value);

// The complete length a Content-Range value gives: 4096 for "bytes 100-199/4096" and for the
// "bytes */4096" of a 416 answer; absent for ".../*" and for a value that is no valid byte range.
std::optional<int64_t> ContentRangeTotal(const std::string &value);

// The authentication schemes a WWW-Authenticate value offers, lower-cased, in order. One value may
// hold several challenges ("Digest realm="a, b", nonce="n", Basic realm="c"" gives "digest" and
// "basic"); commas inside quoted strings separate nothing.
std::vector<std::string> ChallengeSchemes(const std::string &value);

// True when one of the WWW-Authenticate values offers the Basic scheme.
bool OffersBasicScheme(const std::vector<std::string> &challenges);

// The realm the WWW-Authenticate values name for the Basic scheme, else for their first challenge
// (quoted-string escapes undone); "" when none names one.
std::string ChallengeRealm(const std::vector<std::string> &challenges);

// The name up to and including its last "." followed by ext; without "." the name, "." and ext.
std::string ReplaceExt(const std::string &name, const std::string &ext);

// The file name a request path stands for: "document.htm" for "" and "/", else the last segment
// (one trailing "/" ignored) without the query, at most 255 characters.
std::string DocNameFromPath(const std::string &path);

// True when text holds a byte below 32 or DEL: such a text must not reach a request line or header.
bool HasControlChar(const std::string &text);

// Where a request goes: the host and port connected to (the origin server or the proxy), the origin
// server of the document (its scheme, host and port) and the request target.
struct THttpTarget
{
    std::string HostName;
    std::string ConnectPort;
    // The URL's scheme, lower-cased ("http" when the URL names none); "https" is spoken over TLS.
    std::string Scheme = "http";
    std::string TargetHost;
    // Port of the origin server, the scheme's own when its URL names none.
    std::string TargetPort = "80";
    std::string Path;
};

// "443" for https, "80" for every other scheme.
std::string DefaultPort(const std::string &scheme);

// True when the target is reached over TLS.
bool IsTls(const THttpTarget &target);

// True when the target is reached through a proxy's CONNECT tunnel: https through a proxy, so that
// TLS runs end to end with the origin server and the proxy sees only the host and port.
bool IsTunnelled(const THttpTarget &target, bool viaProxy);

// A port number from 1 to 65535 in decimal: what may stand in a CONNECT line or a URL handed on.
bool IsPortNumber(const std::string &port);

// "scheme://host", with ":port" when the port is not the scheme's own.
std::string OriginText(const THttpTarget &target);

// Works the Location value of a response into target. Returns an empty text when the relocation
// can be followed, or the reason why it must not be (target is then unchanged). http and https
// locations are followed, from either (https to http as other tools do); a reference without a
// scheme keeps the current one. A port that is not a port number is not followed.
std::string Relocate(THttpTarget &target, bool viaProxy, const std::string &location);

// True when the relocated target is another origin than before (scheme, host without case, or
// port): credentials meant for one server must not be sent to another, nor in the clear when they
// were given for TLS.
bool OtherOrigin(const THttpTarget &before, const THttpTarget &after);
