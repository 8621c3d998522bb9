#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "manager/ProxyChoice.h"
#include "util/Posting.h"

class THttpCli;
class TFtpClient;

// How a probe reaches the server: as a download of the same URL would.
struct TProbeOptions
{
    TProxyChoice Proxy;
    std::string UserAgent;
    // Certificates trusted for https beside the system's.
    std::string CAFile;
    // Seconds every wait may last.
    int Timeout = 60;
};

// What one probe learned.
struct TProbeResult
{
    int64_t Size = -1;  // bytes of the document; -1 when not learned
    std::string Reason; // why not, for the log
    // The FTP server refused the probe's login or connection (it may limit the connections of one
    // client): the transfers need them more, so that server is not asked again.
    bool ServerRefused = false;
};

// Learns the size of a document ahead of its transfer, with clients of its own so that it never
// stands in a transfer's way: HEAD for an http or https URL (certificates always checked), the
// login and SIZE (no data connection) for an ftp URL. One probe at a time; every Start ends in
// exactly one OnDone, from the event loop, unless Abort comes first. Every wait is bounded by the
// options' Timeout.
class TSizeProbe
{
public:
    TSizeProbe();
    ~TSizeProbe();
    TSizeProbe(const TSizeProbe &) = delete;
    TSizeProbe &operator=(const TSizeProbe &) = delete;

    std::function<void(const TProbeResult &result)> OnDone;

    // Asks for the document's size.
    void Start(const std::string &url, const TProbeOptions &options);
    // Drops the running probe: no OnDone follows.
    void Abort();
    // A probe runs, or a client is still winding one up; Start must wait.
    bool Busy() const;

private:
    std::unique_ptr<THttpCli> Http;
    std::unique_ptr<TFtpClient> Ftp;
    // The probe whose answer is awaited; answers of a dropped probe are ignored by their number.
    unsigned Serial = 0;
    bool Running = false;
    bool SizeAsked = false;
    TPostQueue Deferred;

    void Finish(const TProbeResult &result);
    void FinishLater(const TProbeResult &result);
    void HttpDone(uint16_t error);
    void FtpDone(uint16_t error);
};
