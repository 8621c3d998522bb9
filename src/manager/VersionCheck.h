#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "manager/VersionPage.h"

// The update check's network side: fetches the version page (once per run) and the update it
// names, with THttpCli's synchronous Get, directly or through a proxy, over http or https (the
// server's certificate checked as for downloads). The window asks the
// questions and shows the boxes; this class only fetches.
class TVersionCheck
{
public:
    explicit TVersionCheck(std::string versionInfoURL)
        : URL(std::move(versionInfoURL))
    {}

    std::string URL;
    // Proxy host (empty: fetch directly) and its port as a number.
    std::string Proxy;
    uint16_t ProxyPort = 80;
    // The longest the server may stay silent, in seconds (the Timeout setting); 0 waits for ever.
    int Timeout = 0;
    // Certificates trusted for https besides the system's (the TrustedCAFile setting).
    std::string CAFile;

    // Fetches the page unless fetched before; false when it cannot be fetched (no connection, a
    // status of 400 or more).
    bool FetchInfo();
    const TVersionPageInfo &Info() const { return PageInfo; }
    bool Fetched() const { return HaveInfo; }

    struct TDownloadResult
    {
        bool Ok = false;
        std::string Reason; // the server's reason phrase, or the error's text
        int StatusCode = 0;
    };
    // Fetches url into fileName, telling onProgress (received, total; total 0 when unknown) of
    // every piece. A failed download leaves no file: half a program file is worse than none.
    TDownloadResult Download(const std::string &url, const std::string &fileName,
                             const std::function<void(int64_t received, int64_t total)> &onProgress);

private:
    TVersionPageInfo PageInfo;
    bool HaveInfo = false;
    void SetUpClient(class THttpCli &http) const;
};
