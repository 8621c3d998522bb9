#pragma once

#include <cstdint>
#include <string>

// The process's current directory with a trailing "/" ("/" itself stays "/"); empty when the
// system cannot tell it (the directory was removed, for one).
std::string CurrentDirectory();

// Appends "/" to a non-empty path that does not end with one, in place, and returns the path.
std::string AddTrailingBackslash(std::string &path);

// A file (anything but a directory) exists at path; a symbolic link counts, dangling or not.
bool LocalFileExists(const std::string &path);

// Bytes of the file at path (following a symbolic link); 0 for a directory or another kind of
// file that has no size of its own; -1 when nothing of that name can be seen.
int64_t LocalFileSize(const std::string &path);
