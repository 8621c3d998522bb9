#pragma once

#include <string>

#include "util/Clock.h"

class QWidget;

// What the version page says: "zox-" META fields of an HTML page.
struct TVersionPageInfo
{
    std::string Name;    // zox-name: the program's file name
    std::string Version; // zox-version: the newest version, dotted like the current one
    std::string DateText;
    TDateTime Date = 0; // zox-date ("Sep 02, 1998"); 0 when it cannot be read
    std::string Author; // zox-author
    std::string URL;    // zox-url: the file to download
};

// Reads the page line by line. A line carries a field when "META HTTP-EQUIV" (this case) is
// followed at once by ="name", and further on by CONTENT="value"; names count only when they
// begin with "zox" in any case; one field a line at most.
TVersionPageInfo ParseVersionPage(const std::string &page);
// The date form of the page: a three-letter English month first, the day as the two characters
// before the first ",", the year as the last four characters. 0 when it does not fit.
TDateTime ParseVersionDate(const std::string &text);
// Versions are compared as texts, character by character (so "1.10" is not newer than "1.4").
bool IsNewerVersion(const std::string &pageVersion, const std::string &currentVersion);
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
