/*
 * Fetches the version page and update files, each time with a blocking THttpCli configured by
 * SetUpClient. FetchInfo parses the page once and keeps the result in PageInfo. Download writes
 * straight into the target file and removes that file when the fetch fails.
 */
#include "manager/VersionCheck.h"

#include <cstdio>

#include "http/HttpProt.h"
#include "settings/Globals.h"
#include "util/Streams.h"

void TVersionCheck::SetUpClient(THttpCli &http) const
{
    http.Timeout = Timeout;
    http.Agent = UserAgent;
    http.TlsCAFile = CAFile;
    // Without a proxy host, the client's proxy fields are left as the new client has them.
    if (!Proxy.empty()) {
        http.Proxy = Proxy;
        http.ProxyPort = std::to_string(ProxyPort);
    }
}

bool TVersionCheck::FetchInfo()
{
    // A failed fetch leaves HaveInfo false, so the next call tries again.
    if (HaveInfo)
        return true;
    THttpCli http;
    SetUpClient(http);
    TMemoryStream page;
    http.URL = URL;
    http.RcvdStream = &page;
    try {
        http.Get();
    } catch (const std::exception &) {
        return false;
    }
    // The received bytes are copied into a string. An empty page skips the read and parses to an
    // empty TVersionPageInfo, yet still counts as fetched.
    std::string text(static_cast<size_t>(page.Size()), '\0');
    page.SetPosition(0);
    if (!text.empty())
        page.Read(text.data(), static_cast<int64_t>(text.size()));
    PageInfo = ParseVersionPage(text);
    HaveInfo = true;
    return true;
}

TVersionCheck::TDownloadResult
TVersionCheck::Download(const std::string &url, const std::string &fileName,
                        const std::function<void(int64_t received, int64_t total)> &onProgress)
{
    THttpCli http;
    SetUpClient(http);
    http.URL = url;
    if (onProgress) {
        // The reference to onProgress stays valid because Get returns only after every piece has
        // arrived.
        http.OnDocData = [&onProgress](THttpCli *sender, const char *, int) {
            onProgress(sender->RcvdCount(), sender->ContentLength());
        };
    }
    TDownloadResult result;
    try {
        TFileStream file(fileName, fmCreate);
        http.RcvdStream = &file;
        http.Get();
        result.Ok = true;
    } catch (const std::exception &e) {
        result.Reason = http.ReasonPhrase().empty() ? e.what() : http.ReasonPhrase();
        result.StatusCode = http.StatusCode();
    }
    http.RcvdStream = nullptr;
    // Only a failed download removes the file, including one created empty before the request
    // failed.
    if (!result.Ok)
        std::remove(fileName.c_str());
    return result;
}
