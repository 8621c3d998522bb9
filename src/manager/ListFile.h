#pragma once

#include <string>
#include <vector>

// List files: plain text, one URL per line.

// Cuts text into lines ending at CR LF, a lone CR or a lone LF; a last line without a break counts,
// a NUL ends the text, and every line is kept as it stands (empty ones too).
std::vector<std::string> SplitListText(const std::string &text);

// The entries a list file's text holds, read as people write such files by hand: a UTF-8 byte
// order mark at the start is dropped, lines are cut as SplitListText cuts them, blanks (spaces and
// tabs) around a line are trimmed, and empty lines and lines beginning with "#" are skipped.
std::vector<std::string> ListEntries(const std::string &text);

// Reads a list file's entries (see ListEntries); raises EStreamError when it cannot be read.
std::vector<std::string> ReadListFile(const std::string &fileName);

// Creates or replaces the file with each URL followed by CR LF; raises EStreamError on failure.
void WriteListFile(const std::string &fileName, const std::vector<std::string> &urls);
