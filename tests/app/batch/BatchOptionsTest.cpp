/*
 * Tests ParseBatchOptions on argument lists alone, with no process, settings file or environment
 * involved. One case fills nearly every option and checks the parsed values and the order of the
 * sources. A table pairs bad arguments with the exact Error text. Another table shows that each
 * wget-style short or grouped form parses to the same options as its long spelling. Every check
 * reads only the returned TParsedOptions: its Error string and, when that is empty, its Options.
 */
#include <gtest/gtest.h>

#include "app/batch/BatchOptions.h"

TEST(BatchOptions, SourcesKeepTheirOrderAndOptionsTakeTheirValues)
{
    // URLs and "--add" list files are mixed, in both the spaced and the "=" spelling. After "--",
    // "--odd" is taken as a source and not as an option.
    const TParsedOptions parsed = ParseBatchOptions(
        {"http://a/1", "--add",      "l1.txt",      "--dest=out",     "--existing",   "resume",
         "--timeout",  "5",          "--retries=0", "--retry-failed", "--add=l2.txt", "--ca-file=ca.pem",
         "--insecure", "--ftp-mode", "passive",     "--parallel",     "16",           "--",
         "--odd",      "ftp://b/2"});
    // ASSERT rather than EXPECT, so that Options is never read after a failed parse.
    ASSERT_EQ(parsed.Error, "");
    const TBatchOptions &o = parsed.Options;
    ASSERT_EQ(o.Sources.size(), 5u);
    // The first member is IsListFile: true only for the two names given with --add.
    const std::pair<bool, std::string> expected[] = {
        {false, "http://a/1"}, {true, "l1.txt"}, {true, "l2.txt"}, {false, "--odd"}, {false, "ftp://b/2"}};
    for (size_t i = 0; i < 5; ++i) {
        // Streaming i names the failing position in the message.
        EXPECT_EQ(o.Sources[i].IsListFile, expected[i].first) << i;
        EXPECT_EQ(o.Sources[i].Text, expected[i].second) << i;
    }
    EXPECT_EQ(o.Destination, "out");
    EXPECT_EQ(o.Existing, exResume);
    EXPECT_EQ(o.CAFile, "ca.pem");
    EXPECT_TRUE(o.Insecure);
    EXPECT_EQ(o.FtpMode, fmPassive);
    // Neither -v, -q nor --log-level is given, so Output keeps ocResults.
    EXPECT_EQ(o.Output, ocResults);
    // A LogLevel of zero means the level saved in the settings is used.
    EXPECT_FALSE(o.LogLevel) << "the settings' level";
    EXPECT_EQ(o.Timeout, 5);
    EXPECT_EQ(o.Retries, 0);
    EXPECT_EQ(o.Parallel, 16);
    EXPECT_TRUE(o.RetryFailed);
    EXPECT_FALSE(o.NoSave);

    // With nothing but a URL, every numeric option and RetryFailed stay zero or false, which
    // leaves them to the settings.
    const TBatchOptions plain = ParseBatchOptions({"https://a/1"}).Options;
    EXPECT_FALSE(plain.Timeout || plain.Retries || plain.Parallel || plain.RetryFailed)
        << "the settings decide";
    // 1 is the lowest value --parallel accepts, and it must read back as 1, distinct from the
    // unset zero.
    EXPECT_EQ(ParseBatchOptions({"--parallel=1"}).Options.Parallel, 1);
    EXPECT_FALSE(plain.CAFile);
    EXPECT_FALSE(plain.Insecure) << "certificates are checked unless asked otherwise";
    // FtpMode tests false when no --ftp-mode is given; the "=" form below must give fmActive.
    EXPECT_FALSE(plain.FtpMode) << "the setting's mode unless asked otherwise";
    EXPECT_EQ(ParseBatchOptions({"--ftp-mode=active"}).Options.FtpMode, fmActive);
}

