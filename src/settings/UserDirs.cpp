#include "settings/UserDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string Variable(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// name inside directory ("/" itself not doubled); an empty name stands for the directory.
std::string Below(const std::string &directory, const std::string &name)
{
    if (name.empty())
        return directory;
    return (directory == "/" ? "" : directory) + "/" + name;
}

} // namespace

std::string HomeDirectory()
{
    std::string home = Variable("HOME");
    if (home.empty()) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd *found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
            home = found->pw_dir;
    }
    return WithoutTrailingSlash(home.empty() ? "/" : home);
}

std::string UserConfigDirectory()
{
    // A relative path in the variable is to be ignored, as the base directory rules say.
    const std::string config = Variable("XDG_CONFIG_HOME");
    if (config.starts_with('/'))
        return WithoutTrailingSlash(config);
    return Below(HomeDirectory(), ".config");
}

std::optional<std::string> UserDirFromText(const std::string &text, const std::string &key,
                                           const std::string &home)
{
    const std::string prefix = "XDG_" + key + "_DIR=";
    std::optional<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0)
            continue;
        std::string value = line.substr(start + prefix.size());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        if (value == "$HOME" || value.starts_with("$HOME/"))
            value = Below(home, value.size() > 5 ? value.substr(6) : std::string());
        else if (!value.starts_with('/'))
            continue;
        found = WithoutTrailingSlash(value);
    }
    return found;
}

std::string UserDownloadDirectory()
{
    const std::string home = HomeDirectory();
    std::ifstream file(UserConfigDirectory() + "/user-dirs.dirs");
    std::ostringstream text;
    text << file.rdbuf();
    return UserDirFromText(text.str(), "DOWNLOAD", home).value_or(Below(home, "Downloads"));
}
