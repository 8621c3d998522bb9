#include "manager/ProxyChoice.h"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "http/HttpHeader.h"
#include "http/HttpUrl.h"
#include "net/SocketAddress.h"
#include "util/Numbers.h"
#include "util/Stringroutines.h"

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> PercentDecode(const std::string &text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

bool IsHostNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

TProxyAddress Refuse(const std::string &why)
{
    TProxyAddress address;
    address.Error = why;
    return address;
}

// An IPv4 or IPv6 address as its bytes (4 or 16).
using TIpBytes = std::vector<uint8_t>;

std::optional<TIpBytes> IpAddress(const std::string &text)
{
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&v4);
        return TIpBytes(bytes, bytes + sizeof v4);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1)
        return TIpBytes(v6.s6_addr, v6.s6_addr + sizeof v6.s6_addr);
    return std::nullopt;
}

// Whether the first bits of two addresses of one family agree.
bool SameNetwork(const TIpBytes &a, const TIpBytes &b, uint64_t bits)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size() && bits > 0; ++i, bits -= std::min<uint64_t>(bits, 8)) {
        const uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
        if ((a[i] & mask) != (b[i] & mask))
            return false;
    }
    return true;
}

// One no_proxy entry against a host already in lower case without a final dot.
bool EntryExcludes(std::string entry, const std::string &host, const std::optional<TIpBytes> &hostAddress)
{
    if (!entry.empty() && entry.front() == '[') {
        // "[::1]" or "[::1]:8080"
        const size_t close = entry.find(']');
        entry = entry.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
        entry = entry.substr(0, entry.find(':'));
    }
    entry = LowerCase(entry);
    if (!entry.empty() && entry.front() == '.')
        entry.erase(0, 1);
    if (!entry.empty() && entry.back() == '.')
        entry.pop_back();
    if (entry.empty())
        return false;
    if (hostAddress) {
        // An address matches an address or a network of its own family, never a name.
        const size_t slash = entry.find('/');
        const std::optional<TIpBytes> network = IpAddress(entry.substr(0, slash));
        const uint64_t width = hostAddress->size() * 8;
        const std::optional<uint64_t> bits = slash == std::string::npos
                                                 ? std::optional<uint64_t>(width)
                                                 : ParseDecimal(entry.substr(slash + 1), width);
        return network && bits && SameNetwork(*hostAddress, *network, *bits);
    }
    // A name matches itself and the names below it, never one that merely ends the same way.
    if (host == entry)
        return true;
    return host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
           host[host.size() - entry.size() - 1] == '.';
}

// The first of the two variables that holds a value, and its name.
std::pair<std::string, std::string> Variable(const TEnvironment &environment, const char *lower,
                                             const char *upper)
{
    for (const char *name : {lower, upper}) {
        const auto found = environment.find(name);
        if (found != environment.end() && !TrimBlanks(found->second).empty())
            return {name, found->second};
    }
    return {};
}

} // namespace

