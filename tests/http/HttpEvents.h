#pragma once

#include <string>
#include <vector>

#include "http/HttpProt.h"

// Records every event of a THttpCli as one text per event, in firing order, so that a test can
// compare the whole sequence with a table:
//   "state httpDnsLookup", "header begin", "command GET / HTTP/1.0", "header end",
//   "header data HTTP/1.0 200 OK", "doc begin", "doc data 5", "doc end", "send begin",
//   "send data 8192", "send end", "location", "done 1 0" (request kind and error word).
struct THttpEvents
{
    explicit THttpEvents(THttpCli &client);

    std::vector<std::string> Events;
    int DoneCount = 0;
    uint16_t DoneError = 0;

    // Runs the event loop until OnRequestDone has fired (at most timeoutMs).
    bool WaitDone(int timeoutMs = 10000) const;
    // The events whose text begins with prefix.
    std::vector<std::string> Only(const std::string &prefix) const;
    bool Has(const std::string &event) const;
};

const char *StateName(THttpState state);
