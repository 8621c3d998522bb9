#pragma once

#include <string>

// Where the settings file is. The terminal command keeps a list per directory: Brisklet.ini in the
// directory it is started from (InitSettingsFileName). The desktop program uses that file when
// there is one, as every earlier version did, and otherwise the one in the user's configuration
// directory, since a program started from the menu starts in the home directory. Both may be told
// the file to use.

// The desktop program's settings file: startDirectory's Brisklet.ini when something of that name
// (not a directory) is there, else configDirectory + "/brisklet/Brisklet.ini".
std::string DesktopSettingsFileName(const std::string &startDirectory, const std::string &configDirectory);

// Fixes SettingsFileName as file, made absolute against the current directory.
void SetSettingsFileName(const std::string &file);

// Fixes SettingsFileName by DesktopSettingsFileName for the current directory and the user's
// configuration directory.
void InitDesktopSettingsFileName();

// Creates the directory SettingsFileName lies in when it does not exist, with its parents,
// readable by its owner only. Empty on success, else why it cannot be created.
std::string MakeSettingsDirectory();
