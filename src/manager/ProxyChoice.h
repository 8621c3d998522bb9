#pragma once

#include <cstdint>
#include <map>
#include <string>

// Which proxy, if any, a download goes through: the one the settings name, or else the one the
// environment names for the URL's scheme, as curl and wget read these variables.

// Environment variables by name, as a front end hands them to the manager (only the names in
// ProxyVariableNames are looked at).
using TEnvironment = std::map<std::string, std::string>;

// The variables that choose a proxy. The lower-case name is read first, as curl and wget do.
inline constexpr const char *ProxyVariableNames[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                                     "HTTPS_PROXY", "no_proxy",   "NO_PROXY"};

// A proxy address: "http://user:password@host:port/", "host:port" or "host" (port 80); the host
// may be an IPv6 address in brackets ("[::1]:3128"), which Host keeps. The user name and password
// may be percent-encoded.
struct TProxyAddress
{
    std::string Host;
    uint16_t Port = 80;
    std::string UserName;
    std::string Password;
    std::string Error; // why the text is no proxy address; empty when it is one
};
TProxyAddress ParseProxyAddress(const std::string &text);

// Whether a no_proxy list excludes host: comma-separated entries, each "*" (every host), a host
// name that matches itself and every name below it (a leading "." changes nothing), an IPv4 or
// IPv6 address (in brackets or not), or a network as address/bits. A port after an entry is
// ignored; names compare without regard to case.
bool NoProxyExcludes(const std::string &list, const std::string &host);

struct TProxyChoice
{
    // Empty: connect directly.
    std::string Host;
    std::string Port;
    std::string UserName;
    std::string Password;
    // Where the proxy came from ("the settings", "http_proxy"), or the variable that excluded the
    // host ("no_proxy"), for the log.
    std::string Source;
    // The environment names a proxy that is no proxy address: the entry cannot be fetched.
    std::string Error;
};

// The proxy for url: the settings' server (and port, empty meaning 80) when they name one, for
// every http URL as before; otherwise the variable of the URL's scheme (http_proxy for http://,
// https_proxy for https://) unless no_proxy excludes the URL's host. Other schemes go direct.
TProxyChoice ChooseProxy(const std::string &url, const std::string &settingsServer,
                         const std::string &settingsPort, const TEnvironment &environment);

// The proxy as the log may show it: "user:********@host:port", or "host:port".
std::string ProxyForDisplay(const TProxyChoice &proxy);
