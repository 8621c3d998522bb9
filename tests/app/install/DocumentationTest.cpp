/*
 * Checks that the batch program's --help, its man page and its bash completion name the same
 * options, that the desktop program's help, man page and completion agree and need no display,
 * that both man pages format without groff warnings, and that the changelog and metadata name the
 * built version. HelpOptions parses BatchUsage into names, a value flag and a description;
 * ManPageOptions collects .TP tags under OPTIONS; Complete runs a completion script in bash. The
 * value test asks ParseBatchOptions which description words an option accepts and compares them
 * with what completion offers.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "Tool.h"
#include "app/batch/BatchOptions.h"
#include "support/Files.h"

namespace {

const std::string ManPage = BRISKLET_DATA_BUILD_DIR "/brisklet-batch.1";
const std::string Completion = BRISKLET_SOURCE_DIR "/src/app/data/brisklet-batch.bash-completion";
const std::string DesktopCompletion = BRISKLET_SOURCE_DIR "/src/app/data/brisklet.bash-completion";

// Splits with getline: a trailing newline adds no empty last line, and an empty text gives no
// lines.
std::vector<std::string> Lines(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Collects the chosen group of every match into a sorted set, so repeats collapse; group 0 is the
// whole match.
std::set<std::string> Matches(const std::string &text, const std::regex &pattern, int group = 0)
{
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
         ++it)
        found.insert((*it)[group]);
    return found;
}

// One option of --help: its names and the description that follows them.
struct THelpOption
{
    std::set<std::string> Names;
    bool TakesValue = false;
    std::string Description;
};

// The option lines of --help: indented, beginning with "-"; the names end where two blanks begin
// the description, which goes on over the following lines indented further.
std::vector<THelpOption> HelpOptions()
{
    std::vector<THelpOption> options;
    bool inOption = false;
    for (const std::string &line : Lines(BatchUsage())) {
        const size_t first = line.find_first_not_of(' ');
        // A blank line or one starting in column 0, such as a heading, ends the current option, so
        // later indented text is not appended to it.
        if (first == std::string::npos || first == 0) {
            inOption = false;
        } else if (line[first] == '-') {
            // With no two-blank gap, end is npos: the whole rest of the line is names and the
            // description stays empty.
            const size_t end = line.find("  ", first);
            const std::string names = line.substr(first, end - first);
            THelpOption option;
            // Group 2 is a name after the line start, a blank or a comma: "-d, --dest DIR" gives
            // {"-d", "--dest"}, and "DIR" is skipped for lacking a dash.
            option.Names = Matches(names, std::regex("(^|[ ,])(--?[A-Za-z0-9][-A-Za-z0-9]*)"), 2);
            // An uppercase word at the end of the names, such as "DIR", marks an option that takes
            // a value.
            option.TakesValue = std::regex_search(names, std::regex(" [A-Z]+$"));
            option.Description = end == std::string::npos ? "" : line.substr(end);
            options.push_back(option);
            inOption = true;
        } else if (inOption) {
            // Continuation lines are joined with a blank; inOption guarantees options.back()
            // exists.
            options.back().Description += " " + line;
        }
    }
    return options;
}

std::set<std::string> AllHelpNames()
{
    std::set<std::string> names;
    for (const THelpOption &option : HelpOptions())
        names.insert(option.Names.begin(), option.Names.end());
    return names;
}

// What the completion offers for the words typed after the command, the last being completed.
std::set<std::string> Complete(const std::vector<std::string> &words, const std::string &file = Completion,
                               const std::string &command = "brisklet-batch")
{
    // "brisklet-batch" becomes "_brisklet_batch", the function the script is expected to define.
    const std::string function = "_" + std::regex_replace(command, std::regex("-"), "_");
    // "bash" is $0, the script file $1 and the words $2 onward, so $# - 1 is the index of the last
    // word in COMP_WORDS: for {"--no"}, $# is 2 and COMP_CWORD is 1, past the command at 0.
    std::vector<std::string> args = {"-c",
                                     "source \"$1\" && COMP_WORDS=(" + command +
                                         " \"${@:2}\") && COMP_CWORD=$(($# - 1)) && " + function +
                                         "; printf '%s\\n' \"${COMPREPLY[@]}\"",
                                     "bash", file};
    args.insert(args.end(), words.begin(), words.end());
    const TToolRun run = RunTool("bash", args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    std::set<std::string> offered;
    for (const std::string &line : Lines(run.Out)) {
        // With an empty COMPREPLY, printf still prints one newline; skipping empty lines turns
        // that into an empty set.
        if (!line.empty())
            offered.insert(line);
    }
    return offered;
}

} // namespace

// The options a man page describes: each is the tag of a .TP paragraph under OPTIONS, a "-"
// written "\-" as roff wants it.
std::set<std::string> ManPageOptions(const std::string &page)
{
    const std::vector<std::string> lines = Lines(ReadFile(page));
    EXPECT_FALSE(lines.empty()) << page;
    std::set<std::string> documented;
    bool inOptions = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Every .SH heading resets the flag, so only tags in the OPTIONS section count.
        if (lines[i].starts_with(".SH"))
            inOptions = lines[i] == ".SH OPTIONS";
        else if (inOptions && lines[i] == ".TP" && i + 1 < lines.size()) {
            // The tag is the line after .TP; a run of "\-" then a letter or digit, then letters,
            // digits or "\-", so "\-\-dest" becomes "--dest".
            for (std::string name :
                 Matches(lines[i + 1], std::regex(R"((\\-)+[A-Za-z0-9](\\-|[A-Za-z0-9])*)")))
                documented.insert(std::regex_replace(name, std::regex(R"(\\-)"), "-"));
        }
    }
    return documented;
}

TEST(Documentation, ManPageDescribesEveryOptionOfHelpAndNoOther)
{
    EXPECT_EQ(ManPageOptions(ManPage), AllHelpNames());
}

// The desktop program answers --help and --version without a window system, and its man page
// describes exactly the options --help names.
TEST(Documentation, DesktopProgramHelpNeedsNoDisplayAndMatchesItsManPage)
{
    // env -u removes these variables, leaving the program no window system to find.
    const std::vector<std::string> withoutDisplay = {"-u", "DISPLAY",         "-u",        "WAYLAND_DISPLAY",
                                                     "-u", "QT_QPA_PLATFORM", BRISKLET_EXE};
    std::vector<std::string> args = withoutDisplay;
    args.push_back("--help");
    const TToolRun help = RunTool("env", args);
    ASSERT_EQ(help.ExitCode, 0) << help.Err;
    EXPECT_TRUE(help.Out.starts_with("Usage: brisklet [options] [URL...]\n")) << help.Out;
    std::set<std::string> named;
    for (const std::string &line : Lines(help.Out)) {
        if (line.starts_with("  -"))
            for (const std::string &name :
                 Matches(line.substr(0, line.find("  ", 2)), std::regex("--?[a-z][-a-z]*")))
                named.insert(name);
    }
    EXPECT_EQ(named, (std::set<std::string>{"--begin-transfer", "--help", "--minimized", "--settings",
                                            "--version", "-h", "-v"}));
    EXPECT_EQ(ManPageOptions(BRISKLET_DATA_BUILD_DIR "/brisklet.1"), named);
    EXPECT_EQ(Complete({"-"}, DesktopCompletion, "brisklet"), named);
    // After --settings the word is a file name, so even "--m" gets no option offered.
    EXPECT_EQ(Complete({"--settings", "--m"}, DesktopCompletion, "brisklet"), std::set<std::string>{})
        << "a file name, not an option";

    args = withoutDisplay;
    args.push_back("--version");
    const TToolRun version = RunTool("env", args);
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, "brisklet " BRISKLET_VERSION "\n");
    args = withoutDisplay;
    args.push_back("--no-such-option");
    const TToolRun unknown = RunTool("env", args);
    EXPECT_EQ(unknown.ExitCode, 2);
    EXPECT_NE(unknown.Err.find("Unknown option 'no-such-option'"), std::string::npos) << unknown.Err;
}

TEST(Documentation, ManPagesFormatWithoutWarnings)
{
    for (const char *page : {"/brisklet.1", "/brisklet-batch.1"}) {
        // -ww turns on all warnings and -z discards the output, so anything on standard error is a
        // warning.
        const TToolRun run =
            RunTool("groff", {"-man", "-Tutf8", "-ww", "-z", BRISKLET_DATA_BUILD_DIR + std::string(page)});
        ASSERT_TRUE(run.Started) << "groff (Debian package groff-base) is missing";
        EXPECT_EQ(run.ExitCode, 0) << page;
        EXPECT_EQ(run.Err, "") << page;
    }
}

TEST(Documentation, CompletionOffersTheOptionsOfHelpAndTheValuesTheyTake)
{
    EXPECT_EQ(Complete({"-"}), AllHelpNames());
    EXPECT_EQ(Complete({"--ex"}), std::set<std::string>{"--existing"});
    EXPECT_EQ(Complete({"--quiet", "--no-s"}), std::set<std::string>{"--no-save"});
    EXPECT_EQ(Complete({"--no"}), (std::set<std::string>{"--no-proxy", "--no-save"}));
    EXPECT_EQ(Complete({"http://host/file"}), std::set<std::string>{});

    // An option whose value is one of a few words: the completion offers exactly the words of its
    // description that the option takes, also after "=" (which bash makes a word of its own).
    const std::string nonsense = "no-such-value";
    for (const THelpOption &option : HelpOptions()) {
        // '-' sorts before letters and digits, so the set's first name is the long form.
        const std::string name = *option.Names.begin(); // "--name" sorts before "-n"
        // Skips options without a value and those that accept any value, nonsense included, since
        // neither has fixed words.
        if (!option.TakesValue || ParseBatchOptions({name, nonsense}).Error.empty())
            continue;
        // A number has no words to offer.
        if (ParseBatchOptions({name, "1"}).Error.empty()) {
            EXPECT_EQ(Complete({name, ""}), std::set<std::string>{}) << name;
            continue;
        }
        std::set<std::string> taken;
        // Candidates are every lowercase run in the description; only those the parser accepts are
        // expected.
        for (const std::string &word : Matches(option.Description, std::regex("[a-z]+"))) {
            if (ParseBatchOptions({name, word}).Error.empty())
                taken.insert(word);
        }
        EXPECT_FALSE(taken.empty()) << name;
        EXPECT_EQ(Complete({name, ""}), taken) << name;
        // bash splits "--name=" into "--name" and "=", so "=" stands as a word of its own.
        EXPECT_EQ(Complete({name, "=", ""}), taken) << name;
    }
}

TEST(Documentation, ChangelogAndMetadataNameThisVersion)
{
    const std::string changelog = ReadFile(BRISKLET_SOURCE_DIR "/src/app/data/changelog");
    EXPECT_TRUE(changelog.starts_with("brisklet (" BRISKLET_VERSION ") ")) << Lines(changelog).front();
    const std::string metadata =
        ReadFile(BRISKLET_SOURCE_DIR "/src/app/data/org.example.brisklet.metainfo.xml");
    std::smatch release;
    // Only the first release element is checked.
    ASSERT_TRUE(std::regex_search(metadata, release, std::regex("<release version=\"([^\"]*)\"")));
    EXPECT_EQ(release[1], BRISKLET_VERSION);
}
