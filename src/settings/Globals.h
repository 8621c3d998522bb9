#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/FontDesc.h"

// The program's settings: plain globals that every part reads where it needs them. They hold the
// values below until LoadSettings replaces them, and reach the settings file only through
// SaveSettings.

// Directory that every download is written into ("" until loaded).
extern std::string DestinationDirectory;
// Proxy host and port as typed, for downloads and the version check.
extern std::string ProxyServer;
extern std::string ProxyPort;
// The "User-Agent" every HTTP request sends; empty sends none.
extern std::string UserAgent;
// Status log level: 1 Basic, 2 Detailed; a hand-edited file may hold any other number.
extern int32_t DebugLevel;
extern bool MonitorClipboard;
// Learn the sizes of the pending entries while a batch runs, for the whole batch's figures.
extern bool LearnSizesAhead;
// E-mailing the log counts as configured exactly when EMailName is not empty.
extern std::string EMailName;
extern std::string EMailAddress;
extern std::string EMailHost;
// A PEM file of certificates trusted for https besides the system's own; empty for none.
extern std::string TrustedCAFile;

// How FTP downloads open their data connections. Active, as the program always did: the server
// connects to a port of this side (PORT, EPRT over IPv6), and an entry whose server refuses that
// or never connects is tried once more in passive mode. Passive: this side connects to the server
// (EPSV, then PASV), as servers behind firewalls and clients behind NAT need.
enum TFtpMode
{
    fmActive,
    fmPassive,
};
extern TFtpMode FtpMode;
// "active" or "passive", as the settings file and the terminal command write the mode.
const char *FtpModeName(TFtpMode mode);
// The mode a name stands for (any case, blanks around it ignored); nothing for another text.
std::optional<TFtpMode> FtpModeFromName(const std::string &name);
// The font of every window. Before loading it is a font with the platform's default face
// (empty Name).
extern TFontDesc AppFont;
// The longest any network wait may take, in seconds: a name lookup, a connect, the next byte or
// reply. Downloads, the status log's e-mail and the version check all use it.
extern int32_t Timeout;
// Times an entry is tried again after a failure that may pass (a time-out, a reset, a server
// asking to come back later); 0: never.
extern int32_t Retries;

// Entries transferred at once: 1 is the batch of one entry after the other.
extern int32_t SimultaneousTransfers;

constexpr int32_t DefaultTimeout = 60;
constexpr int32_t MaxTimeout = 86400;
constexpr int32_t DefaultRetries = 3;
constexpr int32_t MaxRetries = 100;
constexpr int32_t DefaultSimultaneousTransfers = 1;
constexpr int32_t MaxSimultaneousTransfers = 16;

// Full path of the settings file; empty until InitSettingsFileName runs.
extern std::string SettingsFileName;

constexpr const char *SettingsFileBaseName = "Brisklet.ini";

// Fixes SettingsFileName as the current directory, a trailing "/", then "Brisklet.ini". Run once
// at start-up, before any window exists; the file is not looked for anywhere else.
void InitSettingsFileName();

// The main window's design font, used when the settings file holds none: "Comic Sans MS",
// height -12 pixels at 96 pixels per inch (9 points), the system window-text colour, no style.
TFontDesc MainWindowDesignFont();

// Destination when the settings file names none: the desktop's download directory (see
// UserDownloadDirectory) with a trailing "/".
std::string DefaultDestinationDirectory();
