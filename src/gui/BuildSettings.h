#pragma once

// Values fixed when the program is built (CMake cache variables of the gui library).

// The home page, without its scheme: the link opener puts "http://" in front.
inline constexpr const char *HomePageURL = BRISKLET_HOME_PAGE_URL;
// The page that names the newest version and where to download it.
inline constexpr const char *VersionInfoURL = BRISKLET_VERSION_INFO_URL;
// The program's file version: four numbers joined by ".".
inline constexpr const char *FileVersion = BRISKLET_VERSION;
