/*
 * Table tests for string helpers. ShortenURL fits a path or URL to a length by putting "..." in
 * place of middle segments. StripKeyPrefixes removes "key=" prefixes from lines and caps each line
 * at 255 characters. FormatThousands groups digits with commas, down to the most negative values.
 * The remaining tests describe a font's name, styles and size, and escape control bytes as \xNN
 * text.
 */
#include "util/Stringroutines.h"

#include <climits>
#include <cstdint>

#include <gtest/gtest.h>

TEST(Stringroutines, ShortenURL)
{
    // dirs is 50 characters: a 6-character segment and four of 11.
    const std::string dirs = "aaaaa/bbbbbbbbbb/cccccccccc/dddddddddd/eeeeeeeeee/";
    const std::string host = "http://example.com/dir/";
    struct Case
    {
        std::string in;
        int limit;
        std::string out;
    };
    // In the first case, 69 characters become 51: the two segments before the last give way, so
    // the result falls under 60. The host is 23 characters, so 37 more make exactly 60 and stay;
    // 38 make 61, and "dir" becoming "..." keeps it at 61.
    const Case cases[] = {
        // Whole segments give way, the last one stays.
        {dirs + "ffffffffff/name.ext", 60, "aaaaa/bbbbbbbbbb/cccccccccc/dddddddddd/.../name.ext"},
        // A last segment too long to show becomes "...".
        {"aaaaa/" + std::string(55, 'n'), 60, "aaaaa/..../..."},
        {dirs + std::string(50, 'n'), 60, dirs + "..../..."},
        // Nothing to drop before the last segment, or no "/" at all: unchanged though too long.
        {std::string(60, 'a') + "/name.ext", 60, std::string(60, 'a') + "/name.ext"},
        {std::string(70, 'x'), 60, std::string(70, 'x')},
        {"/" + std::string(60, 'a') + "/x", 60, "/" + std::string(60, 'a') + "/x"},
        // The limit itself fits; one character more shortens, to at most limit + 1.
        {host + std::string(37, 'f'), 60, host + std::string(37, 'f')},
        {host + std::string(38, 'f'), 60, "http://example.com/.../" + std::string(38, 'f')},
        // The scheme's "//" is the last place to cut.
        {"http://" + std::string(30, 'h') + "/" + std::string(45, 'b'), 60,
         "http://.../" + std::string(45, 'b')},
        // Degenerate limits never read outside the text.
        {"a/b", 0, "a/..."},
        {"a/b", INT_MIN, "a/..."},
        {"a/b", INT_MAX, "a/b"},
        {"", -1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShortenURL(c.in, c.limit), c.out) << c.in << " limit " << c.limit;
}

TEST(Stringroutines, StripKeyPrefixes)
{
    const std::string long300(300, 'v');
    std::vector<std::string> lines = {"0=a",    "1=",           "2=b=c", "",
                                      "no key", "k=" + long300, long300, "url=http://h/x?a=1"};
    // Everything up to and including the first "=" goes, so "2=b=c" keeps "b=c". Lines without "="
    // and empty lines stay as they are. Both 300-character lines, with or without a key, are cut
    // to 255.
    StripKeyPrefixes(lines);
    const std::vector<std::string> expected = {
        "a", "", "b=c", "", "no key", std::string(255, 'v'), std::string(255, 'v'), "http://h/x?a=1"};
    EXPECT_EQ(lines, expected);
}

TEST(Stringroutines, FormatThousands)
{
    // INT64_MIN has no positive int64 counterpart, so its digits cannot be found by negating
    // first. 5 << 30 checks values beyond 32 bits.
    const std::pair<int64_t, const char *> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {-123, "-123"},
        {-1000, "-1,000"},
        {-1234, "-1,234"},
        {-123456, "-123,456"},
        {INT32_MIN, "-2,147,483,648"},
        {int64_t{5} << 30, "5,368,709,120"},
        {INT64_MAX, "9,223,372,036,854,775,807"},
        {INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const auto &[n, text] : cases)
        EXPECT_EQ(FormatThousands(n), text) << n;
}

TEST(Stringroutines, FontDescription)
{
    TFontDesc font;
    font.Name = "Arial";
    font.Size = 10;
    EXPECT_EQ(FontDescription(font), "Arial, 10 point.");
    font.Style = TFontDesc::fsItalic | TFontDesc::fsBold;
    // Styles come out in a fixed order, Bold, Italic, Underline, StrikeOut, whatever order the
    // flags are set in. A negative size is printed as it is.
    EXPECT_EQ(FontDescription(font), "Arial, Bold, Italic, 10 point.");
    font.Style = TFontDesc::fsStrikeOut | TFontDesc::fsUnderline | TFontDesc::fsItalic | TFontDesc::fsBold;
    font.Size = -13;
    EXPECT_EQ(FontDescription(font), "Arial, Bold, Italic, Underline, StrikeOut, -13 point.");
}

TEST(Stringroutines, EscapeControlsLeavesNothingATerminalActsOn)
{
    // Each byte below 0x20 except tab becomes \xNN, and so do DEL and both bytes of the two-byte
    // UTF-8 U+009B. Other UTF-8 letters pass through, and so does a lone lead byte at the end.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text, tab\tstays", "plain text, tab\tstays"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"\x1b[2J", "\\x1b[2J"},
        {"line\r\nbreak", "line\\x0d\\x0abreak"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        // U+009B, the one-character CSI, in UTF-8; U+00E9 and U+00A0 are ordinary letters.
        {"csi\xc2\x9b"
         "2J",
         "csi\\xc2\\x9b2J"},
        {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"},
        {"cut\xc2", "cut\xc2"},
    };
    for (const auto &[text, shown] : cases) {
        EXPECT_EQ(EscapeControls(text), shown) << shown;
        // Backslashes are not escaped, and the output holds no control bytes, so escaping a second
        // time finds nothing to change.
        EXPECT_EQ(EscapeControls(shown), shown) << "escaping twice changes nothing";
    }
}
