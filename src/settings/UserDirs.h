#pragma once

#include <optional>
#include <string>

// The user's directories as the desktop names them (the XDG base and user directories).

// $HOME, or the home directory of the password database when HOME is unset or empty.
std::string HomeDirectory();

// $XDG_CONFIG_HOME when it is an absolute path, else the home directory's ".config"; no trailing
// "/".
std::string UserConfigDirectory();

// The directory user-dirs.dirs names for key ("DOWNLOAD" for XDG_DOWNLOAD_DIR), as xdg-user-dir
// reads it: a line KEY="$HOME/path" or KEY="/path", where only a leading $HOME is replaced; the
// last such line counts. Nothing when the text names none.
std::optional<std::string> UserDirFromText(const std::string &text, const std::string &key,
                                           const std::string &home);

// The desktop's download directory: what user-dirs.dirs in the configuration directory names for
// DOWNLOAD, else the home directory's "Downloads". No trailing "/".
std::string UserDownloadDirectory();
