#pragma once

#include <string>

// The whole of a file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string &path);
// Replaces a file's contents with bytes.
void WriteFile(const std::string &path, const std::string &bytes);
