/*
 * Describes every option of the batch command as one row: long name, short letter, value name,
 * help paragraph and a function that applies it. Each apply function writes into the TBatchOptions
 * that the TOptionState refers to. It returns a usage error, or an empty string when the value is
 * accepted; switches ignore the value. Helpers above the table parse ranged numbers and fixed
 * words for the rows that need them. The table is built once, at the first call, and returned by
 * reference.
 */
#include "app/batch/OptionTable.h"

#include <algorithm>

#include "util/Numbers.h"

namespace {

// The error names the option as typed, so "-T 0" gives "-T takes a number from 1 to ...". number
// is set only when the value is accepted; on an error it keeps what an earlier occurrence stored.
std::string ReadNumber(const std::string &name, const std::string &value, int min, int max,
                       std::optional<int> &number)
{
    const auto parsed = ParseDecimal(value, static_cast<uint64_t>(max));
    if (!parsed || static_cast<int>(*parsed) < min)
        return name + " takes a number from " + std::to_string(min) + " to " + std::to_string(max) +
               ", not \"" + value + "\"";
    number = static_cast<int>(*parsed);
    return std::string();
}

std::string ReadExisting(TOptionState &state, const std::string &name, const std::string &value)
{
    static const std::pair<const char *, TExistingChoice> choices[] = {
        {"skip", exSkip}, {"replace", exReplace}, {"resume", exResume}, {"rename", exRename}};
    // Words match exactly and case-sensitively; a later --existing or --continue overwrites the
    // choice.
    for (const auto &[word, choice] : choices) {
        if (value == word) {
            state.Options.Existing = choice;
            return std::string();
        }
    }
    return name + " takes skip, replace, rename or resume, not \"" + value + "\"";
}

std::string AskForLog(TOptionState &state, const std::string &option, std::optional<int32_t> level)
{
    // The last option that asks for the log is the one recorded. A level overwrites any earlier
    // one, while --verbose passes none, so "--log-level detailed --verbose" keeps level 2.
    state.LogOption = option;
    if (level)
        state.Options.LogLevel = level;
    return std::string();
}

std::string ReadLogLevel(TOptionState &state, const std::string &name, const std::string &value)
{
    if (value == "basic")
        return AskForLog(state, "--log-level", 1);
    if (value == "detailed")
        return AskForLog(state, "--log-level", 2);
    return name + " takes basic or detailed, not \"" + value + "\"";
}

std::string AddListFile(TOptionState &state, const std::string &, const std::string &value)
{
    // Only "-" is checked for repeats, since standard input can be read once; other file names are
    // added as often as they are given, in the order given.
    if (value == StandardInputName) {
        if (state.StandardInput)
            return "standard input can be read only once (--add - is given twice)";
        state.StandardInput = true;
    }
    state.Options.Sources.push_back({true, value});
    return std::string();
}

std::string ReadUserAgent(TOptionState &state, const std::string &name, const std::string &value)
{
    // It goes into a request header as it is.
    if (std::any_of(value.begin(), value.end(), [](unsigned char c) { return c < 32 || c == 127; }))
        return name + " must not hold control characters";
    state.Options.UserAgent = value;
    return std::string();
}

std::string ReadFtpMode(TOptionState &state, const std::string &name, const std::string &value)
{
    // The parsed mode is stored before the check, so a bad word leaves FtpMode empty as well as
    // returning the error.
    state.Options.FtpMode = FtpModeFromName(value);
    if (!state.Options.FtpMode)
        return name + " takes active or passive, not \"" + value + "\"";
    return std::string();
}

// wget counts the first try among the tries; Brisklet counts the retries after it.
std::string ReadTries(TOptionState &state, const std::string &name, const std::string &value)
{
    std::optional<int> tries;
    // The range 1 to MaxRetries + 1 keeps the stored retries within 0 to MaxRetries: "--tries 1"
    // stores 0 and "--tries 4" stores 3. --tries and --retries write the same field, so the later
    // one wins.
    std::string error = ReadNumber(name, value, 1, MaxRetries + 1, tries);
    if (error.empty())
        state.Options.Retries = *tries - 1;
    return error;
}

using S = TOptionState;
using V = const std::string &;

} // namespace

