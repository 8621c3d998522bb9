#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Moving the settings globals (settings/Globals.h) and the download list between memory and the
// settings file named by SettingsFileName. Each call reads the file afresh at its start.

// What is known of the document behind an unfinished HTTP entry's partial file: the validator that
// a request for the rest sends as If-Range (its strong ETag or its Last-Modified date), and the
// whole document's size (-1 when unknown). Kept by URL.
struct TResumeRecord
{
    std::string Validator;
    int64_t Total = -1;
    bool operator==(const TResumeRecord &) const = default;
};
using TResumeRecords = std::unordered_map<std::string, TResumeRecord>;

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
//
// resume, when given, receives the records of the "Resume" section whose entry still has the
// URL the record was written for (an earlier version of the program may have changed the list
// without knowing the section), by URL; a validator holding a control character is dropped.
void LoadSettings(std::vector<std::string> &URLList, std::vector<std::string> &StatusList,
                  TResumeRecords *resume = nullptr);

// Writes the globals and both lists in the order: Output, Proxy, Status Log, Options, Files
// (erased, then "0".."n-1"), Status (erased, then "0".."n-1"), EMail Config, Brisklet Font, HTTP,
// TLS, FTP, Network, Batch. Sections, keys and comment lines the program does not know are kept.
// An empty list leaves no "Files" and no "Status" section.
//
// resume, when given, replaces the "Resume" section: for every entry i whose URL has a record,
// "i.URL", "i.Validator" and "i.Total" (no section when there is none; the caller keeps records
// only for unfinished entries). Without it the section stays as it is.
//
// The file is replaced atomically: the whole new text goes to a temporary file beside it, is
// flushed to disk and renamed over the old one. A new file is readable by its owner only; an
// existing one keeps its permission bits, less those of group and others when a URL of the list
// names a user or password. Any failure raises Exception
// "Unable to write to " + path and leaves the old file as it was.
void SaveSettings(const std::vector<std::string> &URLList, const std::vector<std::string> &StatusList,
                  const TResumeRecords *resume = nullptr);
