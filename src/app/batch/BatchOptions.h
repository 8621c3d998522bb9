#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/Globals.h"

// What the batch command does with a local file that already exists when nobody is asked.
enum TExistingChoice
{
    exAsk,     // no --existing given: ask on a terminal, skip otherwise
    exSkip,    // leave the file, mark the entry "Skipped"
    exReplace, // fetch the whole file again
    exResume,  // continue the file from its length (FTP with REST, HTTP with a guarded range)
    exRename,  // keep both: the download goes to the first free "name.N.ext"
};

// What reaches standard error besides messages, prompts and the summary.
enum TOutputChoice
{
    ocResults, // one line for each entry that ends (and the progress line on a terminal)
    ocLog,     // those and the status log's lines
    ocQuiet,   // only the lines of entries that failed or were aborted
};

// One entry source, in command-line order: a URL or a list file to add ("-" for standard input).
struct TEntrySource
{
    bool IsListFile = false;
    std::string Text;
};

// The list file name that stands for standard input.
constexpr const char *StandardInputName = "-";

struct TBatchOptions
{
    std::vector<TEntrySource> Sources;
    TExistingChoice Existing = exAsk;
    TOutputChoice Output = ocResults;
    // The level of the log's lines with ocLog (1 Basic, 2 Detailed); unset: the settings'.
    std::optional<int32_t> LogLevel;
    std::optional<std::string> Destination;
    // The settings file and list of this run instead of Brisklet.ini in the current directory.
    std::optional<std::string> SettingsFile;
    // Instead of the Timeout and Retries settings, for this run.
    std::optional<int> Timeout;
    std::optional<int> Retries;
    // Entries transferred at once in this run; unset: the Simultaneous Transfers setting's.
    std::optional<int> Parallel;
    // Failed and aborted entries are made pending before the run.
    bool RetryFailed = false;
    // The User-Agent of this run ("" sends none); unset: the setting's.
    std::optional<std::string> UserAgent;
    // How FTP data connections open in this run; unset: the FTP Mode setting's.
    std::optional<TFtpMode> FtpMode;
    // Leave the proxy variables of the environment unread.
    bool NoProxy = false;
    // A PEM file of certificates trusted for https in this run, besides the system's.
    std::optional<std::string> CAFile;
    // https without any certificate check, for this run only.
    bool Insecure = false;
    bool NoSave = false;
    bool Help = false;
    bool Version = false;
};

// The outcome of reading the arguments: the options, or the text of a usage error.
struct TParsedOptions
{
    TBatchOptions Options;
    std::string Error;
};

// Reads the arguments after the program name. A long option takes its value as the next argument
// or after "="; short options may be grouped ("-qc") and take their value from the rest of the
// group or the next argument ("-Pdir", "-P dir"). "--" ends the options, so that a URL may begin
// with "-".
TParsedOptions ParseBatchOptions(const std::vector<std::string> &args);

// The text of --help.
std::string BatchUsage();
