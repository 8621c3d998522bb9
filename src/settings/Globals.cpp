/*
 * Gives each setting global its starting value (empty texts, the Default constants, active FTP
 * mode), turns the FTP mode into its settings-file name and back, fixes the settings file path
 * from the current directory, and builds the default font and destination directory.
 */
#include "settings/Globals.h"

#include "settings/UserDirs.h"
#include "util/Fileroutines.h"
#include "util/Stringroutines.h"

std::string DestinationDirectory;
std::string ProxyServer;
std::string ProxyPort;
std::string UserAgent;
int32_t DebugLevel = 0;
bool MonitorClipboard = false;
bool LearnSizesAhead = true;
std::string EMailName;
std::string EMailAddress;
std::string EMailHost;
std::string TrustedCAFile;
TFtpMode FtpMode = fmActive;
TFontDesc AppFont;
int32_t Timeout = DefaultTimeout;
int32_t Retries = DefaultRetries;
int32_t SimultaneousTransfers = DefaultSimultaneousTransfers;
std::string SettingsFileName;

const char *FtpModeName(TFtpMode mode)
{
    // Any value other than fmPassive is written as "active".
    return mode == fmPassive ? "passive" : "active";
}

std::optional<TFtpMode> FtpModeFromName(const std::string &name)
{
    // Example: " PASSIVE " becomes "passive" and gives fmPassive; "pasv" gives nothing.
    const std::string mode = LowerCase(TrimBlanks(name));
    if (mode == "active")
        return fmActive;
    if (mode == "passive")
        return fmPassive;
    return std::nullopt;
}

void InitSettingsFileName()
{
    std::string directory = CurrentDirectory();
    // The working directory at the moment of this call decides where the settings file lives.
    SettingsFileName = AddTrailingBackslash(directory) + SettingsFileBaseName;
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
    std::string path = UserDownloadDirectory();
    return AddTrailingBackslash(path);
}
