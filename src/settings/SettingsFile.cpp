#include "settings/SettingsFile.h"

#include <algorithm>

#include "settings/Globals.h"
#include "settings/IniFile.h"
#include "settings/Inistuff.h"
#include "util/Exception.h"
#include "util/Numbers.h"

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

// A number of the file within 1..max, else def: a hand-edited 0 or garbage must not switch a
// bound off.
int32_t ReadBounded(const TIniFile &ini, const std::string &section, const std::string &key, int32_t min,
                    int32_t max, int32_t def)
{
    const int32_t value = ini.ReadInteger(section, key, def);
    return value >= min && value <= max ? value : def;
}

const char *const ResumeSection = "Resume";

// A URL that names a user or a password ("ftp://joe:secret@host/file"): the file then holds
// credentials, which nobody else on the machine may read.
bool HoldsCredentials(const std::string &url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return false;
    const size_t start = scheme + 3;
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    return url.find('@', start) < end;
}

bool HoldsControlByte(const std::string &text)
{
    for (const unsigned char c : text) {
        if (c < 32 || c == 127)
            return true;
    }
    return false;
}

// Records are keyed by the entry's index and carry its URL, so that one whose entry moved (the
// list edited by a version that does not know the section) is never taken for another entry.
void ReadResumeSection(const TIniFile &ini, const std::vector<std::string> &urls, TResumeRecords &records)
{
    records.clear();
    for (const std::string &key : ini.ReadSection(ResumeSection)) {
        const size_t dot = key.find('.');
        if (dot == std::string::npos || key.compare(dot, std::string::npos, ".URL") != 0)
            continue;
        const auto index = ParseDecimal(std::string_view(key).substr(0, dot), urls.size());
        if (!index || *index >= urls.size())
            continue;
        std::string url = ini.ReadString(ResumeSection, key, std::string());
        if (url.size() > MaxListValue)
            url.resize(MaxListValue);
        if (url != urls[*index])
            continue;
        const std::string prefix = key.substr(0, dot);
        TResumeRecord record;
        record.Validator = ini.ReadString(ResumeSection, prefix + ".Validator", std::string());
        if (HoldsControlByte(record.Validator))
            record.Validator.clear();
        const auto total = ParseDecimal(ini.ReadString(ResumeSection, prefix + ".Total", std::string()),
                                        static_cast<uint64_t>(INT64_MAX));
        record.Total = total ? static_cast<int64_t>(*total) : -1;
        records[url] = record;
    }
}

void WriteResumeSection(TIniFile &ini, const std::vector<std::string> &urls, const TResumeRecords &records)
{
    ini.EraseSection(ResumeSection);
    if (records.empty())
        return;
    for (size_t i = 0; i < urls.size(); ++i) {
        const auto found = records.find(urls[i]);
        if (found == records.end())
            continue;
        const std::string prefix = std::to_string(i);
        ini.WriteString(ResumeSection, prefix + ".URL", urls[i]);
        ini.WriteString(ResumeSection, prefix + ".Validator", found->second.Validator);
        ini.WriteString(ResumeSection, prefix + ".Total",
                        found->second.Total >= 0 ? std::to_string(found->second.Total) : std::string());
    }
}
} // namespace

void LoadSettings(std::vector<std::string> &URLList, std::vector<std::string> &StatusList,
                  TResumeRecords *resume)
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
    Timeout = ReadBounded(ini, "Network", "Timeout", 1, MaxTimeout, DefaultTimeout);
    Retries = ReadBounded(ini, "Network", "Retries", 0, MaxRetries, DefaultRetries);
    LearnSizesAhead = ini.ReadBool("Batch", "Learn Sizes Ahead", true);
    SimultaneousTransfers = ReadBounded(ini, "Batch", "Simultaneous Transfers", 1, MaxSimultaneousTransfers,
                                        DefaultSimultaneousTransfers);
    if (resume)
        ReadResumeSection(ini, URLList, *resume);
}

void SaveSettings(const std::vector<std::string> &URLList, const std::vector<std::string> &StatusList,
                  const TResumeRecords *resume)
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
    ini->WriteInteger("Network", "Timeout", Timeout);
    ini->WriteInteger("Network", "Retries", Retries);
    ini->WriteBool("Batch", "Learn Sizes Ahead", LearnSizesAhead);
    ini->WriteInteger("Batch", "Simultaneous Transfers", SimultaneousTransfers);
    if (resume)
        WriteResumeSection(*ini, URLList, *resume);
    // A new file is its owner's alone; one that holds credentials is made so even when it was not.
    const bool secret = std::any_of(URLList.begin(), URLList.end(), HoldsCredentials);
    ini->UpdateFile(secret ? faOwnerOnly : faPrivate);
}
