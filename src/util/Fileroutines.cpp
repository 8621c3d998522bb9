#include "util/Fileroutines.h"

#include <cerrno>
#include <vector>

#include <unistd.h>

std::string CurrentDirectory()
{
    // Grow the buffer rather than cut the path: a truncated directory would name another place.
    std::vector<char> buffer(256);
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
