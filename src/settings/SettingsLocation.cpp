#include "settings/SettingsLocation.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "settings/Globals.h"
#include "settings/UserDirs.h"
#include "util/Fileroutines.h"

namespace fs = std::filesystem;

std::string DesktopSettingsFileName(const std::string &startDirectory, const std::string &configDirectory)
{
    std::string start = startDirectory;
    const std::string local = AddTrailingBackslash(start) + SettingsFileBaseName;
    struct stat info
    {};
    if (!startDirectory.empty() && lstat(local.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        return local;
    std::string config = configDirectory;
    return AddTrailingBackslash(config) + "brisklet/" + SettingsFileBaseName;
}

void SetSettingsFileName(const std::string &file)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(file, error);
    SettingsFileName = error ? file : absolute.lexically_normal().string();
}

void InitDesktopSettingsFileName()
{
    SettingsFileName = DesktopSettingsFileName(CurrentDirectory(), UserConfigDirectory());
}

std::string MakeSettingsDirectory()
{
    const fs::path directory = fs::path(SettingsFileName).parent_path();
    std::error_code error;
    if (directory.empty() || fs::is_directory(directory, error))
        return std::string();
    // The parents the configuration directory lacks are made owner-only too, as the base directory
    // rules ask of it.
    const mode_t previous = umask(077);
    fs::create_directories(directory, error);
    umask(previous);
    return error ? error.message() : std::string();
}
