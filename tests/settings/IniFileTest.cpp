/*
 * Tests TIniFile, which is always built from text with FromText and read back through Text(). The
 * tests cover integer and bool reading, tolerance for messy input, where writes land, and whether
 * whatever is written or read comes back unchanged after a second parse. Each test builds its own
 * objects, so none depends on another.
 */
#include <gtest/gtest.h>

#include <random>

#include "settings/IniFile.h"

TEST(IniFile, ReadsIntegersDecimalAndHexWithDefaultForTheRest)
{
    // Each value is placed under key k of section S with default 99, so an expected 99 means the
    // text was rejected. "0xFFFFFFFF" yields -1 because hex fills 32 bits, while 0x100000000 and
    // decimal 2147483648 do not fit and are rejected.
    const struct
    {
        const char *value;
        int32_t expected;
    } cases[] = {
        {"2", 2},
        {"0x2", 2},
        {"0X1f", 31},
        {" 7 ", 7},
        {"-5", -5},
        {"+3", 3},
        {"0xFFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", 99},
        {"0x100000000", 99},
        {"abc", 99},
        {"", 99},
        {"12abc", 99},
        {"0x", 99},
        {"0xg", 99},
        {"-", 99},
        {"1 2", 99},
    };
    for (const auto &c : cases) {
        auto ini = TIniFile::FromText(std::string("[S]\nk=") + c.value + "\n");
        EXPECT_EQ(ini->ReadInteger("S", "k", 99), c.expected) << '"' << c.value << '"';
    }
    // A non-zero number such as 0x10 reads as true and 0 as false. A value that is not a number,
    // like "yes", keeps the given default (true here), and so does a missing key (false here).
    auto ini = TIniFile::FromText("[S]\non=0x10\noff=0\nbad=yes\n");
    EXPECT_TRUE(ini->ReadBool("S", "on", false));
    EXPECT_FALSE(ini->ReadBool("S", "off", true));
    EXPECT_TRUE(ini->ReadBool("S", "bad", true));
    EXPECT_FALSE(ini->ReadBool("S", "missing", false));
}

TEST(IniFile, ToleratesCrLfBomBlankLinesCommentsAndRepeatedSections)
{
    // The text starts with a byte-order mark, uses CRLF line ends, has a second [one] header and a
    // "[broken" line with no closing bracket. That line is no header, so "last" still belongs to
    // One.
    const std::string text = "\xEF\xBB\xBF; leading comment\r\n"
                             "\r\n"
                             "[One]\r\n"
                             "; comment=not a key\r\n"
                             "  Key A = spaced value \r\n"
                             "no equals sign here\r\n"
                             "[Two]\r\n"
                             "x=1\r\n"
                             "[one]\r\n"
                             "b=second part\r\n"
                             "[broken\r\n"
                             "last=no newline";
    auto ini = TIniFile::FromText(text);
    // Section and key names match in any case. The key loses its surrounding blanks, but the value
    // keeps its spaces on both sides, and the CR of the line end is not part of it.
    EXPECT_EQ(ini->ReadString("ONE", "key a", "?"), " spaced value ");
    EXPECT_EQ(ini->ReadString("One", "b", "?"), "second part");
    EXPECT_EQ(ini->ReadString("One", "; comment", "?"), "?");
    EXPECT_EQ(ini->ReadString("one", "last", "?"), "no newline");
    // The keys of both [One] blocks are listed together, and the repeated section is named only
    // once in ReadSections.
    EXPECT_EQ(ini->ReadSection("One"), (std::vector<std::string>{"Key A", "b", "last"}));
    EXPECT_EQ(ini->ReadSections(), (std::vector<std::string>{"One", "Two"}));
    // Lines the service does not understand survive, with LF line ends.
    EXPECT_EQ(ini->Text(), "; leading comment\n\n[One]\n; comment=not a key\n  Key A = spaced value \n"
                           "no equals sign here\nb=second part\n[broken\nlast=no newline\n[Two]\nx=1\n");
}

