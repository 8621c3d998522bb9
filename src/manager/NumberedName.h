#pragma once

#include <functional>
#include <optional>
#include <string>

// Names for keeping both files when a download's local file exists: "name.1.ext", "name.2.ext" ...

// The highest number tried: past it the download fails instead of probing the directory for ever.
constexpr int MaxNameNumber = 1000;

// name with number put before its extension, the last "." and what follows: "file.1.txt",
// "README.1" (no extension), ".bashrc.1" (a leading dot starts no extension), "a.1.tar.gz" (a
// compressed tar keeps ".tar" with its extension, so that tools still know it). The result is cut
// to 255 bytes at the end of its stem, so it stays a valid file name.
std::string NumberedName(const std::string &name, int number);

// The first of NumberedName(name, 1) to NumberedName(name, MaxNameNumber) that taken() refuses;
// none when every one is taken.
std::optional<std::string> FirstFreeName(const std::string &name,
                                         const std::function<bool(const std::string &)> &taken);