const std::vector<TOptionSpec> &BatchOptionTable()
{
    // A function-local static, so the rows are made at the first call only, and C++ runs that
    // initialisation once even with several threads.
    static const std::vector<TOptionSpec> table = {
        {"--add", 'i', "FILE",
         "add the URLs of the list file FILE, one a line (\"-\" reads standard input); blank lines and lines "
         "beginning with # are skipped, blanks around a URL are ignored",
         AddListFile},
        {"--dest", 'P', "DIR",
         "download into DIR in this run, made with its parents when missing (the saved setting stays); "
         "without it, into the directory of the settings, at first the desktop's download directory",
         [](S &s, V, V v) {
             // The directory is stored as given; nothing here checks or creates it.
             s.Options.Destination = v;
             return std::string();
         }},
        {"--existing", 0, "MODE",
         "what to do with a local file that exists when no one is asked: skip (the default without a "
         "terminal), replace, rename (keep both: the download is saved as name.1.ext, name.2.ext and so on), "
         "or resume",
         ReadExisting},
        {"--continue", 'c', nullptr, "continue partial files: the same as --existing resume",
         [](S &s, V, V) {
             s.Options.Existing = exResume;
             return std::string();
         }},
        {"--timeout", 'T', "SECONDS",
         "give up a connection that stays silent for SECONDS (for this run; the Timeout setting, 60 by "
         "default)",
         [](S &s, V n, V v) { return ReadNumber(n, v, 1, MaxTimeout, s.Options.Timeout); }},
        {"--retries", 0, "N",
         "try an entry N more times after a failure that may pass (for this run; the Retries setting, 3 by "
         "default; 0: none)",
         [](S &s, V n, V v) { return ReadNumber(n, v, 0, MaxRetries, s.Options.Retries); }},
        {"--tries", 't', "N", "try an entry at most N times in all (1 to 101): the same as --retries N-1",
         ReadTries},
        {"--parallel", 0, "N",
         "transfer up to N entries at once (1 to 16) in this run; the Simultaneous Transfers setting (1 by "
         "default) stays",
         [](S &s, V n, V v) { return ReadNumber(n, v, 1, MaxSimultaneousTransfers, s.Options.Parallel); }},
        {"--retry-failed", 0, nullptr, "make the failed and aborted entries pending before the run",
         [](S &s, V, V) {
             // This only records the request; the entries themselves are not touched here.
             s.Options.RetryFailed = true;
             return std::string();
         }},
        {"--user-agent", 0, "TEXT",
         "send TEXT as the User-Agent of HTTP requests in this run (an empty TEXT sends none; the setting "
         "stays)",
         ReadUserAgent, true},
        {"--ftp-mode", 0, "MODE",
         "how FTP data connections open in this run: active (the server connects back; an entry it refuses "
         "is tried once more in passive mode) or passive (this side connects, as firewalls and NAT need); "
         "the setting stays",
         ReadFtpMode},
        {"--no-proxy", 0, nullptr,
         "leave the proxy variables of the environment unused; a proxy named in the settings is still used",
         [](S &s, V, V) {
             s.Options.NoProxy = true;
             return std::string();
         }},
        {"--ca-file", 0, "FILE",
         "trust the certificates in FILE (PEM) for https in this run, besides the system's",
         [](S &s, V, V v) {
             s.Options.CAFile = v;
             return std::string();
         }},
        {"--insecure", 0, nullptr,
         "check no https certificate in this run (a warning says so); anyone on the way can read "
         "and change the data",
         [](S &s, V, V) {
             s.Options.Insecure = true;
             return std::string();
         }},
        {"--settings", 0, "FILE",
         "keep the settings and the download list in FILE instead of Brisklet.ini in the current directory",
         [](S &s, V, V v) {
             s.Options.SettingsFile = v;
             return std::string();
         }},
        {"--verbose", 'v', nullptr,
         "show the status log as well, at the level of the settings (Basic at first) or of --log-level",
         [](S &s, V, V) { return AskForLog(s, "--verbose", std::nullopt); }},
        {"--log-level", 0, "LEVEL", "show the status log at LEVEL, basic or detailed, in this run",
         ReadLogLevel},
        {"--detailed", 0, nullptr,
         "show the status log at the detailed level: the same as --log-level detailed",
         [](S &s, V, V) { return AskForLog(s, "--detailed", 2); }},
        {"--quiet", 'q', nullptr,
         "show no progress and no line for entries that went well; only messages, failed entries and "
         "prompts",
         [](S &s, V, V) {
             // Quiet is kept in the parser state, not in the options.
             s.Quiet = true;
             return std::string();
         }},
        {"--no-save", 0, nullptr,
         "leave the settings file as it was, and make none (nor a lock file) when there is none",
         [](S &s, V, V) {
             s.Options.NoSave = true;
             return std::string();
         }},
        {"--help", 'h', nullptr, "show this help and exit",
         [](S &s, V, V) {
             s.Options.Help = true;
             return std::string();
         }},
        {"--version", 'V', nullptr, "show the version and exit",
         [](S &s, V, V) {
             s.Options.Version = true;
             return std::string();
         }},
    };
    // Callers get a reference to the one static table, which lives until the program ends.
    return table;
}
