#pragma once

#include <string>

// What the manager takes out of an entry's URL before it starts a request.

// Length of the URL's scheme with its "://" when it is one of those fetched ("http://", "https://",
// "ftp://", exactly so), else 0.
size_t FetchedSchemeLength(const std::string &url);

// The URL is fetched with the HTTP client (http:// or https://).
bool IsHttpURL(const std::string &url);

// Why an entry's URL cannot start a request, or empty when it can: the scheme must be "http://",
// "https://" or "ftp://", and a non-empty host must be followed by a "/".
std::string CheckEntryURL(const std::string &url);

// The local file name of a URL: the text after its last "/", cut to 255 bytes, made safe to use
// inside the destination directory (see SafeLocalName).
std::string LocalNameOfURL(const std::string &url);

// A name that stays a plain file inside the destination directory: control bytes (below 32 and
// 127) become "_"; "", "." and ".." become "download". The name never holds a "/" (it is taken
// after the last one).
std::string SafeLocalName(const std::string &name);

// The text after the last "/" of a path (all of it when there is none).
std::string FileNamePart(const std::string &path);

// Scheme, host and port of an http or https URL as the credentials are bound to them:
// "scheme://host:port", the port being the scheme's own (80, 443) when the URL names none.
std::string HttpAuthorizationHost(const std::string &url);

// The host part of an ftp URL, split: [user[:password]@]host[:port]; an IPv6 host keeps its
// brackets ("[::1]").
struct TFtpHostPart
{
    std::string UserName;
    std::string PassWord;
    bool HasCredentials = false;
    std::string Host;
    std::string Port; // empty when the URL names none
};
TFtpHostPart SplitFtpHostPart(const std::string &hostPart);

// The URL with a password written into it ("scheme://user:password@host...") replaced by "****".
std::string MaskURLPassword(const std::string &url);
