/*
 * Reads the batch command's arguments against the shared option table and builds the --help text
 * from that same table. ParseBatchOptions walks the arguments once. A word that is not an option
 * becomes a URL source, and "--" ends the options. A long option goes to ReadLong and a group of
 * short ones to ReadShort, and both pass each option through Apply, which hands it to the spec's
 * own Apply on a TOptionState. Once every argument is read, the quiet and log choices are checked
 * against each other and folded into one output choice. BatchUsage puts fixed paragraphs around
 * OptionLines, which uses Wrap to lay out each option's help.
 */
#include "app/batch/BatchOptions.h"

#include <sstream>

#include "app/batch/OptionTable.h"

namespace {

// Compares the whole text before any "=", dashes included, for exact equality, so an abbreviated
// name matches nothing and is reported as unknown.
const TOptionSpec *FindLong(const std::string &name)
{
    for (const TOptionSpec &spec : BatchOptionTable()) {
        if (name == spec.Long)
            return &spec;
    }
    return nullptr;
}

// A Short of 0 marks a spec without a short form; the check keeps such specs out of the search.
const TOptionSpec *FindShort(char name)
{
    for (const TOptionSpec &spec : BatchOptionTable()) {
        if (spec.Short != 0 && name == spec.Short)
            return &spec;
    }
    return nullptr;
}

// An empty value, as in "--dest=", is refused unless the spec sets EmptyValue. Switches always
// arrive here with an empty value. The result is an error text, or empty on success.
std::string Apply(TOptionState &state, const TOptionSpec &spec, const std::string &name,
                  const std::string &value)
{
    if (spec.Value != nullptr && value.empty() && !spec.EmptyValue)
        return "option " + name + " needs a value";
    return spec.Apply(state, name, value);
}

// A long option, with its value after "=" or as the next argument.
std::string ReadLong(TOptionState &state, const std::vector<std::string> &args, size_t &i)
{
    const std::string &arg = args[i];
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const TOptionSpec *spec = FindLong(name);
    // A switch given a value is no option this program knows.
    if (spec == nullptr || (spec->Value == nullptr && equals != std::string::npos))
        return "unknown option " + arg;
    if (spec->Value == nullptr)
        return Apply(state, *spec, name, std::string());
    if (equals != std::string::npos)
        return Apply(state, *spec, name, arg.substr(equals + 1));
    // With the value in the next argument, i is advanced so that the caller's loop does not read
    // that value again as a source: "--dest dir" consumes both words.
    if (i + 1 >= args.size())
        return "option " + name + " needs a value";
    return Apply(state, *spec, name, args[++i]);
}

// A group of short options ("-qc", "-P", "-Pdir"): an option that takes a value takes the rest of
// the group, or the next argument when the group ends with it.
std::string ReadShort(TOptionState &state, const std::vector<std::string> &args, size_t &i)
{
    const std::string &arg = args[i];
    // Starts at 1 to pass the leading "-". For "-qP dir", q is applied as a switch, and P ends the
    // group, so it takes "dir" and advances i.
    for (size_t at = 1; at < arg.size(); ++at) {
        const std::string name = std::string("-") + arg[at];
        const TOptionSpec *spec = FindShort(arg[at]);
        if (spec == nullptr)
            return "unknown option " + name;
        if (spec->Value == nullptr) {
            // A failing switch stops the whole group; the letters after it are not read.
            const std::string error = Apply(state, *spec, name, std::string());
            if (!error.empty())
                return error;
            continue;
        }
        // Everything after a value option's letter is its value, even letters that name options
        // themselves: "-Pqc" gives P the value "qc".
        if (at + 1 < arg.size())
            return Apply(state, *spec, name, arg.substr(at + 1));
        if (i + 1 >= args.size())
            return "option " + name + " needs a value";
        return Apply(state, *spec, name, args[++i]);
    }
    return std::string();
}

// Words into lines of at most width characters. No line but the first begins with "-", which would
// read as an option of its own: such a word takes the word before it along.
std::vector<std::string> Wrap(const std::string &text, size_t width)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    std::vector<std::string> lines;
    std::vector<std::string> line;
    size_t length = 0;
    for (const std::string &word : words) {
        // A word is moved to a new line only when the line already holds one. A single word longer
        // than width therefore stands alone on a line that exceeds width.
        if (!line.empty() && length + 1 + word.size() > width) {
            std::vector<std::string> carried;
            // Only a line of two or more words gives one up, so the line pushed below is never
            // empty. The carried word's length starts the count of the next line.
            if (word.starts_with('-') && line.size() > 1) {
                carried.push_back(line.back());
                line.pop_back();
            }
            std::string joined;
            for (const std::string &w : line)
                joined += (joined.empty() ? "" : " ") + w;
            lines.push_back(joined);
            line = carried;
            length = carried.empty() ? 0 : carried.front().size();
        }
        length += (line.empty() ? 0 : 1) + word.size();
        line.push_back(word);
    }
    std::string joined;
    for (const std::string &w : line)
        joined += (joined.empty() ? "" : " ") + w;
    // Help text without any words gives no lines, and OptionLines then prints nothing for that
    // option, not even its names.
    if (!joined.empty())
        lines.push_back(joined);
    return lines;
}

