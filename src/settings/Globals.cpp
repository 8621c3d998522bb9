#include "settings/Globals.h"

#include <unistd.h>

#include <QStandardPaths>

std::string DestinationDirectory;
std::string ProxyServer;
std::string ProxyPort;
int32_t DebugLevel = 0;
bool MonitorClipboard = false;
std::string EMailName;
std::string EMailAddress;
std::string EMailHost;
TFontDesc AppFont;
std::string SettingsFileName;

namespace {
std::string WithTrailingSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string WorkingDirectory()
{
    std::string buffer(4096, '\0');
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        return "./";
    buffer.resize(buffer.find('\0'));
    return buffer;
}
} // namespace

void InitSettingsFileName()
{
    SettingsFileName = WithTrailingSlash(WorkingDirectory()) + SettingsFileBaseName;
}

TFontDesc MainWindowDesignFont()
{
    TFontDesc font;
    font.Name = "Comic Sans MS";
    font.PixelsPerInch = 96;
    font.SetHeight(-12);
    font.Color = TFontDesc::clWindowText;
    font.Pitch = TFontDesc::fpDefault;
    font.Style = 0;
    return font;
}

std::string DefaultDestinationDirectory()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return WithTrailingSlash(dir.toStdString());
}
