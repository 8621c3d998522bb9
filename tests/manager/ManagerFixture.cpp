#include "ManagerFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "settings/Globals.h"
#include "support/EventLoop.h"
#include "util/AppException.h"
#include "util/Clock.h"

ManagerTest::ManagerTest()
    : Dir(Temp.path().toStdString() + "/")
    , Dest(Dir + "dest/")
{
    mkdir(Dest.c_str(), 0755);
    DestinationDirectory = Dest;
    SettingsFileName = Dir + "Brisklet.ini";
    ProxyServer.clear();
    ProxyPort.clear();
    UserAgent.clear();
    TrustedCAFile.clear();
    FtpMode = fmActive;
    DebugLevel = 2;
    MonitorClipboard = true;
    Timeout = DefaultTimeout;
    // The retry cases ask for retries themselves; the others see each failure as it comes.
    Retries = 0;
    // Probes ahead would take connections that the scripted servers of most cases count; the
    // cases of the batch's figures switch them on.
    LearnSizesAhead = false;
    Manager = std::make_unique<TDownloadManager>(View, Log);
    View.List = &Manager->URLList();
}

ManagerTest::~ManagerTest()
{
    Manager.reset();
    SetAppExceptionHandler({});
    SetTickSource({});
    SetNowSource({});
}

void ManagerTest::SetList(const std::vector<std::pair<std::string, std::string>> &entries)
{
    std::vector<std::string> urls;
    std::vector<std::string> statuses;
    for (const auto &[url, status] : entries) {
        urls.push_back(url);
        statuses.push_back(status);
    }
    Manager->LoadEntries(urls, statuses);
}

bool ManagerTest::Logged(const std::string &line) const
{
    const auto &lines = Log.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> ManagerTest::LogLinesStartingWith(const std::string &prefix) const
{
    std::vector<std::string> result;
    for (const std::string &line : Log.Lines()) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            result.push_back(line);
    }
    return result;
}

bool ManagerTest::WaitForBatchEnd(int timeoutMs)
{
    return WaitFor([this] { return !Manager->BatchRunning() && !Manager->HttpBusy() && !Manager->FtpBusy(); },
                   timeoutMs);
}