TEST(IniFile, WritesInPlaceAtSectionEndAndNewSectionsLast)
{
    auto ini = TIniFile::FromText("top\n[A]\nx=1\n; note\n\n\n[B]\ny=2\n");
    // An existing key is rewritten in its own line even when the section is named in another case.
    // The new key z lands after the last non-blank line of [A], before the two blank lines.
    ini->WriteString("a", "X", "changed");
    ini->WriteString("A", "z", "3");
    ini->WriteInteger("C", "n", -7);
    ini->WriteBool("C", "flag", true);
    EXPECT_EQ(ini->Text(), "top\n[A]\nx=changed\n; note\nz=3\n\n\n[B]\ny=2\n[C]\nn=-7\nflag=1\n");
    // Erasing drops the header with all its lines, and erasing a section that does not exist
    // changes nothing.
    ini->EraseSection("b");
    ini->EraseSection("missing");
    EXPECT_FALSE(ini->SectionExists("B"));
    EXPECT_EQ(ini->Text(), "top\n[A]\nx=changed\n; note\nz=3\n\n\n[C]\nn=-7\nflag=1\n");
    // A section written again after being erased is added at the end, after C.
    ini->WriteString("B", "y", "back");
    EXPECT_EQ(ini->ReadSections(), (std::vector<std::string>{"A", "C", "B"}));
}

TEST(IniFile, ReadsBackEveryValueItWrites)
{
    // The values include an '=', comment and section look-alikes, 100000 characters, an embedded
    // NUL and bytes that are not valid UTF-8. ReadSectionValues must return them in key order.
    const std::vector<std::string> values = {
        "",
        "a=b=c",
        "  blanks around  ",
        "; looks like a comment",
        "[Looks like a section]",
        "\"quoted\"",
        std::string(100000, 'v'),
        std::string("nul\0inside", 10),
        "\xC3\xA9\xFF binary",
    };
    auto ini = TIniFile::FromText("");
    for (size_t i = 0; i < values.size(); ++i)
        ini->WriteString("S", std::to_string(i), values[i]);
    auto back = TIniFile::FromText(ini->Text());
    EXPECT_EQ(back->ReadSectionValues("S"), values);
}

TEST(IniFile, LineBreaksInAValueCannotAddLines)
{
    auto ini = TIniFile::FromText("");
    // CR and LF are each written as a space, so "\r\n" becomes two spaces and no [Evil] header
    // line can appear.
    ini->WriteString("S", "k", "one\r\n[Evil]\nx=1");
    auto back = TIniFile::FromText(ini->Text());
    EXPECT_EQ(back->ReadString("S", "k", "?"), "one  [Evil] x=1");
    EXPECT_FALSE(back->SectionExists("Evil"));
}

TEST(IniFile, SurvivesBinaryGarbage)
{
    // The fixed seed makes every run parse the same garbage.
    std::mt19937 random(1234);
    for (int round = 0; round < 50; ++round) {
        std::string text(4096, '\0');
        for (char &c : text) {
            // Values 0 to 4 of 16 pick a bracket, '=', LF or CR, so 5 in 16 bytes shape lines and
            // sections. Values 5 to 15 take a further random byte.
            const auto r = random() % 16;
            c = r == 0   ? '['
                : r == 1 ? ']'
                : r == 2 ? '='
                : r == 3 ? '\n'
                : r == 4 ? '\r'
                         : static_cast<char>(random());
        }
        auto ini = TIniFile::FromText(text);
        // Whatever was read is written so that it reads the same again.
        auto again = TIniFile::FromText(ini->Text());
        // One round trip must reach a fixed point, so text written from parsed garbage parses back
        // into identical text and values.
        EXPECT_EQ(again->Text(), ini->Text());
        for (const auto &section : ini->ReadSections())
            EXPECT_EQ(again->ReadSectionValues(section), ini->ReadSectionValues(section));
    }
}
