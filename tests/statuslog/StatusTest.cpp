/*
 * Tests the status log: which lines are kept and passed to OnLineAdded at each DebugLevel, how
 * control characters from outside are escaped, and how SaveLogToFile writes lines as CRLF-ended
 * bytes or throws.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QTemporaryDir>

#include "settings/Globals.h"
#include "statuslog/Status.h"
#include "support/Files.h"
#include "util/Exception.h"

TEST(StatusLog, DetailLinesOnlyAtTheDetailedLevel)
{
    TStatusLog log;
    std::vector<std::string> shown;
    int cleared = 0;
    log.OnLineAdded = [&](const std::string &line) { shown.push_back(line); };
    log.OnCleared = [&] { ++cleared; };

    // DebugLevel is global and keeps whatever value the last test set, so each test sets it before
    // logging.
    DebugLevel = 1;
    log.LogLine("Retrieving HTTP Document...");
    log.LogDetail("not at basic");
    DebugLevel = 7;
    // Detail lines are dropped at levels 1 and 7 and kept only at 2, so a higher level does not
    // mean more detail.
    log.LogDetail("not at a level other than 2");
    DebugLevel = 2;
    log.LogDetail("  detail");
    log.LogLine("");
    const std::vector<std::string> expected = {"Retrieving HTTP Document...", "  detail", ""};
    EXPECT_EQ(log.Lines(), expected);
    EXPECT_EQ(shown, expected);
    // Every line ends with CR LF, the empty last one included.
    EXPECT_EQ(log.Text(), "Retrieving HTTP Document...\r\n  detail\r\n\r\n");

    log.Clear();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(cleared, 1);
}

// A reason phrase or reply line with terminal sequences, or a line break that would forge a
// second line: every reader of the log (window, terminal, saved and mailed text) gets it escaped.
TEST(StatusLog, ControlCharactersFromOutsideAreEscaped)
{
    TStatusLog log;
    std::vector<std::string> shown;
    log.OnLineAdded = [&](const std::string &line) { shown.push_back(line); };
    DebugLevel = 2;
    // ESC, BEL and the newline become \x1b, \x07 and \x0a, while the tab passes unchanged.
    log.LogLine("HTTP Request failed - 200 \x1b]0;owned\x07OK");
    log.LogDetail("< 220 hi\nfake line\tand a tab");
    const std::vector<std::string> expected = {"HTTP Request failed - 200 \\x1b]0;owned\\x07OK",
                                               "< 220 hi\\x0afake line\tand a tab"};
    EXPECT_EQ(log.Lines(), expected);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(log.Text().find('\x1b'), std::string::npos);
}

TEST(StatusLog, SavesEveryLineWithCrLf)
{
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/log.txt";
    // An empty list gives an empty file, and a tab or a 0xFF byte is written as is.
    const struct
    {
        std::vector<std::string> lines;
        std::string bytes;
    } cases[] = {
        {{}, ""},
        {{"a", "b"}, "a\r\nb\r\n"},
        {{"", "x\ty\xFF"}, "\r\nx\ty\xFF\r\n"},
    };
    // The same path is reused, so the third case fails if a save appends instead of replacing.
    for (const auto &c : cases) {
        SaveLogToFile(c.lines, file);
        EXPECT_EQ(ReadFile(file), c.bytes);
    }

    // A directory in the file's place makes the save throw an Exception that names the path.
    std::filesystem::create_directory(file + ".dir");
    try {
        SaveLogToFile({"a"}, file + ".dir");
        ADD_FAILURE() << "saved over a directory";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, "Unable to write to " + file + ".dir");
    }
}
