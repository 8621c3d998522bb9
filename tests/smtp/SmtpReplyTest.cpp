/*
 * Checks TSmtpReplyParser, which takes bytes through Feed in any pieces and hands out complete
 * replies through Next. It also checks RFC5322Date, which formats a time in the local zone.
 * Continuation lines such as 250-one fold into one reply with the last line's code and text; a
 * line without a code gives code 0.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "smtp/SmtpClient.h"
#include "smtp/SmtpReply.h"

TEST(SmtpReplyParser, CutsRepliesWhereverTheReadsSplit)
{
    const std::string input = "220 hi there\r\n250-one\r\n250-two\r\n250 three\r\nxyz\n354\r\n";
    const std::vector<std::pair<int, std::string>> expected = {
        {220, "220 hi there"}, {250, "250 three"}, {0, "xyz"}, {354, "354"}};
    // Every split point from 0 to the full length is tried, so every reply boundary and every CR
    // LF pair gets cut apart once.
    for (size_t split = 0; split <= input.size(); ++split) {
        TSmtpReplyParser parser;
        parser.Feed(input.data(), split);
        parser.Feed(input.data() + split, input.size() - split);
        std::vector<std::pair<int, std::string>> got;
        TSmtpReply reply;
        while (parser.Next(reply))
            got.emplace_back(reply.Code, reply.Text);
        EXPECT_EQ(got, expected) << "split at " << split;
    }
}

TEST(SmtpReplyParser, CutsAnEndlessLine)
{
    TSmtpReplyParser parser;
    // A 100000-byte line with no end: nothing is ready until CR LF arrives, and the kept text is
    // cut to MaxLineLength.
    const std::string junk(100000, 'x');
    parser.Feed(junk.data(), junk.size());
    EXPECT_FALSE(parser.HasReply());
    parser.Feed("\r\n", 2);
    TSmtpReply reply;
    ASSERT_TRUE(parser.Next(reply));
    EXPECT_EQ(reply.Text.size(), TSmtpReplyParser::MaxLineLength);
}

TEST(RFC5322Date, FormatsLocalTimeWithItsOffset)
{
    const char *old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    const struct
    {
        const char *tz;
        long long seconds;
        const char *expected;
    } cases[] = {
        {"UTC0", 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
        {"IST-5:30", 1797228609, "Mon, 14 Dec 2026 11:40:09 +0530"},
        {"AAA3", 1797228609, "Mon, 14 Dec 2026 03:10:09 -0300"},
        {"UTC0", 951782400, "Tue, 29 Feb 2000 00:00:00 +0000"},
    };
    for (const auto &c : cases) {
        // tzset makes the C library reread TZ. The cases cover a half-hour offset east, a POSIX
        // offset of 3 west printed as -0300, and a leap day.
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(RFC5322Date(c.seconds), c.expected) << c.tz;
    }
    // The original TZ, or its absence, is put back and reread.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
