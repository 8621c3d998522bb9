#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

// Addresses as the socket component reads and shows them: IPv4 in dotted form ("127.0.0.1"),
// IPv6 as RFC 5952 text ("::1", with "%scope" for a link-local address). Nothing here ever asks a
// name server: a text that is no address is refused, never looked up.

// One address with its port, ready for connect or bind.
struct TSocketAddress
{
    sockaddr_storage Storage{};
    socklen_t Length = 0;

    int Family() const { return Storage.ss_family; }
    const sockaddr *Get() const { return reinterpret_cast<const sockaddr *>(&Storage); }
};

// A host text without the brackets a URL puts around an IPv6 address ("[::1]" gives "::1");
// any other text unchanged.
std::string UnbracketedHost(const std::string &host);
// A host text as a URL or a "host:port" text must hold it: an IPv6 address in brackets ("::1"
// gives "[::1]"); any other text, and one already in brackets, unchanged.
std::string BracketedHost(const std::string &host);

// The address a numeric text names, with the port: dotted IPv4 or IPv6 text, either in brackets,
// an IPv6 text optionally followed by "%" and an interface name or number. An IPv4-mapped IPv6
// address ("::ffff:127.0.0.1") is taken as the IPv4 address it carries, so that the connection is
// IPv4 throughout. Empty for anything else, host names included.
std::optional<TSocketAddress> NumericAddress(const std::string &text, uint16_t port);

// Whether text is a numeric IPv6 address (brackets allowed).
bool IsIPv6Address(const std::string &text);

// The text of an address without its port, empty for a family other than IPv4 and IPv6.
std::string AddressText(const sockaddr *address);
int AddressPort(const sockaddr *address);

// The address and port of the far end of a connected descriptor; empty and 0 when unknown.
std::string PeerAddressOf(int handle);
int PeerPortOf(int handle);
