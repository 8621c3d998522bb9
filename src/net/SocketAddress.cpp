/*
 * Converts between address texts and socket addresses without any name lookup. NumericAddress
 * tries IPv4 first, then IPv6 with an optional scope, and turns an IPv4-mapped IPv6 address into
 * plain IPv4; IsIPv6Address and BracketedHost build on it. AddressText goes the other way: it
 * shows mapped addresses as IPv4 and appends a scope as an interface name where the kernel knows
 * one.
 */
#include "net/SocketAddress.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

#include "util/Numbers.h"

namespace {

// The interface a "%scope" names: a number or an interface's name (asked of the kernel, not of a
// name server). 0 when it names none.
uint32_t ScopeId(const std::string &scope)
{
    if (const auto number = ParseDecimal(scope, UINT32_MAX))
        return static_cast<uint32_t>(*number);
    // An interface name the kernel does not know gives 0.
    return if_nametoindex(scope.c_str());
}

} // namespace

std::string UnbracketedHost(const std::string &host)
{
    // Only a full outer pair is removed: "[::1]" gives "::1", while "[]" and "[::1" stay as they
    // are.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

std::string BracketedHost(const std::string &host)
{
    if (!host.empty() && host.front() != '[' && IsIPv6Address(host))
        return "[" + host + "]";
    return host;
}

std::optional<TSocketAddress> NumericAddress(const std::string &text, uint16_t port)
{
    std::string host = UnbracketedHost(text);
    TSocketAddress result;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        auto *sa = reinterpret_cast<sockaddr_in *>(&result.Storage);
        sa->sin_family = AF_INET;
        sa->sin_addr = v4;
        sa->sin_port = htons(port);
        result.Length = sizeof(sockaddr_in);
        return result;
    }
    uint32_t scope = 0;
    // The scope is split off before inet_pton, which does not take "%"; for example,
    // "fe80::1%eth0" gives eth0's index and "fe80::1".
    if (const size_t percent = host.find('%'); percent != std::string::npos) {
        scope = ScopeId(host.substr(percent + 1));
        if (scope == 0)
            return std::nullopt;
        host.resize(percent);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1)
        return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        auto *sa = reinterpret_cast<sockaddr_in *>(&result.Storage);
        sa->sin_family = AF_INET;
        std::memcpy(&sa->sin_addr, v6.s6_addr + 12, 4);
        sa->sin_port = htons(port);
        result.Length = sizeof(sockaddr_in);
        return result;
    }
    auto *sa = reinterpret_cast<sockaddr_in6 *>(&result.Storage);
    sa->sin6_family = AF_INET6;
    sa->sin6_addr = v6;
    sa->sin6_port = htons(port);
    sa->sin6_scope_id = scope;
    result.Length = sizeof(sockaddr_in6);
    return result;
}

bool IsIPv6Address(const std::string &text)
{
    const auto address = NumericAddress(text, 0);
    return address && address->Family() == AF_INET6;
}

std::string AddressText(const sockaddr *address)
{
    // The buffer has room for the longest IPv6 text, a "%" and an interface name; it is zeroed so
    // that a failed inet_ntop gives empty text.
    char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 1] = {};
    if (address->sa_family == AF_INET) {
        const auto *sa = reinterpret_cast<const sockaddr_in *>(address);
        inet_ntop(AF_INET, &sa->sin_addr, text, sizeof text);
        return text;
    }
    if (address->sa_family != AF_INET6)
        return {};
    const auto *sa = reinterpret_cast<const sockaddr_in6 *>(address);
    if (IN6_IS_ADDR_V4MAPPED(&sa->sin6_addr)) {
        inet_ntop(AF_INET, sa->sin6_addr.s6_addr + 12, text, sizeof text);
        return text;
    }
    inet_ntop(AF_INET6, &sa->sin6_addr, text, sizeof text);
    std::string result = text;
    if (sa->sin6_scope_id != 0) {
        char name[IF_NAMESIZE] = {};
        result += "%";
        // If the index names no interface now, the number is shown instead.
        result += if_indextoname(sa->sin6_scope_id, name) != nullptr ? std::string(name)
                                                                     : std::to_string(sa->sin6_scope_id);
    }
    return result;
}

int AddressPort(const sockaddr *address)
{
    if (address->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(address)->sin_port);
    if (address->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(address)->sin6_port);
    return 0;
}

std::string PeerAddressOf(int handle)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // A negative handle is never passed to getpeername.
    if (handle < 0 || getpeername(handle, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return {};
    return AddressText(reinterpret_cast<const sockaddr *>(&peer));
}

int PeerPortOf(int handle)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (handle < 0 || getpeername(handle, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return 0;
    return AddressPort(reinterpret_cast<const sockaddr *>(&peer));
}
