#pragma once

#include <string>

#include "manager/VersionPage.h"

class QWidget;

// A decimal number, or the conversion error the application's error handler reports.
int StrToInt(const std::string &text);

// The update checker: fetches the version page (once per run), compares, offers the download,
// and fetches the file into a chosen folder, all with THttpCli's synchronous Get.
class TWebFileInfo
{
public:
    explicit TWebFileInfo(std::string versionInfoURL)
        : URL(std::move(versionInfoURL))
    {}

    std::string URL;
    std::string Proxy;
    int ProxyPort = 80;
    std::string CurrentVersion;

    // Fetches the page unless fetched before; false when it cannot be fetched.
    bool FetchInfo();
    const TVersionPageInfo &Info() const { return PageInfo; }
    bool Fetched() const { return HaveInfo; }

    // The whole check with its boxes, run to its end; parent owns the boxes.
    void CheckForUpdate(QWidget *parent);
    // Fetches url into fileName with a progress window; shows the error boxes and removes the
    // partial file on failure. True when the file arrived.
    bool Download(QWidget *parent, const std::string &url, const std::string &fileName);

private:
    TVersionPageInfo PageInfo;
    bool HaveInfo = false;
    void SetUpClient(class THttpCli &http) const;
};
