/*
 * Tests for reading a version page: which META lines yield the zox fields, and how the date text
 * becomes a date value. The first test puts each line alone inside a small HTML page, then reads
 * name, date, author and url from separate lines. The second test checks accepted and rejected
 * date forms, including leap days; every rejected form gives 0.
 */
#include "manager/VersionPage.h"

#include <gtest/gtest.h>

#include "util/Clock.h"

TEST(VersionPage, FieldsAreReadFromTheMetaLines)
{
    struct TCase
    {
        const char *Line;
        const char *Version; // what zox-version holds afterwards ("" none)
    };
    const TCase cases[] = {
        {R"(<META HTTP-EQUIV="zox-version" CONTENT="2.0.0.1">)", "2.0.0.1"},
        {R"(<META HTTP-EQUIV="ZOX-Version" content="x" CONTENT="2.1">)", "2.1"},
        {R"(<meta http-equiv="zox-version" CONTENT="2.2">)", ""},   // the marker's case counts
        {R"(<META HTTP-EQUIV = "zox-version" CONTENT="2.3">)", ""}, // "=" right after it
        {R"(<META HTTP-EQUIV="box-version" CONTENT="2.4">)", ""},   // only zox names
        {R"(<META HTTP-EQUIV="zox-version" CONTENT=2.5>)", ""},     // value in quotes
        {R"(<META HTTP-EQUIV="zox-version">)", ""},                 // no value
        {R"(<META HTTP-EQUIV="zox-version" CONTENT="2.6"><META HTTP-EQUIV="zox-url" CONTENT="u">)", "2.6"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Line);
        // Each case line sits between an opening and a closing html line with CRLF endings, so the
        // parser meets it as a middle line of a page.
        const TVersionPageInfo info = ParseVersionPage(std::string("<html>\r\n") + c.Line + "\r\n</html>");
        EXPECT_EQ(info.Version, c.Version);
        // At most one field a line: the url on the version's line is not read.
        EXPECT_EQ(info.URL, "");
    }

    const TVersionPageInfo info =
        ParseVersionPage("<META HTTP-EQUIV=\"zox-name\" CONTENT=\"brisklet\">\n"
                         "<META HTTP-EQUIV=\"zox-date\" CONTENT=\"Sep 02, 1998\">\n"
                         "<META HTTP-EQUIV=\"zox-author\" CONTENT=\"The Maker\">\n"
                         "<META HTTP-EQUIV=\"zox-url\" CONTENT=\"http://h/brisklet-2.tar.gz\">");
    EXPECT_EQ(info.Name, "brisklet");
    EXPECT_EQ(info.Author, "The Maker");
    EXPECT_EQ(info.URL, "http://h/brisklet-2.tar.gz");
    // The date field goes through the same parsing as ParseVersionDate, so it is compared with the
    // encoded value, not with the text.
    EXPECT_EQ(info.Date, EncodeDateTime(1998, 9, 2));
}

TEST(VersionPage, DateForms)
{
    EXPECT_EQ(ParseVersionDate("Sep 02, 1998"), EncodeDateTime(1998, 9, 2));
    EXPECT_EQ(ParseVersionDate("dec 31, 2024"), EncodeDateTime(2024, 12, 31));
    // Two spaces before a one-digit day give the same date as a zero-padded day.
    EXPECT_EQ(ParseVersionDate("Sep  2, 1998"), EncodeDateTime(1998, 9, 2));
    // Each failing form gives 0 instead of a date: an unknown month, a missing comma, a day out of
    // range for its month, or empty text.
    EXPECT_EQ(ParseVersionDate("Foo 02, 1998"), 0);
    EXPECT_EQ(ParseVersionDate("Sep 02 1998"), 0);
    EXPECT_EQ(ParseVersionDate("Sep 32, 1998"), 0);
    // 2024 is a leap year and 2023 is not, so only the first February 29 is a date.
    EXPECT_EQ(ParseVersionDate("Feb 29, 2024"), EncodeDateTime(2024, 2, 29));
    EXPECT_EQ(ParseVersionDate("Feb 29, 2023"), 0);
    EXPECT_EQ(ParseVersionDate("Apr 31, 2023"), 0);
    EXPECT_EQ(ParseVersionDate(""), 0);
}
