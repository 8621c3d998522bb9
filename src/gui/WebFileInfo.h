#pragma once

#include <string>

#include "manager/VersionCheck.h"

class QWidget;

// The update check as the user sees it: the boxes, the folder browser and the download's progress
// window around the manager's TVersionCheck, which does the fetching.
class TWebFileInfo
{
public:
    explicit TWebFileInfo(std::string versionInfoURL)
        : Check(std::move(versionInfoURL))
    {}

    TVersionCheck Check;
    std::string CurrentVersion;

    bool Fetched() const { return Check.Fetched(); }

    // The whole check with its boxes, run to its end; parent owns the boxes.
    void CheckForUpdate(QWidget *parent);
    // Fetches url into fileName with a progress window; shows the error boxes on failure (no
    // file is left then). True when the file arrived.
    bool Download(QWidget *parent, const std::string &url, const std::string &fileName);
};