// "  -P, --dest DIR          download into DIR ...", the description wrapped at 79 columns.
std::string OptionLines()
{
    // Descriptions start at column 26, which leaves 79 - 26 = 53 columns for their wrapped words.
    constexpr size_t column = 26;
    constexpr size_t width = 79;
    std::string text;
    for (const TOptionSpec &spec : BatchOptionTable()) {
        // Six spaces stand in for "  -P, ", so long names line up whether or not an option has a
        // short form.
        std::string names = spec.Short != 0 ? std::string("  -") + spec.Short + ", " : std::string(6, ' ');
        names += spec.Long;
        if (spec.Value != nullptr)
            names += std::string(" ") + spec.Value;
        // Names of 20 characters get 6 spaces to reach column 26. Names of 25 or more get just 2
        // spaces, so their first description line starts later and can run past 79.
        names += std::string(names.size() + 2 <= column ? column - names.size() : 2, ' ');
        const std::vector<std::string> lines = Wrap(spec.Help, width - column);
        for (size_t i = 0; i < lines.size(); ++i)
            text += (i == 0 ? names : std::string(column, ' ')) + lines[i] + "\n";
    }
    return text;
}

} // namespace

TParsedOptions ParseBatchOptions(const std::vector<std::string> &args)
{
    TParsedOptions parsed;
    TOptionState state(parsed.Options);
    bool optionsEnded = false;
    // Stops at the first error. ReadLong and ReadShort may move i past a value they took.
    for (size_t i = 0; i < args.size() && parsed.Error.empty(); ++i) {
        const std::string &arg = args[i];
        // An empty argument is kept as a URL source. A lone "-" falls through to the last branch
        // and is reported as an unknown option.
        if (optionsEnded || arg.empty() || arg[0] != '-')
            parsed.Options.Sources.push_back({false, arg});
        else if (arg == "--")
            optionsEnded = true;
        else if (arg.starts_with("--"))
            parsed.Error = ReadLong(state, args, i);
        else if (arg.size() > 1)
            parsed.Error = ReadShort(state, args, i);
        else
            parsed.Error = "unknown option " + arg;
    }
    if (!parsed.Error.empty())
        return parsed;
    // Checked after every argument is read, so the order of --quiet and the log option makes no
    // difference.
    if (state.Quiet && !state.LogOption.empty()) {
        parsed.Error = state.LogOption + " and --quiet exclude each other";
        return parsed;
    }
    // Quiet wins, then any log option; with neither, each ended entry is shown (ocResults).
    parsed.Options.Output = state.Quiet ? ocQuiet : state.LogOption.empty() ? ocResults : ocLog;
    return parsed;
}

std::string BatchUsage()
{
    // The option lines come from the same table the parser searches, so the help lists every entry
    // of that table that has help text.
    return "Usage: brisklet-batch [OPTION]... [URL]...\n"
           "Fetch every pending entry of the Brisklet download list in the current directory\n"
           "(Brisklet.ini), after adding the URLs and list files given, and save the statuses.\n"
           "Each entry that ends is shown on a line of its own; on a terminal a progress line\n"
           "shows the running transfers.\n"
           "\n" +
           OptionLines() +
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
           "  XDG_CONFIG_HOME\n"
           "           where user-dirs.dirs names the desktop's download directory\n"
           "           (~/.config by default)\n"
           "\n"
           "Ctrl-C aborts the running entry, saves the list and exits with 130; a second Ctrl-C\n"
           "exits at once.\n"
           "\n"
           "Exit status:\n"
           "  0    every entry ended transferred or skipped, or none was pending\n"
           "  1    an entry failed or was aborted, entries stayed pending because the\n"
           "       destination directory was refused, an error was reported, or the settings\n"
           "       file could not be read or saved\n"
           "  2    a usage error: an unknown option, a wrong value, a URL or list file that\n"
           "       cannot be used; nothing was changed. Or another Brisklet works on the same\n"
           "       settings file\n"
           "  130  interrupted by Ctrl-C (128 plus the signal's number for SIGTERM, SIGHUP)\n";
}
