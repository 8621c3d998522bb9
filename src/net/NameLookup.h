#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

// Name lookups that never hold the event loop: the system's resolver runs on a thread of its own
// for each lookup, and its answer comes back through the event loop of the thread that asked.

// What a lookup found: the addresses as text ("127.0.0.1", "::1") in the order the system
// prefers them (getaddrinfo's, which puts IPv6 first where it is usable), or a Winsock error
// number (11001 host not found, 11002 a temporary failure, 11003 a lasting one, 11004 no address).
struct THostAddresses
{
    int Error = 0;
    std::vector<std::string> Addresses;
};

// The blocking lookup of one name. It runs on a worker thread, never on the event loop.
using THostResolver = std::function<THostAddresses(const std::string &hostName)>;

// The system's resolver: getaddrinfo for IPv4 and IPv6 stream addresses, an international name
// turned into its ASCII form first.
THostAddresses SystemResolve(const std::string &hostName);

// Test seam: the resolver every lookup started from now on uses (a lookup under way keeps its
// own); an empty function restores the system's. Call it from the thread that runs the sockets.
void SetHostResolver(THostResolver resolver);

// One lookup at a time for one owner. A new Start replaces the lookup under way; Cancel and the
// destructor drop its answer. A dropped lookup is left to finish on its thread (a resolver call
// cannot be interrupted), and what it finds goes nowhere.
class TNameLookup
{
public:
    using TAnswer = std::function<void(const THostAddresses &)>;

    TNameLookup();
    ~TNameLookup();
    TNameLookup(const TNameLookup &) = delete;
    TNameLookup &operator=(const TNameLookup &) = delete;

    // The answer runs from the event loop, never inside this call. An exception escaping it goes
    // to the application's handler.
    void Start(const std::string &hostName, TAnswer answer);
    void Cancel();
    bool Pending() const { return FPending; }

private:
    struct TShared;
    void Deliver(uint64_t generation, const THostAddresses &found);

    std::shared_ptr<TShared> Shared;
    std::unique_ptr<QObject> Receiver;
    TAnswer Answer;
    uint64_t Generation = 0;
    bool FPending = false;
};
