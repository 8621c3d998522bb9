/*
 * Turns each THttpCli callback into one line of text appended to Events, and lets tests wait for
 * the request's end and filter or search the lines. The constructor overwrites the client's
 * handlers, so the last THttpEvents built on a client is the one that records. Every handler holds
 * this, so the object must stay in place while the client can still fire.
 */
#include "HttpEvents.h"

#include <algorithm>

#include "net/WSocket.h"
#include "support/EventLoop.h"

// Any value the switch does not name gives "?".
const char *StateName(THttpState state)
{
    switch (state) {
    case httpReady:
        return "httpReady";
    case httpNotConnected:
        return "httpNotConnected";
    case httpDnsLookup:
        return "httpDnsLookup";
    case httpWaitingHeader:
        return "httpWaitingHeader";
    case httpWaitingBody:
        return "httpWaitingBody";
    case httpAborting:
        return "httpAborting";
    case httpWaitingTunnel:
        return "httpWaitingTunnel";
    }
    return "?";
}

THttpEvents::THttpEvents(THttpCli &client)
{
    auto note = [this](const std::string &text) { Events.push_back(text); };
    // The state is read from the sender when the event fires, so the line shows the state at that
    // moment.
    client.OnStateChange = [note](THttpCli *sender) {
        note(std::string("state ") + StateName(sender->State()));
    };
    client.OnHeaderBegin = [note](THttpCli *) { note("header begin"); };
    client.OnHeaderEnd = [note](THttpCli *) { note("header end"); };
    client.OnCommand = [note](THttpCli *, const std::string &text) { note("command " + text); };
    client.OnHeaderData = [note](THttpCli *sender) { note("header data " + sender->LastResponse()); };
    client.OnDocBegin = [note](THttpCli *) { note("doc begin"); };
    // Only the length is recorded; the data pointer is never read, so a null one is fine.
    client.OnDocData = [note](THttpCli *, const char *, int length) {
        note("doc data " + std::to_string(length));
    };
    client.OnDocEnd = [note](THttpCli *) { note("doc end"); };
    client.OnSendBegin = [note](THttpCli *) { note("send begin"); };
    client.OnSendData = [note](THttpCli *, const char *, int length) {
        note("send data " + std::to_string(length));
    };
    client.OnSendEnd = [note](THttpCli *) { note("send end"); };
    client.OnLocationChange = [note](THttpCli *) { note("location"); };
    client.OnTlsEstablished = [note](THttpCli *sender) { note("tls " + sender->TlsInfo().Version); };
    // DoneError keeps the last request's error word; DoneCount counts every completion, and
    // WaitDone waits only for it to pass zero.
    client.OnRequestDone = [this, note](THttpCli *, THttpRequest kind, uint16_t error) {
        note("done " + std::to_string(kind) + " " + std::to_string(error));
        ++DoneCount;
        DoneError = error;
    };
}

bool THttpEvents::WaitDone(int timeoutMs) const
{
    return WaitFor([this] { return DoneCount > 0; }, timeoutMs);
}

std::vector<std::string> THttpEvents::Only(const std::string &prefix) const
{
    std::vector<std::string> result;
    // rfind from position 0 can match only at the start, so this keeps the lines that begin with
    // prefix.
    std::copy_if(Events.begin(), Events.end(), std::back_inserter(result),
                 [&](const std::string &event) { return event.rfind(prefix, 0) == 0; });
    return result;
}

bool THttpEvents::Has(const std::string &event) const
{
    return std::find(Events.begin(), Events.end(), event) != Events.end();
}
