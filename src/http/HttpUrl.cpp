/*
 * Splits URLs into the parts a client needs, and finds a substring's position by its count.
 * ParseURL first takes off the protocol in the forms it knows, then the path at the first slash.
 * It then reads the authority from its right end, so the last "@" and ":" decide the user, host
 * and port. Posn counts occurrences from the left with overlap, or from the right without overlap,
 * and gives positions from 1.
 */
#include "http/HttpUrl.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

namespace {
// The prefix must be given in lower case, because only the text's characters are folded; an
// upper-case letter in the prefix never matches.
bool StartsWithNoCase(const std::string &text, const std::string &prefix)
{
    if (text.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
        return std::tolower(static_cast<unsigned char>(c)) == lower;
    });
}
} // namespace

void ParseURL(const std::string &url, std::string &proto, std::string &user, std::string &pass,
              std::string &host, std::string &port, std::string &path)
{
    // Every output is cleared first, so the caller's old values never survive into parts the URL
    // lacks.
    proto.clear();
    user.clear();
    pass.clear();
    host.clear();
    port.clear();
    path.clear();
    if (url.empty())
        return;

    std::string rest;
    if (const size_t scheme = url.find("://"); scheme != std::string::npos) {
        proto = url.substr(0, scheme);
        rest = url.substr(scheme + 3);
    } else if (url[0] == '/') {
        proto = "http";
        // "/x" is all path. "//x/y" drops one slash and goes on with "/x/y", whose leading slash
        // then makes all of it the path and leaves the host empty.
        if (url.size() > 1 && url[1] != '/') {
            path = url;
            return;
        }
        rest = url.substr(1);
    } else if (StartsWithNoCase(url, "http:")) {
        proto = "http";
        // For "http:/path" index 6 is the path's second character, so the path starts at index 5.
        if (url.size() > 6 && url[6] != '/') {
            path = url.substr(5);
            return;
        }
        rest = url.size() > 6 ? url.substr(6) : std::string();
    } else if (StartsWithNoCase(url, "mailto:")) {
        proto = "mailto";
        rest = url.substr(url.find(':') + 1);
    } else {
        rest = url;
    }

    if (const size_t slash = rest.find('/'); slash != std::string::npos) {
        path = rest.substr(slash);
        rest.resize(slash);
    }

    // The last ":" and "@" before the path: a user name may itself hold "@" or ":". The colons
    // of an IPv6 address in brackets ("[::1]:8080") are the host's own, not the port's.
    const size_t at = rest.rfind('@');
    size_t colon = rest.rfind(':');
    // In "[::1]:8080" the last colon comes after "]" and stays the port's. In "[::1]" it lies
    // inside the brackets and is dropped, unless an "@" after the bracket puts the brackets in the
    // user part.
    if (const size_t close = rest.rfind(']'); close != std::string::npos && colon != std::string::npos &&
                                              colon < close && (at == std::string::npos || at < close))
        colon = std::string::npos;
    if (colon == std::string::npos && at == std::string::npos) {
        host = rest;
        return;
    }
    // "u:p@h:21" gives the port "21" and the host "h", and leaves "u:p" for the user part. A colon
    // only before the "@" belongs to the credentials, and the host then runs to the end.
    if (colon != std::string::npos && (at == std::string::npos || at < colon)) {
        port = rest.substr(colon + 1);
        const size_t hostStart = at == std::string::npos ? 0 : at + 1;
        host = rest.substr(hostStart, colon - hostStart);
        if (at == std::string::npos)
            return;
    } else {
        host = rest.substr(at + 1);
    }
    rest.resize(at);

    // The first colon splits the user from the password, so the password may hold colons.
    if (const size_t sep = rest.find(':'); sep != std::string::npos) {
        user = rest.substr(0, sep);
        pass = rest.substr(sep + 1);
    } else {
        user = rest;
    }
}

int Posn(const std::string &sub, const std::string &s, int count)
{
    if (count == 0)
        return 0;
    if (count > 0) {
        int64_t found = 0;
        if (!sub.empty()) {
            // Searching again from one past each hit lets hits overlap: "aa" in "aaa" is found at
            // 0 and at 1, so count 2 gives 2.
            for (size_t from = 0; (from = s.find(sub, from)) != std::string::npos; ++from) {
                if (++found == count)
                    return static_cast<int>(from + 1);
            }
        }
        // The 64-bit sum cannot overflow before the cap. An empty sub counts no hits, so it gives
        // s's length plus count.
        const int64_t result = static_cast<int64_t>(s.size()) + (count - found);
        return static_cast<int>(std::min<int64_t>(result, INT_MAX));
    }
    if (sub.empty() || sub.size() > s.size())
        return 0;
    // From the right, each next occurrence must end before the previous one begins.
    const int64_t wanted = -static_cast<int64_t>(count);
    // Negating in 64 bits keeps INT_MIN from overflowing. Each rfind finds a hit ending at or
    // before end. For "aa" in "aaaa" with count -2, the hits are at 2 and then at 0, which gives
    // 1.
    size_t end = s.size();
    for (int64_t found = 1;; ++found) {
        // This keeps end - sub.size() from wrapping below zero.
        if (end < sub.size())
            return 0;
        const size_t at = s.rfind(sub, end - sub.size());
        if (at == std::string::npos)
            return 0;
        if (found == wanted)
            return static_cast<int>(at + 1);
        end = at;
    }
}
