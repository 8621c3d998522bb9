#include "settings/SettingsFile.h"

#include "settings/Globals.h"
#include "settings/IniFile.h"
#include "settings/Inistuff.h"
#include "util/Exception.h"

namespace {
// URLs and statuses longer than this are cut when they are read back.
constexpr size_t MaxListValue = 255;

std::vector<std::string> ReadList(const TIniFile &ini, const std::string &section)
{
    std::vector<std::string> values = ini.ReadSectionValues(section);
    for (auto &value : values)
        if (value.size() > MaxListValue)
            value.resize(MaxListValue);
    return values;
}

void WriteList(TIniFile &ini, const std::string &section, const std::vector<std::string> &values)
{
    ini.EraseSection(section);
    for (size_t i = 0; i < values.size(); ++i)
        ini.WriteString(section, std::to_string(i), values[i]);
}
} // namespace

void LoadSettings(std::vector<std::string> &URLList, std::vector<std::string> &StatusList)
{
    const TIniFile ini(SettingsFileName);
    DestinationDirectory = ini.ReadString("Output", "Destination Directory", DefaultDestinationDirectory());
    ProxyServer = ini.ReadString("Proxy", "Server", std::string());
    ProxyPort = ini.ReadString("Proxy", "Port", std::string());
    DebugLevel = ini.ReadInteger("Status Log", "Debug Level", 1);
    MonitorClipboard = ini.ReadBool("Options", "Monitor Clipboard", true);
    URLList = ReadList(ini, "Files");
    StatusList = ReadList(ini, "Status");
    StatusList.resize(URLList.size());
    EMailName = ini.ReadString("EMail Config", "Name", std::string());
    EMailAddress = ini.ReadString("EMail Config", "Address", std::string());
    EMailHost = ini.ReadString("EMail Config", "Host", std::string());
    AppFont = ReadFontSection(ini, "Brisklet Font").value_or(MainWindowDesignFont());
    UserAgent = ini.ReadString("HTTP", "User Agent", std::string());
    TrustedCAFile = ini.ReadString("TLS", "CA File", std::string());
    // A mode this version does not know falls back to the one every version has.
    FtpMode = FtpModeFromName(ini.ReadString("FTP", "Mode", std::string())).value_or(fmActive);
    LearnSizesAhead = ini.ReadBool("Batch", "Learn Sizes Ahead", true);
}

void SaveSettings(const std::vector<std::string> &URLList, const std::vector<std::string> &StatusList)
{
    // The old file is read first so that what the program does not know survives; when it
    // cannot be read, writing over it would lose it.
    std::unique_ptr<TIniFile> ini;
    try {
        ini = std::make_unique<TIniFile>(SettingsFileName);
    } catch (const Exception &) {
        throw Exception("Unable to write to " + SettingsFileName);
    }
    ini->WriteString("Output", "Destination Directory", DestinationDirectory);
    ini->WriteString("Proxy", "Server", ProxyServer);
    ini->WriteString("Proxy", "Port", ProxyPort);
    ini->WriteInteger("Status Log", "Debug Level", DebugLevel);
    ini->WriteBool("Options", "Monitor Clipboard", MonitorClipboard);
    WriteList(*ini, "Files", URLList);
    WriteList(*ini, "Status", StatusList);
    ini->WriteString("EMail Config", "Name", EMailName);
    ini->WriteString("EMail Config", "Address", EMailAddress);
    ini->WriteString("EMail Config", "Host", EMailHost);
    WriteFontSection(*ini, "Brisklet Font", AppFont);
    ini->WriteString("HTTP", "User Agent", UserAgent);
    ini->WriteString("TLS", "CA File", TrustedCAFile);
    ini->WriteString("FTP", "Mode", FtpModeName(FtpMode));
    ini->WriteBool("Batch", "Learn Sizes Ahead", LearnSizesAhead);
    ini->UpdateFile();
}
