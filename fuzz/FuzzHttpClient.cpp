// The HTTP client's own receiving side under arbitrary server bytes: a THttpCli whose connection is
// played by the harness. Its request starts as usual; the harness answers each connection the
// client asks for by firing the socket's connected event, feeds the bytes through the same steps
// the data-available handler takes, runs the deferred steps between receives as the event loop
// would, and closes the connection for the server once every byte went in.
#include "FuzzHttpClient.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include <QCoreApplication>

#include "http/HttpProt.h"
#include "net/WSocket.h"
#include "util/Streams.h"

namespace {

class TFuzzHttpCli : public THttpCli
{
public:
    // Connections asked for so far: the first one and one for each relocation followed.
    int LoginCount = 0;

    void Connected() { CtrlSocket().OnSessionConnected(&CtrlSocket(), 0); }
    void ServerClosed(uint16_t error) { CtrlSocket().OnSessionClosed(&CtrlSocket(), error); }
    // Room for the next receive.
    size_t Room() const { return static_cast<size_t>(std::max(ReceiveRoom(), 0)); }
    // One receive of count bytes, at most Room().
    void Feed(const char *data, size_t count)
    {
        std::memcpy(ReceiveSpace(), data, count);
        DataReceived(static_cast<int>(count));
    }

protected:
    void Login() override { ++LoginCount; }
};

// What went over one connection.
struct TConnection
{
    std::vector<std::string> Commands;
    std::string Fed;
    std::string Doc;
    // Where in Fed the last document chunk ended, and where the last receive began.
    size_t DocEnd = std::string::npos;
    size_t LastFeed = 0;
    int64_t HeadBytes = 0;
    // A Transfer-Encoding line came: the document is decoded, not the bytes as sent.
    bool Coded = false;
};

bool StartsWithNoCase(const std::string &text, const std::string &prefix)
{
    return text.size() >= prefix.size() && LowerCase(text.substr(0, prefix.size())) == LowerCase(prefix);
}

// Runs the client's deferred steps, as the event loop would between two receives.
void RunPosted()
{
    // Steps posted by a step run in a later pass.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents();
}

constexpr const char *OriginHost = "origin.test";

// A CONNECT exchange at the start of a connection (an https URL through the proxy): it names the
// host and port of its Host line and carries no credentials of the origin server. Its lines are
// taken off commands; what follows them went through the tunnel.
std::string CheckTunnel(std::vector<std::string> &commands)
{
    const std::string &line = commands.front();
    const size_t end = line.rfind(' ');
    const std::string authority = end > 8 ? line.substr(8, end - 8) : std::string();
    const size_t colon = authority.rfind(':');
    if (colon == std::string::npos || colon + 1 == authority.size() ||
        authority.find_first_not_of("0123456789", colon + 1) != std::string::npos)
        return "a CONNECT without a host and port: " + line;
    const auto blank = std::find(commands.begin(), commands.end(), std::string());
    for (auto command = commands.begin(); command != blank; ++command) {
        if (HasControlChar(*command))
            return "a CONNECT line holds control bytes: " + *command;
        if (command->compare(0, 15, "Authorization: ") == 0)
            return "the origin's credentials sent to the proxy";
    }
    if (std::find(commands.begin(), blank, "Host: " + authority) == blank)
        return "a CONNECT whose Host line names another server than " + authority;
    commands.erase(commands.begin(), blank == commands.end() ? blank : blank + 1);
    return {};
}

// The request sent on one connection: a request line whose target is a path (direct or tunnelled
// requests only) or an http or https URL on the server the Host line names, nothing holding a
// control byte, and credentials only while every request of the chain went to the first server.
std::string CheckRequest(const TConnection &connection, bool viaProxy, bool &leftOrigin)
{
    if (connection.Commands.empty())
        return "a connection without a request";
    std::vector<std::string> commands = connection.Commands;
    bool tunnel = false;
    if (commands.front().compare(0, 8, "CONNECT ") == 0) {
        if (std::string wrong = CheckTunnel(commands); !wrong.empty())
            return wrong;
        // The chain left the first server's http for https: nothing of its credentials may follow.
        leftOrigin = true;
        tunnel = true;
        if (commands.empty())
            return {};
    }
    std::string host;
    for (const std::string &command : commands) {
        if (HasControlChar(command))
            return "a request line holds control bytes: " + command;
        if (command.compare(0, 6, "Host: ") == 0)
            host = command.substr(6);
    }
    if (host.empty())
        return "a request without a host";
    const std::string &line = commands.front();
    const size_t space = line.find(' ');
    const size_t end = line.rfind(' ');
    if (space == std::string::npos || end <= space)
        return "a malformed request line: " + line;
    const std::string target = line.substr(space + 1, end - space - 1);
    const auto onServer = [&target](const std::string &server) {
        return StartsWithNoCase(target, server) && target.size() > server.size() &&
               (target[server.size()] == '/' || target[server.size()] == ':');
    };
    if (!(target.compare(0, 1, "/") == 0 && (!viaProxy || tunnel)) && !onServer("http://" + host) &&
        !onServer("https://" + host))
        return "request target \"" + target + "\" is neither a path nor on " + host;
    // Through the proxy the target shows the origin's port too.
    if (LowerCase(host) != OriginHost ||
        (viaProxy && !StartsWithNoCase(target, std::string("http://") + OriginHost + "/")))
        leftOrigin = true;
    for (const std::string &command : commands) {
        if (command.compare(0, 15, "Authorization: ") == 0 && leftOrigin)
            return "credentials sent to another server than the first";
    }
    return {};
}

} // namespace

