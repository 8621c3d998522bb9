#include <gtest/gtest.h>

#include "app/batch/BatchOptions.h"

TEST(BatchOptions, SourcesKeepTheirOrderAndOptionsTakeTheirValues)
{
    const TParsedOptions parsed =
        ParseBatchOptions({"http://a/1", "--add", "l1.txt", "--dest=out", "--existing", "resume",
                           "--add=l2.txt", "--", "--odd", "ftp://b/2"});
    ASSERT_EQ(parsed.Error, "");
    const TBatchOptions &o = parsed.Options;
    ASSERT_EQ(o.Sources.size(), 5u);
    const std::pair<bool, std::string> expected[] = {
        {false, "http://a/1"}, {true, "l1.txt"}, {true, "l2.txt"}, {false, "--odd"}, {false, "ftp://b/2"}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(o.Sources[i].IsListFile, expected[i].first) << i;
        EXPECT_EQ(o.Sources[i].Text, expected[i].second) << i;
    }
    EXPECT_EQ(o.Destination, "out");
    EXPECT_EQ(o.Existing, exResume);
    EXPECT_EQ(o.Log, lcSettings);
    EXPECT_FALSE(o.NoSave);
}

TEST(BatchOptions, Errors)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--existing", "sometimes"},
        {"--existing"},
        {"--add"},
        {"--add="},
        {"--dest"},
        {"--quiet", "--detailed"},
        {"-x"},
        {"--destination", "d"},
    };
    for (const auto &args : cases)
        EXPECT_NE(ParseBatchOptions(args).Error, "") << args.front();
}
