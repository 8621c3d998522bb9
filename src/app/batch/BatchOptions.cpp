#include "app/batch/BatchOptions.h"

#include <algorithm>

#include "settings/Globals.h"
#include "util/Numbers.h"

namespace {

bool TakeValue(const std::vector<std::string> &args, size_t &i, const std::string &name, std::string &value,
               std::string &error, bool mayBeEmpty = false)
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
    if (value.empty() && !mayBeEmpty) {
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
    else if (value == "rename")
        choice = exRename;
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
    bool standardInput = false;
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
        } else if (Matches(arg, "--parallel")) {
            if (!TakeValue(args, i, "--parallel", value, error) ||
                !ReadNumber("--parallel", value, 1, MaxSimultaneousTransfers, options.Parallel, error))
                return parsed;
        } else if (arg == "--no-proxy") {
            options.NoProxy = true;
        } else if (arg == "--insecure") {
            options.Insecure = true;
        } else if (Matches(arg, "--add")) {
            if (!TakeValue(args, i, "--add", value, error))
                return parsed;
            if (value == StandardInputName) {
                if (standardInput) {
                    error = "standard input can be read only once (--add - is given twice)";
                    return parsed;
                }
                standardInput = true;
            }
            options.Sources.push_back({true, value});
        } else if (Matches(arg, "--dest")) {
            if (!TakeValue(args, i, "--dest", value, error))
                return parsed;
            options.Destination = value;
        } else if (Matches(arg, "--ca-file")) {
            if (!TakeValue(args, i, "--ca-file", value, error))
                return parsed;
            options.CAFile = value;
        } else if (Matches(arg, "--existing")) {
            if (!TakeValue(args, i, "--existing", value, error))
                return parsed;
            if (!ReadExisting(value, options.Existing)) {
                error = "--existing takes skip, replace, rename or resume, not \"" + value + "\"";
                return parsed;
            }
        } else if (Matches(arg, "--user-agent")) {
            if (!TakeValue(args, i, "--user-agent", value, error, true))
                return parsed;
            // It goes into a request header as it is.
            if (std::any_of(value.begin(), value.end(), [](unsigned char c) { return c < 32 || c == 127; })) {
                error = "--user-agent must not hold control characters";
                return parsed;
            }
            options.UserAgent = value;
        } else if (Matches(arg, "--ftp-mode")) {
            if (!TakeValue(args, i, "--ftp-mode", value, error))
                return parsed;
            options.FtpMode = FtpModeFromName(value);
            if (!options.FtpMode) {
                error = "--ftp-mode takes active or passive, not \"" + value + "\"";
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
           "  --add FILE          add the URLs of the list file FILE, one a line (\"-\" reads\n"
           "                      standard input); blank lines and lines beginning with # are\n"
           "                      skipped, blanks around a URL are ignored\n"
           "  --dest DIR          download into DIR for this run (the saved setting stays)\n"
           "  --existing MODE     what to do with a local file that exists when no one is asked:\n"
           "                      skip (the default without a terminal), replace, rename (keep\n"
           "                      both: the download is saved as name.1.ext, name.2.ext and so\n"
           "                      on), or resume\n"
           "  --timeout S         give up a connection that stays silent for S seconds\n"
           "                      (for this run; the Timeout setting, 60 by default)\n"
           "  --retries N         try an entry N more times after a failure that may pass\n"
           "                      (for this run; the Retries setting, 3 by default; 0: none)\n"
           "  --parallel N        transfer up to N entries at once (1 to 16) in this run; the\n"
           "                      Simultaneous Transfers setting (1 by default) stays\n"
           "  --retry-failed      make the failed and aborted entries pending before the run\n"
           "  --user-agent TEXT   send TEXT as the User-Agent of HTTP requests in this run\n"
           "                      (an empty TEXT sends none; the setting stays)\n"
           "  --ftp-mode MODE     how FTP data connections open in this run: active (the server\n"
           "                      connects back; an entry it refuses is tried once more in\n"
           "                      passive mode) or passive (this side connects, as firewalls\n"
           "                      and NAT need); the setting stays\n"
           "  --no-proxy          leave the proxy variables of the environment unused; a proxy\n"
           "                      named in the settings is still used\n"
           "  --ca-file FILE      trust the certificates in FILE (PEM) for https in this run,\n"
           "                      besides the system's\n"
           "  --insecure          check no https certificate in this run (a warning for each\n"
           "                      connection); anyone on the way can read and change the data\n"
           "  --detailed          log at the Detailed level for this run\n"
           "  --quiet             log nothing; show only messages, failed entries and prompts\n"
           "  --no-save           leave Brisklet.ini as it was\n"
           "  -h, --help          show this help and exit\n"
           "      --version       show the version and exit\n"
           "\n"
           "URLs begin with http://, https:// or ftp://; an IPv6 address stands in brackets\n"
           "(http://[::1]:8080/file). An https server's certificate must be trusted by the\n"
           "system (SSL_CERT_FILE and SSL_CERT_DIR apply), by the CA file of the settings or by\n"
           "--ca-file. A URL already in the list is not added again: its failed or aborted entry\n"
           "is fetched again, a transferred one is counted as skipped.\n"
           "\n"
           "A time-out, a dropped connection or a busy server (HTTP 408, 429, 500, 502, 503, 504;\n"
           "FTP 421, 425, 426, 450, 451) is retried after 1, 2, 4 ... seconds (at most 60, or as\n"
           "long as the server asks, up to 10 minutes), continuing the partial file. The list is\n"
           "saved as the run goes, so that a run killed half-way loses little.\n"
           "\n"
           "On a terminal, the questions about existing files and HTTP credentials are asked\n"
           "there.\n"
           "\n"
           "Environment:\n"
           "  BRISKLET_USER, BRISKLET_PASSWORD\n"
           "           HTTP credentials, tried once for each entry that the server refuses\n"
           "           without them\n"
           "  http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY\n"
           "           the proxy for http:// (https://) URLs when the settings name none:\n"
           "           http://[user:password@]host[:port]/ or host[:port], port 80 by default;\n"
           "           an IPv6 host in brackets\n"
           "  no_proxy, NO_PROXY\n"
           "           hosts reached without the proxy, separated by commas: names (each\n"
           "           with the names below it), IPv4 and IPv6 addresses, address/bits, or *\n"
           "  SSL_CERT_FILE, SSL_CERT_DIR\n"
           "           the certificates trusted for https://, in place of the system's\n"
           "\n"
           "Ctrl-C aborts the running entry, saves the list and exits with 130; a second Ctrl-C\n"
           "exits at once.\n"
           "\n"
           "Exit status:\n"
           "  0    every entry ended transferred or skipped, or none was pending\n"
           "  1    an entry failed or was aborted, entries stayed pending because the\n"
           "       destination directory was refused, an error was reported, or Brisklet.ini\n"
           "       could not be read or saved\n"
           "  2    a usage error: an unknown option, a wrong value, a URL or list file that\n"
           "       cannot be used; nothing was changed. Or another Brisklet works on the same\n"
           "       Brisklet.ini\n"
           "  130  interrupted by Ctrl-C (128 plus the signal's number for SIGTERM, SIGHUP)\n";
}