std::string FuzzHttpClient(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    // The first byte picks the size of the receives (0: all at once) and the kind of request; the
    // rest is what the server sends, given several times over for the largest receives so that
    // the limits on the head are reached as well.
    const uint8_t selector = data[0];
    const size_t piece = selector == 0 ? SIZE_MAX : selector;
    const bool viaProxy = (selector & 1) != 0;
    const bool head = (selector & 2) != 0;
    const uint16_t closeError = (selector & 4) != 0 ? 10054 : 0;
    const size_t repeats = (selector & 0xE0) == 0xE0 ? 16 : 1;
    const std::string once(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string sent;
    for (size_t i = 0; i < repeats; ++i)
        sent += once;

    // One client serves every input, as one serves every entry of a batch: its buffers are
    // large, and each request starts from what the request start resets (which the ready state
    // reached at the end of each input makes possible).
    static TFuzzHttpCli &http = *new TFuzzHttpCli;
    if (http.State() != httpReady) {
        // Left busy by an input that broke the target.
        http.Abort();
        RunPosted();
    }
    http.URL = std::string("http://") + OriginHost + "/dir/doc.htm";
    http.Username = "user";
    http.Password = "secret";
    http.Proxy = viaProxy ? "proxy.test:8080" : "";
    http.LoginCount = 0;
    TMemoryStream stored;
    http.RcvdStream = &stored;
    // Nothing of this input may be reached from the next one.
    struct TDetach
    {
        THttpCli &Client;
        ~TDetach()
        {
            Client.RcvdStream = nullptr;
            Client.OnCommand = nullptr;
            Client.OnHeaderData = nullptr;
            Client.OnDocData = nullptr;
            Client.OnDocEnd = nullptr;
            Client.OnLocationChange = nullptr;
            Client.OnRequestDone = nullptr;
        }
    } detach{http};

    std::string broken;
    auto fail = [&broken](const std::string &what) {
        if (broken.empty())
            broken = what;
    };
    std::vector<TConnection> connections;
    bool inCall = false;
    int done = 0;
    uint16_t doneError = 0;
    int docEnds = 0;
    int locations = 0;
    int64_t delivered = 0;
    http.OnCommand = [&](THttpCli *, const std::string &command) {
        if (connections.empty())
            fail("a request sent before any connection");
        else
            connections.back().Commands.push_back(command);
    };
    http.OnHeaderData = [&](THttpCli *sender) {
        connections.back().HeadBytes += static_cast<int64_t>(sender->LastResponse().size()) + 2;
        if (StartsWithNoCase(sender->LastResponse(), "transfer-encoding:"))
            connections.back().Coded = true;
    };
    http.OnDocData = [&](THttpCli *, const char *chunk, int length) {
        // Each chunk is bytes of the last receive on its connection; unless a transfer coding was
        // undone, it follows the one before.
        TConnection &connection = connections.back();
        const size_t count = static_cast<size_t>(std::max(length, 0));
        const std::string_view fed(connection.Fed);
        const std::string_view bytes(chunk, count);
        size_t at = std::string_view::npos;
        if (connection.Coded)
            at = fed.find(bytes, connection.LastFeed);
        else if (connection.DocEnd == std::string::npos)
            at = fed.rfind(bytes);
        else if (fed.compare(connection.DocEnd, count, bytes) == 0)
            at = connection.DocEnd;
        if (length <= 0 || at == std::string_view::npos || at < connection.LastFeed)
            fail("document bytes left out, given twice, or not among the last ones the server sent");
        else
            connection.DocEnd = at + count;
        connection.Doc.append(chunk, count);
        delivered += length;
    };
    http.OnDocEnd = [&](THttpCli *) { ++docEnds; };
    http.OnLocationChange = [&](THttpCli *) { ++locations; };
    http.OnRequestDone = [&](THttpCli *, THttpRequest, uint16_t error) {
        if (inCall)
            fail("the request ended inside a call into the client");
        ++done;
        doneError = error;
    };

    inCall = true;
    try {
        if (head)
            http.HeadASync();
        else
            http.GetASync();
    } catch (const std::exception &error) {
        return std::string("the request did not start: ") + error.what();
    }
    inCall = false;

    size_t at = 0;
    int connected = 0;
    int closes = 0;
    while (http.State() != httpReady) {
        inCall = true;
        if (http.LoginCount > connected) {
            connected = http.LoginCount;
            connections.emplace_back();
            http.Connected();
        } else if (at < sent.size()) {
            const size_t count = std::min({piece, sent.size() - at, http.Room()});
            if (count == 0)
                return "the client takes no more bytes and has not ended";
            // What the server sent counts as sent before the client sees it.
            connections.back().LastFeed = connections.back().Fed.size();
            connections.back().Fed.append(sent, at, count);
            http.Feed(sent.data() + at, count);
            at += count;
        } else {
            // Every byte went in: the server closes the connection.
            if (++closes > HttpMaxRelocations + 2)
                return "the request does not end when the server closes";
            http.ServerClosed(closeError);
        }
        inCall = false;
        RunPosted();
    }
    RunPosted();

    if (!broken.empty())
        return broken;
    if (done != 1)
        return "the request ended " + std::to_string(done) + " times";
    if (delivered != http.RcvdCount())
        return "RcvdCount " + std::to_string(http.RcvdCount()) + " differs from the " +
               std::to_string(delivered) + " bytes delivered";
    std::string allDoc;
    bool leftOrigin = false;
    for (const TConnection &connection : connections) {
        if (connection.HeadBytes > HttpMaxHeadSize)
            return "a response head of " + std::to_string(connection.HeadBytes) + " bytes was taken";
        if (std::string wrong = CheckRequest(connection, viaProxy, leftOrigin); !wrong.empty())
            return wrong;
        allDoc += connection.Doc;
    }
    if (stored.Text() != allDoc)
        return "the stored document differs from the delivered chunks";
    if (locations > HttpMaxRelocations || static_cast<int>(connections.size()) > locations + 1)
        return std::to_string(connections.size()) + " connections for " + std::to_string(locations) +
               " relocations";
    if (docEnds > 1)
        return "the document ended " + std::to_string(docEnds) + " times";
    const int status = http.StatusCode();
    if (status < 0 || status > 999)
        return "status " + std::to_string(status);
    if (http.ContentLength() < 0)
        return "negative content length";
    if (http.DocName().empty() || http.DocName().size() > 255 ||
        http.DocName().find('/') != std::string::npos)
        return "document name \"" + http.DocName() + "\"";
    // A document ends at its length: what follows is never delivered.
    if (http.ContentLength() > 0 && http.RcvdCount() > http.ContentLength() && !head)
        return "bytes past the document's Content-Length delivered";
    // A document cut short never ends as a success.
    if (status >= 200 && status <= 299 && !head && http.ContentLength() > 0 &&
        http.RcvdCount() < http.ContentLength() && docEnds > 0)
        return "a document short of its Content-Length ended as a success";
    if (status >= 200 && status <= 299 && doneError != 0)
        return "a success with error " + std::to_string(doneError);
    return {};
}
