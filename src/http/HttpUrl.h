#pragma once

#include <string>

// Splits a URL into its parts as the clients need them:
// [proto://][user[:password]@]host[:port][/path]. A URL starting with "/" is a path on an HTTP
// server ("//x/y" is the path "/x/y"), "http:/path" likewise; "mailto:user@host" keeps its
// protocol. An IPv6 address stays in its brackets ("http://[::1]:8080/" gives the host "[::1]"
// and the port "8080"), so that the host part reads back as written in a URL or a Host line. The
// path keeps any query and fragment; nothing is percent-decoded. Every part not in the URL is
// empty.
void ParseURL(const std::string &url, std::string &proto, std::string &user, std::string &pass,
              std::string &host, std::string &port, std::string &path);

// Position (from 1) of the count-th occurrence of sub in s. count > 0 counts from the left and
// overlapping occurrences count; with fewer, the result is s's length plus the number missing.
// count < 0 counts non-overlapping occurrences from the right (-1 is the last); 0 when fewer.
// count 0, or an empty sub, finds nothing.
int Posn(const std::string &sub, const std::string &s, int count);
