/*
 * Checks ParseURL's split of a URL text into protocol, user, password, host, port and path, and
 * Posn's search for the count-th occurrence of a substring, each against a table of inputs and
 * expected results. Parse fills every part with "x" before the call, so a part that ParseURL
 * leaves untouched shows up as a mismatch rather than as a lucky empty string. The defaulted
 * equality and the stream operator let EXPECT_EQ compare whole Parts values and print both sides
 * when they differ.
 */
#include "http/HttpUrl.h"

#include <climits>

#include <gtest/gtest.h>

namespace {
struct Parts
{
    std::string proto, user, pass, host, port, path;
    // The defaulted comparison checks all six strings member by member, which is what EXPECT_EQ
    // needs.
    bool operator==(const Parts &) const = default;
};

// gtest prints mismatching values through this operator; the bars keep empty parts visible, so an
// empty password shows as two adjacent bars.
std::ostream &operator<<(std::ostream &out, const Parts &p)
{
    return out << "{" << p.proto << "|" << p.user << "|" << p.pass << "|" << p.host << "|" << p.port << "|"
               << p.path << "}";
}

Parts Parse(const std::string &url)
{
    Parts p{"x", "x", "x", "x", "x", "x"}; // every part must be overwritten
    ParseURL(url, p.proto, p.user, p.pass, p.host, p.port, p.path);
    return p;
}
} // namespace

TEST(HttpUrl, ParseURL)
{
    // The user info ends at the last "@" and the password starts at its first ":". For example,
    // "a:b@c:d@e:f" gives user "a", password "b@c:d", host "e" and port "f". A text with no scheme
    // gets "http" only when it starts with "/".
    const std::pair<std::string, Parts> cases[] = {
        {"http://U@H:8080/dir/file.zip?x=1", {"http", "U", "", "H", "8080", "/dir/file.zip?x=1"}},
        {"http://U:P@ss@H:8080/dir/file.zip?x=1", {"http", "U", "P@ss", "H", "8080", "/dir/file.zip?x=1"}},
        {"ftp://me@home.org@ftp.x.org/pub/", {"ftp", "me@home.org", "", "ftp.x.org", "", "/pub/"}},
        {"http://user:pw@host/p", {"http", "user", "pw", "host", "", "/p"}},
        {"http://host", {"http", "", "", "host", "", ""}},
        {"HTTP://Host:80/A#frag", {"HTTP", "", "", "Host", "80", "/A#frag"}},
        {"/images/a.gif", {"http", "", "", "", "", "/images/a.gif"}},
        {"server/x", {"", "", "", "server", "", "/x"}},
        {"//server/x", {"http", "", "", "", "", "/server/x"}},
        {"U@H", {"", "U", "", "H", "", ""}},
        {"host:", {"", "", "", "host", "", ""}},
        {"mailto:U@H", {"mailto", "U", "", "H", "", ""}},
        {"MailTo:U@H", {"mailto", "U", "", "H", "", ""}},
        {"http:/path/x", {"http", "", "", "", "", "/path/x"}},
        {"Http:host/x", {"http", "", "", "", "", "host/x"}},
        {"http:", {"http", "", "", "", "", ""}},
        {"", {"", "", "", "", "", ""}},
        // Hostile texts: parts come back, nothing is read past the text.
        {"/", {"http", "", "", "", "", ""}},
        {"://", {"", "", "", "", "", ""}},
        {":", {"", "", "", "", "", ""}},
        {"@", {"", "", "", "", "", ""}},
        {":@", {"", "", "", "", "", ""}},
        {"@:", {"", "", "", "", "", ""}},
        {"a:b@c:d@e:f", {"", "a", "b@c:d", "e", "f", ""}},
        {"mailto:", {"mailto", "", "", "", "", ""}},
        // IPv6 addresses keep their brackets; their colons are no port's.
        {"http://[::1]:8080/x", {"http", "", "", "[::1]", "8080", "/x"}},
        {"https://[::1]/x", {"https", "", "", "[::1]", "", "/x"}},
        {"ftp://u:p@[fe80::1%25lo]:2121/d/", {"ftp", "u", "p", "[fe80::1%25lo]", "2121", "/d/"}},
        {"http://[::1]", {"http", "", "", "[::1]", "", ""}},
        {"http://[::1]:/", {"http", "", "", "[::1]", "", "/"}},
        {"http://[::1", {"http", "", "", "[:", "1", ""}},
        {std::string("h\0\r\n://x\x01:\xff/\t", 13),
         {std::string("h\0\r\n", 4), "", "", "x\x01", "\xff", "/\t"}},
    };
    // The URL is streamed after a failed check so the message names the input that failed.
    for (const auto &[url, parts] : cases)
        EXPECT_EQ(Parse(url), parts) << url;

    // 1 << 20 is 1,048,576, so each part is about a mebibyte long, and the expected result keeps
    // every part whole at that length.
    const std::string huge(1 << 20, 'a');
    EXPECT_EQ(Parse("http://" + huge + ":" + huge + "@" + huge + "/" + huge),
              (Parts{"http", huge, huge, huge, "", "/" + huge}));
}

TEST(HttpUrl, Posn)
{
    struct Case
    {
        const char *sub, *s;
        int count, result;
    };
    // Where count goes past the last match, the result is the length plus the excess. "/" in
    // "/a/b/c" matches at 1, 3 and 5, so count 5 gives 6 + 2 = 8. Count 0, or a negative count
    // beyond the first match, gives 0.
    const Case cases[] = {
        {"/", "/a/b/c", -1, 5},
        {"/", "/a/b/c", -3, 1},
        {"/", "/a/b/c", -4, 0},
        {"/", "/a/b/c", 1, 1},
        {"/", "/a/b/c", 2, 3},
        {"/", "/a/b/c", 5, 8},
        {"/", "/a/b/c", 0, 0},
        // Overlapping matches count from the left, not from the right.
        {"aa", "aaaa", 3, 3},
        {"aa", "aaaa", 4, 5},
        {"aa", "aaaa", -1, 3},
        {"aa", "aaaa", -2, 1},
        {"aa", "aaa", -2, 0},
        {"x", "", 1, 1},
        {"x", "", -1, 0},
        {"", "abc", 1, 4},
        {"", "abc", -1, 0},
        {"long", "lo", -1, 0},
        {"b", "abc", INT_MAX, INT_MAX},
        {"b", "abc", INT_MIN, 0},
    };
    // The message names the substring, the text and the count of a failing case.
    for (const auto &c : cases)
        EXPECT_EQ(Posn(c.sub, c.s, c.count), c.result) << c.sub << " in " << c.s << " #" << c.count;
}
