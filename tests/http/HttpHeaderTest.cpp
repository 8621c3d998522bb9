/*
 * Tests the header helpers used on an answer: cutting lines from a receive buffer, parsing the
 * status line, header fields, Content-Length and Content-Range, listing authentication schemes,
 * naming a document, spotting control characters, and moving a request target when a Location
 * arrives. Each test runs a table of inputs and prints the input on a mismatch.
 */
#include "http/HttpHeader.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

using namespace std::string_literals;

// Feeds the response in two reads cut at every offset, cutting lines after each read as the client
// does; the lines must come out the same whatever the cut.
TEST(HttpHeader, CutLineGivesTheSameLinesAtEverySplit)
{
    // Mixes CRLF and bare LF ends and carries a NUL in the body, so the s suffix is needed to keep
    // the whole literal.
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\nX-Empty:\r\n\r\nbody\0bytes"s;
    const std::vector<std::string> expected = {"HTTP/1.1 200 OK", "Content-Type: text/html", "X-Empty:", ""};
    // The split runs up to size() inclusive, so everything in the first read with an empty second
    // read is covered too.
    for (size_t split = 0; split <= response.size(); ++split) {
        char buffer[128];
        int held = 0;
        std::vector<std::string> lines;
        std::string line;
        for (const std::string &read : {response.substr(0, split), response.substr(split)}) {
            std::memcpy(buffer + held, read.data(), read.size());
            held += static_cast<int>(read.size());
            // CutLine takes one line off the front of buffer and lowers held; stopping after the
            // empty line keeps the body from being treated as a header line.
            while (lines.size() < expected.size() && CutLine(buffer, held, line))
                lines.push_back(line);
        }
        EXPECT_EQ(lines, expected) << "split at " << split;
        // Whatever follows the empty line is left at the start of buffer, NUL included.
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(held)), "body\0bytes"s) << "split at " << split;
    }
}

TEST(HttpHeader, CutLineWithoutLineFeedKeepsTheBytes)
{
    char buffer[] = "partial line\r";
    // The array's terminating NUL is not data, hence 13; a CR without an LF after it is no line
    // end, so nothing is cut and held and line stay as they were.
    int held = 13;
    std::string line = "untouched";
    EXPECT_FALSE(CutLine(buffer, held, line));
    EXPECT_EQ(held, 13);
    EXPECT_EQ(line, "untouched");
}

TEST(HttpHeader, StatusLines)
{
    struct Case
    {
        std::string line;
        bool isStatus, valid;
        int code;
        std::string reason;
    };
    // IsStatusLine holds even for a broken code or a bare "HTTP/1.1", while Valid also needs the
    // code, which "20" and "2x0" fail; lowercase "http/" and "HTTP/2" are not status lines, and an
    // invalid line gives code 0.
    const Case cases[] = {
        {"HTTP/1.0 200 OK", true, true, 200, "OK"}, {"HTTP/1.1 404 Not Found", true, true, 404, "Not Found"},
        {"HTTP/1.0 200", true, true, 200, ""},      {"HTTP/1.0 200 ", true, true, 200, ""},
        {"HTTP/1.1 2x0 OK", true, false, 0, ""},    {"HTTP/1.1 20", true, false, 0, ""},
        {"HTTP/1.1", true, false, 0, ""},           {"http/1.1 200 OK", false, false, 0, ""},
        {"HTTP/2 200 OK", false, false, 0, ""},     {"Location: HTTP/1.0 200", false, false, 0, ""},
    };
    for (const Case &c : cases) {
        const THttpStatusLine status = ParseStatusLine(c.line);
        EXPECT_EQ(status.IsStatusLine, c.isStatus) << c.line;
        EXPECT_EQ(status.Valid, c.valid) << c.line;
        EXPECT_EQ(status.Code, c.code) << c.line;
        EXPECT_EQ(status.Reason, c.reason) << c.line;
    }
}

TEST(HttpHeader, FieldsSplitAtTheFirstColonWithOneCharacterSkipped)
{
    // The name is lowercased; exactly one character after the colon is dropped whatever it is, so
    // "X:y" gives an empty value and "X:  two blanks " keeps one leading blank and the trailing
    // one.
    const std::tuple<std::string, bool, std::string, std::string> cases[] = {
        {"Content-Type: text/html", true, "content-type", "text/html"},
        {"LOCATION: http://h:81/x", true, "location", "http://h:81/x"},
        {"X:  two blanks ", true, "x", " two blanks "},
        {"X:", true, "x", ""},
        {"X:y", true, "x", ""},
        {"no colon here", false, "", ""},
    };
    for (const auto &[line, found, name, value] : cases) {
        std::string gotName, gotValue;
        EXPECT_EQ(SplitHeaderField(line, gotName, gotValue), found) << line;
        if (found) {
            EXPECT_EQ(gotName, name) << line;
            EXPECT_EQ(gotValue, value) << line;
        }
    }
}