TProxyAddress ParseProxyAddress(const std::string &text)
{
    std::string rest = TrimBlanks(text);
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos) {
        const std::string name = LowerCase(rest.substr(0, scheme));
        if (name != "http")
            return Refuse("the scheme \"" + EscapeControls(name) +
                          "://\" is not supported; proxies are reached "
                          "with http://");
        rest.erase(0, scheme + 3);
    }
    // The login ends at the last "@", so that a "/" in a password does not end the address there.
    const size_t at = rest.rfind('@');
    std::string login;
    if (at != std::string::npos) {
        login = rest.substr(0, at);
        rest.erase(0, at + 1);
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));

    TProxyAddress address;
    if (at != std::string::npos) {
        const size_t colon = login.find(':');
        const std::optional<std::string> user = PercentDecode(login.substr(0, colon));
        const std::optional<std::string> password =
            colon == std::string::npos ? std::string() : PercentDecode(login.substr(colon + 1));
        if (!user || !password)
            return Refuse("the user name or password holds a \"%\" that is not followed by two hex digits");
        if (HasControlChar(*user) || HasControlChar(*password))
            return Refuse("the user name or password holds a control character");
        address.UserName = *user;
        address.Password = *password;
    }
    if (!rest.empty() && rest.front() == '[') {
        // An IPv6 address stays in its brackets, as in a URL: "[::1]:3128".
        const size_t close = rest.find(']');
        if (close == std::string::npos || !IsIPv6Address(rest.substr(0, close + 1)))
            return Refuse("\"" + EscapeControls(rest) + "\" is not an IPv6 address in brackets");
        if (close + 1 < rest.size() && rest[close + 1] != ':')
            return Refuse("\"" + EscapeControls(rest) + "\" has text after the address's \"]\"");
    }
    const size_t close = rest.rfind(']');
    size_t colon = rest.rfind(':');
    if (close != std::string::npos && colon < close)
        colon = std::string::npos;
    address.Host = rest.substr(0, colon);
    if (colon != std::string::npos && colon + 1 < rest.size()) {
        const std::string portText = rest.substr(colon + 1);
        const std::optional<uint64_t> port = ParseDecimal(portText, 65535);
        if (!port || *port == 0)
            return Refuse("the port \"" + EscapeControls(portText) + "\" is not a number from 1 to 65535");
        address.Port = static_cast<uint16_t>(*port);
    }
    if (address.Host.empty())
        return Refuse("it names no host");
    if (address.Host.front() == '[')
        return address;
    for (const char c : address.Host) {
        if (!IsHostNameChar(c))
            return Refuse("\"" + EscapeControls(address.Host) + "\" is not a host name");
    }
    return address;
}

bool NoProxyExcludes(const std::string &list, const std::string &hostName)
{
    std::string host = LowerCase(hostName);
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    if (host.size() > 1 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::optional<TIpBytes> hostAddress = IpAddress(host);
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string entry = TrimBlanks(list.substr(start, comma - start));
        if (entry == "*" || EntryExcludes(entry, host, hostAddress))
            return true;
        start = comma + 1;
    }
    return false;
}

TProxyChoice ChooseProxy(const std::string &url, const std::string &settingsServer,
                         const std::string &settingsPort, const TEnvironment &environment)
{
    TProxyChoice choice;
    if (!settingsServer.empty()) {
        choice.Host = BracketedHost(settingsServer);
        choice.Port = settingsPort.empty() ? "80" : settingsPort;
        choice.Source = "the settings";
        return choice;
    }
    const size_t schemeEnd = url.find("://");
    const std::string scheme = LowerCase(url.substr(0, schemeEnd == std::string::npos ? 0 : schemeEnd));
    std::pair<std::string, std::string> proxy;
    if (scheme == "http")
        proxy = Variable(environment, "http_proxy", "HTTP_PROXY");
    else if (scheme == "https")
        proxy = Variable(environment, "https_proxy", "HTTPS_PROXY");
    if (proxy.first.empty())
        return choice;

    std::string proto, user, pass, host, port, path;
    ParseURL(url, proto, user, pass, host, port, path);
    const auto [noProxyName, noProxy] = Variable(environment, "no_proxy", "NO_PROXY");
    if (!noProxyName.empty() && NoProxyExcludes(noProxy, host)) {
        choice.Source = noProxyName;
        return choice;
    }
    const TProxyAddress address = ParseProxyAddress(proxy.second);
    if (!address.Error.empty()) {
        choice.Error = "the proxy in " + proxy.first + " is not usable: " + address.Error;
        return choice;
    }
    choice.Host = address.Host;
    choice.Port = std::to_string(address.Port);
    choice.UserName = address.UserName;
    choice.Password = address.Password;
    choice.Source = proxy.first;
    return choice;
}

std::string ProxyForDisplay(const TProxyChoice &proxy)
{
    const std::string login = proxy.UserName.empty() ? std::string() : proxy.UserName + ":********@";
    return EscapeControls(login + proxy.Host + ":" + proxy.Port);
}
