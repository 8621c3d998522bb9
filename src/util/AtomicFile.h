#pragma once

#include <string>

// Writes text to path atomically (temporary file beside it, flushed, renamed over it). Raises
// Exception "Unable to write to " + path on any failure and removes the temporary file. Through a
// symbolic link the file it points at is replaced; the file's permission bits are kept.
void WriteFileAtomically(const std::string &path, const std::string &text);
