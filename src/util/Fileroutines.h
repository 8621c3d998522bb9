#pragma once

#include <string>

// The process's current directory with a trailing "/" ("/" itself stays "/"); empty when the
// system cannot tell it (the directory was removed, for one).
std::string CurrentDirectory();

// Appends "/" to a non-empty path that does not end with one, in place, and returns the path.
std::string AddTrailingBackslash(std::string &path);
