#include "app/batch/BatchOptions.h"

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
        } else if (arg == "--insecure") {
            options.Insecure = true;
        } else if (Matches(arg, "--add")) {
            if (!TakeValue(args, i, "--add", value, error))
                return parsed;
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
           "                      (FTP only; an HTTP file is replaced)\n"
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
           "URLs begin with http://, https:// or ftp://. An https server's certificate must be\n"
           "trusted by the system (SSL_CERT_FILE and SSL_CERT_DIR apply), by the CA file of the\n"
           "settings or by --ca-file. On a terminal, the questions about existing files and HTTP\n"
           "credentials are asked there. HTTP credentials can be given in the environment\n"
           "variables BRISKLET_USER and BRISKLET_PASSWORD; they are tried once for each entry\n"
           "that the server refuses without them.\n"
           "\n"
           "Ctrl-C aborts the running entry, saves the list and exits with 130; a second Ctrl-C\n"
           "exits at once.\n"
           "\n"
           "Exit status: 0 when every entry ended transferred or skipped, 1 when any failed or\n"
           "was aborted (or the list could not be saved), 2 for a usage error.\n";
}
