/*
 * Wraps POSIX calls that read the current directory and test a path's existence and size, each
 * answering with an empty, false or -1 result instead of raising.
 */
#include "util/Fileroutines.h"

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

std::string CurrentDirectory()
{
    // Grow the buffer rather than cut the path: a truncated directory would name another place.
    std::vector<char> buffer(256);
    // getcwd reports ERANGE when the path does not fit the buffer; any other error gives up with
    // an empty result.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    std::string dir(buffer.data());
    return AddTrailingBackslash(dir);
}

std::string AddTrailingBackslash(std::string &path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

bool LocalFileExists(const std::string &path)
{
    struct stat info
    {};
    // lstat does not follow a symbolic link, so the link itself is what gets tested.
    return !path.empty() && lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

int64_t LocalFileSize(const std::string &path)
{
    struct stat info
    {};
    if (path.empty() || stat(path.c_str(), &info) != 0)
        return -1;
    return S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : 0;
}
