#pragma once

#include <string>
#include <vector>

// List files: plain text, one URL per line.

// Cuts text into lines ending at CR LF, a lone CR or a lone LF; a last line without a break counts,
// a NUL ends the text, and every line is kept as it stands (empty ones too).
std::vector<std::string> SplitListText(const std::string &text);

// Reads a list file; raises EStreamError when it cannot be read.
std::vector<std::string> ReadListFile(const std::string &fileName);

// Creates or replaces the file with each URL followed by CR LF; raises EStreamError on failure.
void WriteListFile(const std::string &fileName, const std::vector<std::string> &urls);
