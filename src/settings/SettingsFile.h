#pragma once

#include <string>
#include <vector>

// Moving the settings globals (settings/Globals.h) and the download list between memory and the
// settings file named by SettingsFileName. Each call reads the file afresh at its start.

// Reads every global and the two entry lists (replacing their contents). A missing file, section
// or key is no error: the value takes its default and the list starts empty. URLs and statuses
// are cut to 255 characters.
//
// On return both lists have the same length: statuses missing at the end are pending (""), and
// statuses beyond the last URL of a hand-edited file are dropped so that they can never attach
// themselves to entries added later. The caller still runs RefreshEntry for every entry so that
// the entry list shows them.
//
// Raises Exception "Unable to read " + path when the file exists but cannot be read; the caller
// must then not save over it, or the list in it would be lost.
void LoadSettings(std::vector<std::string> &URLList, std::vector<std::string> &StatusList);

// Writes the globals and both lists in the order: Output, Proxy, Status Log, Options, Files
// (erased, then "0".."n-1"), Status (erased, then "0".."n-1"), EMail Config, Brisklet Font, HTTP,
// TLS, FTP, Batch.
// Sections, keys and comment lines the program does not know are kept. An empty list leaves no
// "Files" and no "Status" section.
//
// The file is replaced atomically: the whole new text goes to a temporary file beside it, is
// flushed to disk and renamed over the old one. Any failure raises Exception
// "Unable to write to " + path and leaves the old file as it was.
void SaveSettings(const std::vector<std::string> &URLList, const std::vector<std::string> &StatusList);