TEST(BatchOptions, Errors)
{
    // Each pair is an argument list and the exact Error it must produce. An empty "=" value counts
    // as missing. Flags without a value reject "=value" as unknown options. Long names must match
    // whole, so --destination is not --dest. The message names the option as typed (-t, -T). In a
    // group, the letter that lacks its value (-qP) or is unknown (-qz) is reported alone. The
    // ranges are: --timeout 1 to 86400, --retries 0 to 100, --parallel 1 to 16, and -t/--tries 1
    // to 101.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--existing", "sometimes"}, "--existing takes skip, replace, rename or resume, not \"sometimes\""},
        {{"--existing"}, "option --existing needs a value"},
        {{"--add"}, "option --add needs a value"},
        {{"--add="}, "option --add needs a value"},
        {{"--dest"}, "option --dest needs a value"},
        {{"--ca-file"}, "option --ca-file needs a value"},
        {{"--ftp-mode", "extended"}, "--ftp-mode takes active or passive, not \"extended\""},
        {{"--ftp-mode="}, "option --ftp-mode needs a value"},
        {{"--insecure=yes"}, "unknown option --insecure=yes"},
        {{"--quiet", "--detailed"}, "--detailed and --quiet exclude each other"},
        {{"-x"}, "unknown option -x"},
        {{"--destination", "d"}, "unknown option --destination"},
        {{"--timeout", "0"}, "--timeout takes a number from 1 to 86400, not \"0\""},
        {{"--timeout", "86401"}, "--timeout takes a number from 1 to 86400, not \"86401\""},
        {{"--timeout=-5"}, "--timeout takes a number from 1 to 86400, not \"-5\""},
        {{"--retries", "101"}, "--retries takes a number from 0 to 100, not \"101\""},
        {{"--retries", "three"}, "--retries takes a number from 0 to 100, not \"three\""},
        {{"--parallel", "0"}, "--parallel takes a number from 1 to 16, not \"0\""},
        {{"--parallel", "17"}, "--parallel takes a number from 1 to 16, not \"17\""},
        {{"--parallel", "4x"}, "--parallel takes a number from 1 to 16, not \"4x\""},
        {{"--parallel"}, "option --parallel needs a value"},
        {{"-P"}, "option -P needs a value"},
        {{"-qP"}, "option -P needs a value"},
        {{"-t", "0"}, "-t takes a number from 1 to 101, not \"0\""},
        {{"--tries=102"}, "--tries takes a number from 1 to 101, not \"102\""},
        {{"-T", "0"}, "-T takes a number from 1 to 86400, not \"0\""},
        {{"-qz"}, "unknown option -z"},
        {{"-"}, "unknown option -"},
        {{"--log-level", "loud"}, "--log-level takes basic or detailed, not \"loud\""},
        {{"-v", "-q"}, "--verbose and --quiet exclude each other"},
        {{"--log-level=basic", "--quiet"}, "--log-level and --quiet exclude each other"},
        {{"--continue=yes"}, "unknown option --continue=yes"},
    };
    // args.front() identifies the failing case.
    for (const auto &[args, error] : cases)
        EXPECT_EQ(ParseBatchOptions(args).Error, error) << args.front();
}

// The short options wget users type do what their long forms do, grouped or not.
TEST(BatchOptions, ShortOptionsAreTheirLongForms)
{
    // -t counts tries, so it is one more than --retries: -t 1 is --retries 0, -t4 is --retries 3,
    // and --tries=101 is --retries 100. "-i-" is --add with "-" for standard input. A group such
    // as -cqP expands letter by letter, and its last letter takes the next argument. The last pair
    // shows that --log-level detailed alone also sets the Output that -v sets.
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"-P", "out"}, {"--dest", "out"}},
        {{"-Pout"}, {"--dest=out"}},
        {{"-c"}, {"--existing", "resume"}},
        {{"--continue"}, {"--existing", "resume"}},
        {{"-T", "5"}, {"--timeout", "5"}},
        {{"-t", "1"}, {"--retries", "0"}},
        {{"-t4"}, {"--retries", "3"}},
        {{"--tries=101"}, {"--retries", "100"}},
        {{"-i", "l.txt", "-i-"}, {"--add", "l.txt", "--add", "-"}},
        {{"-qc"}, {"--quiet", "--existing", "resume"}},
        {{"-cqP", "d"}, {"--existing", "resume", "--quiet", "--dest", "d"}},
        {{"-v"}, {"--verbose"}},
        {{"-V"}, {"--version"}},
        {{"-h"}, {"--help"}},
        {{"--detailed"}, {"--log-level", "detailed"}},
        {{"--log-level", "detailed"}, {"-v", "--log-level=detailed"}},
    };
    // Compares only the sources, destination, existing mode, timeout, retries, output, log level,
    // help and version. The other options are not part of this comparison.
    auto same = [](const TBatchOptions &a, const TBatchOptions &b) {
        auto sources = [](const TBatchOptions &o) {
            std::vector<std::pair<bool, std::string>> list;
            for (const TEntrySource &source : o.Sources)
                list.emplace_back(source.IsListFile, source.Text);
            return list;
        };
        return sources(a) == sources(b) && a.Destination == b.Destination && a.Existing == b.Existing &&
               a.Timeout == b.Timeout && a.Retries == b.Retries && a.Output == b.Output &&
               a.LogLevel == b.LogLevel && a.Help == b.Help && a.Version == b.Version;
    };
    for (const auto &[shortForm, longForm] : cases) {
        // Every failure inside the loop is labelled with the short form's first argument.
        SCOPED_TRACE(shortForm.front());
        const TParsedOptions a = ParseBatchOptions(shortForm);
        const TParsedOptions b = ParseBatchOptions(longForm);
        ASSERT_EQ(a.Error, "");
        ASSERT_EQ(b.Error, "");
        EXPECT_TRUE(same(a.Options, b.Options));
    }
    // -v switches Output to ocLog but leaves the level itself to the settings. Only --log-level
    // sets LogLevel, and "basic" gives 1.
    const TBatchOptions verbose = ParseBatchOptions({"-v"}).Options;
    EXPECT_EQ(verbose.Output, ocLog);
    EXPECT_FALSE(verbose.LogLevel) << "the settings' level";
    EXPECT_EQ(ParseBatchOptions({"-q"}).Options.Output, ocQuiet);
    EXPECT_EQ(ParseBatchOptions({"--log-level", "basic"}).Options.LogLevel, 1);
    EXPECT_EQ(ParseBatchOptions({"--settings", "a.ini"}).Options.SettingsFile, "a.ini");
}