TEST(HttpHeader, ContentLengthIsANonNegativeNumberThatFitsOrAbsent)
{
    const std::optional<int64_t> absent;
    // Surrounding blanks are allowed; any sign, hex prefix or trailing letter gives none, and
    // 9223372036854775807, the int64_t maximum, is the largest accepted, one more giving none.
    const std::pair<std::string, std::optional<int64_t>> cases[] = {
        {"1234", 1234},
        {"5000000000", 5000000000},
        {" 17 ", 17},
        {"0", 0},
        {"9223372036854775807", 9223372036854775807},
        {"9223372036854775808", absent},
        {"99999999999999999999999", absent},
        {"-5", absent},
        {"+5", absent},
        {"12abc", absent},
        {"", absent},
        {"0x10", absent},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(ParseContentLength(text), value) << text;
}

// Only a satisfiable byte range gives a start: a wrong unit, a reversed range or one past the
// length is no range at all.
TEST(HttpHeader, ContentRangeStart)
{
    const std::optional<int64_t> absent;
    // The unit is matched without regard to case and a "*" total is accepted; a last byte below
    // the first, one at or past the total (0-4096 of 4096), or a start too large for int64_t gives
    // none.
    const std::pair<std::string, std::optional<int64_t>> cases[] = {
        {"bytes 100-199/4096", 100},
        {"Bytes 0-0/1", 0},
        {" bytes 5000000000-5000000009/* ", 5000000000},
        {"bytes 100-99/4096", absent},
        {"bytes 0-4096/4096", absent},
        {"bytes */4096", absent},
        {"bytes -5-10/20", absent},
        {"items 1-2/3", absent},
        {"bytes 1-2", absent},
        {"bytes 99999999999999999999-1/*", absent},
        {"", absent},
    };
    for (const auto &[text, start] : cases)
        EXPECT_EQ(ContentRangeStart(text), start) << text;
}

// The complete length is read from a satisfiable range and from a 416's "bytes */N"; a range that
// is not valid gives none, whatever stands after its "/".
TEST(HttpHeader, ContentRangeTotal)
{
    const std::optional<int64_t> absent;
    const std::pair<std::string, std::optional<int64_t>> cases[] = {
        {"bytes 100-199/4096", 4096},
        {" bytes */4096 ", 4096},
        {"bytes */0", 0},
        {"bytes 100-199/*", absent},
        {"bytes */*", absent},
        {"bytes 0-4096/4096", absent},
        {"bytes 100-99/4096", absent},
        {"bytes */40x", absent},
        {"bytes */99999999999999999999", absent},
        {"items */4096", absent},
        {"", absent},
    };
    for (const auto &[text, total] : cases)
        EXPECT_EQ(ContentRangeTotal(text), total) << text;
}

// Challenges may share a value; commas inside quoted strings and parameters that look like
// schemes do not open one.
TEST(HttpHeader, ChallengeSchemes)
{
    using TStrings = std::vector<std::string>;
    // Schemes come out lowercased in order of appearance; a backslash-escaped quote does not end a
    // quoted string, and parameters such as type=1 are not schemes.
    const std::pair<std::string, TStrings> cases[] = {
        {"Basic realm=\"files\"", {"basic"}},
        {"Digest realm=\"a, Basic b\", nonce=\"n\", qop=auth", {"digest"}},
        {"Digest realm=\"x\\\", Basic\", Basic realm=\"y\"", {"digest", "basic"}},
        {"Negotiate abc==, NTLM", {"negotiate", "ntlm"}},
        {"Newauth realm=\"apps\", type=1, title=\"Login\", BASIC realm=\"simple\"", {"newauth", "basic"}},
        {"realm = \"lonely\"", {}},
        {"", {}},
        {" , ,", {}},
    };
    for (const auto &[value, schemes] : cases)
        EXPECT_EQ(ChallengeSchemes(value), schemes) << value;
    // OffersBasicScheme looks at the schemes, not the text, so "Basic" inside a realm does not
    // count.
    EXPECT_TRUE(OffersBasicScheme({"Digest realm=\"x\"", "Basic realm=\"y\""}));
    EXPECT_FALSE(OffersBasicScheme({"Digest realm=\"Basic\"", "Bearer"}));
    EXPECT_FALSE(OffersBasicScheme({}));
}

TEST(HttpHeader, DocNamesAndExtensions)
{
    // An empty or root path gives "document.htm", a trailing slash gives the directory's name, the
    // query is dropped even when it holds slashes, and a name is cut to 255 characters.
    const std::pair<std::string, std::string> names[] = {
        {"", "document.htm"},
        {"/", "document.htm"},
        {"/dir/", "dir"},
        {"/dir/file.zip", "file.zip"},
        {"/cgi/q.cgi?a=1", "q.cgi"},
        {"/cgi/q.cgi?next=/x/y", "q.cgi"},
        {"/" + std::string(300, 'n'), std::string(255, 'n')},
    };
    for (const auto &[path, name] : names)
        EXPECT_EQ(DocNameFromPath(path), name) << path;
    // Only the last extension is replaced; a name without one gets the new one appended.
    EXPECT_EQ(ReplaceExt("setup.exe", "htm"), "setup.htm");
    EXPECT_EQ(ReplaceExt("a.b.exe", "htm"), "a.b.htm");
    EXPECT_EQ(ReplaceExt("setup", "htm"), "setup.htm");
}

TEST(HttpHeader, ControlCharacters)
{
    // Space and bytes of 0x80 and above, as in UTF-8 text, are not control characters; tab and
    // 0x7f are.
    EXPECT_FALSE(HasControlChar("http://h/a b?c=d~"));
    EXPECT_FALSE(HasControlChar("\xc3\xa9t\xc3\xa9"));
    for (const std::string &bad : {std::string("a\rb"), std::string("a\nb"), std::string("a\tb"),
                                   std::string("a\0b", 3), std::string("a\x7f")})
        EXPECT_TRUE(HasControlChar(bad)) << bad;
}

// Where a Location leads between http and https: the scheme's own port when none is named, the
// path alone for a direct or tunnelled request and the whole URL for a plain proxy, and a change
// of scheme counts as another origin, so that credentials stay behind.
TEST(HttpHeader, RelocationsBetweenSchemes)
{
    // Through a proxy, HostName and ConnectPort name the proxy while TargetHost and TargetPort
    // keep the origin; directly, both pairs name the origin.
    auto target = [](const std::string &scheme, const std::string &host, const std::string &port,
                     bool viaProxy) {
        THttpTarget t;
        t.Scheme = scheme;
        t.TargetHost = host;
        t.TargetPort = port;
        t.HostName = viaProxy ? "proxy" : host;
        t.ConnectPort = viaProxy ? "3128" : port;
        t.Path = "/start";
        return t;
    };
    const struct
    {
        THttpTarget From;
        bool ViaProxy;
        std::string Location;
        // Scheme, connection, origin and request target after the relocation, joined by " ".
        std::string Expected;
        bool OtherOrigin;
    } cases[] = {
        {target("http", "h", "80", false), false, "https://h/x", "https h:443 h:443 /x", true},
        {target("http", "h", "80", false), false, "https://other:8443", "https other:8443 other:8443 /",
         true},
        {target("https", "h", "443", false), false, "http://h/x", "http h:80 h:80 /x", true},
        // The same host and port under another scheme is another origin all the same.
        {target("http", "h", "8443", false), false, "https://h:8443/x", "https h:8443 h:8443 /x", true},
        {target("https", "h", "443", false), false, "/y", "https h:443 h:443 /y", false},
        {target("https", "h", "443", false), false, "//other/z", "https other:443 other:443 /z", true},
        {target("https", "h", "8443", false), false, "page.html",
         "https h:8443 h:8443 https://h:8443/page.html", false},
        {target("https", "h", "443", false), false, "HTTPS://H/x", "https H:443 H:443 /x", false},
        {target("http", "h", "80", false), false, "https:///x", "https h:443 h:443 /x", true},
        {target("http", "h", "80", true), true, "https://h/x", "https proxy:3128 h:443 /x", true},
        {target("https", "h", "443", true), true, "/y", "https proxy:3128 h:443 /y", false},
        {target("https", "h", "443", true), true, "http://h/y", "http proxy:3128 h:80 http://h/y", true},
        {target("https", "h", "443", true), true, "z.html", "https proxy:3128 h:443 https://h/z.html", false},
    };
    // Relocate edits next in place and returns an empty text on success.
    for (const auto &c : cases) {
        THttpTarget next = c.From;
        EXPECT_EQ(Relocate(next, c.ViaProxy, c.Location), "") << c.Location;
        EXPECT_EQ(next.Scheme + " " + next.HostName + ":" + next.ConnectPort + " " + next.TargetHost + ":" +
                      next.TargetPort + " " + next.Path,
                  c.Expected)
            << c.From.Scheme << " to " << c.Location;
        EXPECT_EQ(OtherOrigin(c.From, next), c.OtherOrigin) << c.From.Scheme << " to " << c.Location;
        // Only an https target reached through a proxy is tunnelled.
        EXPECT_EQ(IsTunnelled(next, c.ViaProxy), c.ViaProxy && next.Scheme == "https") << c.Location;
    }
    // A port that is not a number would go on into a CONNECT line or a proxy's request line.
    for (const std::string bad : {"https://h:8443 0/x", "http://h:0/x", "https://h:65536/", "//h:https/"}) {
        // Each bad port (a blank inside, 0, above 65535, or a name) fails and leaves next
        // unchanged.
        THttpTarget next = target("http", "h", "80", true);
        EXPECT_EQ(Relocate(next, true, bad), "relocation to a bad port: " + bad);
        EXPECT_EQ(next.Path, "/start") << "unchanged";
    }
    // The port is shown only when it differs from the scheme's own: 443 is left out for https,
    // while 80 on https and 443 on http are kept.
    EXPECT_EQ(OriginText(target("https", "h", "443", false)), "https://h");
    EXPECT_EQ(OriginText(target("https", "h", "80", false)), "https://h:80");
    EXPECT_EQ(OriginText(target("http", "h", "443", false)), "http://h:443");
}
