/*
 * Hooks four event handlers of one socket and logs each call as a line of text, so a test can
 * compare the whole sequence with one list.
 */
#pragma once

#include <string>
#include <vector>

#include "net/WSocket.h"

// Records the events of one socket in the order they came: "connected", "closed 10054" ...
struct TEventLog
{
    explicit TEventLog(TWSocket &socket)
    {
        socket.OnSessionConnected = [this](TCustomWSocket *, uint16_t e) { Add("connected", e); };
        socket.OnSessionClosed = [this](TCustomWSocket *, uint16_t e) { Add("closed", e); };
        socket.OnDataSent = [this](TCustomWSocket *, uint16_t e) { Add("sent", e); };
        socket.OnDnsLookupDone = [this](TCustomWSocket *, uint16_t e) { Add("dns", e); };
    }
    void Add(const std::string &name, int error)
    {
        // A zero error logs just the name; any other error adds its number after a space.
        Events.push_back(error == 0 ? name : name + " " + std::to_string(error));
    }
    std::vector<std::string> Events;
};
