#include "settings/Destination.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

std::string PrepareDestination(const std::string &directory, bool create)
{
    const std::string name = "The destination directory \"" + directory + "\"";
    // Without its trailing "/", so that a file of that name is told apart from a missing directory.
    std::string path = directory;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat info
    {};
    if (path.empty())
        return name + " does not exist.";
    if (stat(path.c_str(), &info) != 0) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR)
            return name + " cannot be used: " + std::strerror(error) + ".";
        if (!create)
            return name + " does not exist.";
        std::error_code made;
        std::filesystem::create_directories(path, made);
        if (made)
            return name + " cannot be created: " + made.message() + ".";
        if (stat(path.c_str(), &info) != 0)
            return name + " does not exist.";
    }
    if (!S_ISDIR(info.st_mode))
        return name + " is not a directory.";
    // A directory without any write bit is refused also for root, who could write into it anyway:
    // its owner made it read-only on purpose.
    if ((info.st_mode & 0222) == 0)
        return name + " is not writable: " + std::strerror(EACCES) + ".";
    if (access(path.c_str(), W_OK) != 0)
        return name + " is not writable: " + std::strerror(errno) + ".";
    return std::string();
}
