#include "app/batch/BatchOptions.h"

#include "settings/Globals.h"
#include "util/Numbers.h"

namespace {

bool TakeValue(const std::vector<std::string> &args, size_t &i, const std::string &name, std::string &value,
               std::string &error)
{
    const std::string &arg = args[i];
    if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
        value = arg.substr(name.size() + 1);
    } else if (i + 1 < args.size()) {
        value = args[++i];
    } else {
        error = "option " + name + " needs a value";
        return false;
    }
    if (value.empty()) {
        error = "option " + name + " needs a value";
        return false;
    }
    return true;
}

bool Matches(const std::string &arg, const std::string &name)
{
    return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
}

bool ReadExisting(const std::string &value, TExistingChoice &choice)
{
    if (value == "skip")
        choice = exSkip;
    else if (value == "replace")
        choice = exReplace;
    else if (value == "resume")
        choice = exResume;
    else
        return false;
    return true;
}

bool ReadNumber(const std::string &name, const std::string &value, int min, int max,
                std::optional<int> &number, std::string &error)
{
    const auto parsed = ParseDecimal(value, static_cast<uint64_t>(max));
    if (!parsed || static_cast<int>(*parsed) < min) {
        error = name + " takes a number from " + std::to_string(min) + " to " + std::to_string(max) +
                ", not \"" + value + "\"";
        return false;
    }
    number = static_cast<int>(*parsed);
    return true;
}

} // namespace

TParsedOptions ParseBatchOptions(const std::vector<std::string> &args)
{
    TParsedOptions parsed;
    TBatchOptions &options = parsed.Options;
    std::string &error = parsed.Error;
    bool optionsEnded = false;
    bool detailed = false;
    bool quiet = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-') {
            options.Sources.push_back({false, arg});
            continue;
        }
        std::string value;
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--version") {
            options.Version = true;
        } else if (arg == "--detailed") {
            detailed = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--no-save") {
            options.NoSave = true;
        } else if (arg == "--retry-failed") {
            options.RetryFailed = true;
        } else if (Matches(arg, "--timeout")) {
            if (!TakeValue(args, i, "--timeout", value, error) ||
                !ReadNumber("--timeout", value, 1, MaxTimeout, options.Timeout, error))
                return parsed;
        } else if (Matches(arg, "--retries")) {
            if (!TakeValue(args, i, "--retries", value, error) ||
                !ReadNumber("--retries", value, 0, MaxRetries, options.Retries, error))
                return parsed;
        } else if (Matches(arg, "--add")) {
            if (!TakeValue(args, i, "--add", value, error))
                return parsed;
            options.Sources.push_back({true, value});
        } else if (Matches(arg, "--dest")) {
            if (!TakeValue(args, i, "--dest", value, error))
                return parsed;
            options.Destination = value;
        } else if (Matches(arg, "--existing")) {
            if (!TakeValue(args, i, "--existing", value, error))
                return parsed;
            if (!ReadExisting(value, options.Existing)) {
                error = "--existing takes skip, replace or resume, not \"" + value + "\"";
                return parsed;
            }
        } else {
            error = "unknown option " + arg;
            return parsed;
        }
    }
    if (detailed && quiet) {
        error = "--detailed and --quiet exclude each other";
        return parsed;
    }
    options.Log = detailed ? lcDetailed : quiet ? lcQuiet : lcSettings;
    return parsed;
}

std::string BatchUsage()
{
    return "Usage: brisklet-batch [OPTION]... [URL]...\n"
           "Fetch every pending entry of the Brisklet download list in the current directory\n"
           "(Brisklet.ini), after adding the URLs and list files given, and save the statuses.\n"
           "\n"
           "  --add FILE          add every line of the list file FILE as an entry\n"
           "  --dest DIR          download into DIR for this run (the saved setting stays)\n"
           "  --existing MODE     what to do with a local file that exists when no one is asked:\n"
           "                      skip (the default without a terminal), replace, or resume\n"
           "  --timeout S         give up a connection that stays silent for S seconds\n"
           "                      (for this run; the Timeout setting, 60 by default)\n"
           "  --retries N         try an entry N more times after a failure that may pass\n"
           "                      (for this run; the Retries setting, 3 by default; 0: none)\n"
           "  --retry-failed      make the failed and aborted entries pending before the run\n"
           "  --detailed          log at the Detailed level for this run\n"
           "  --quiet             log nothing; show only messages, failed entries and prompts\n"
           "  --no-save           leave Brisklet.ini as it was\n"
           "  -h, --help          show this help and exit\n"
           "      --version       show the version and exit\n"
           "\n"
           "URLs begin with http:// or ftp://. A URL already in the list is not added again: its\n"
           "failed or aborted entry is fetched again, a transferred one is counted as skipped.\n"
           "\n"
           "A time-out, a dropped connection or a busy server (HTTP 408, 429, 500, 502, 503, 504;\n"
           "FTP 421, 425, 426, 450, 451) is retried after 1, 2, 4 ... seconds (at most 60, or as\n"
           "long as the server asks, up to 10 minutes), continuing the partial file. The list is\n"
           "saved as the run goes, so that a run killed half-way loses little.\n"
           "\n"
           "On a terminal, the questions about existing files and HTTP credentials are asked\n"
           "there. HTTP credentials can be given in the environment variables BRISKLET_USER and\n"
           "BRISKLET_PASSWORD; they are tried once for each entry that the server refuses\n"
           "without them.\n"
           "\n"
           "Ctrl-C aborts the running entry, saves the list and exits with 130; a second Ctrl-C\n"
           "exits at once.\n"
           "\n"
           "Exit status: 0 when every entry ended transferred or skipped, 1 when any failed or\n"
           "was aborted (or the list could not be saved), 2 for a usage error or when another\n"
           "Brisklet uses the same Brisklet.ini.\n";
}
