/*
 * Checks PrintLog against TRecordingSurface, which turns each drawing call into one line of text.
 * The expectations fix the layout: the job title and font come first. Each page gets an underlined
 * heading and a page number. Lines start at y 300, 100 apart, and a page holds 58 of them.
 */
#include <gtest/gtest.h>

#include "statuslog/LogPrint.h"

namespace {
// Records every drawing call as one text, so a test can compare whole pages.
class TRecordingSurface : public TPageSurface
{
public:
    void BeginDoc(const std::string &title) override { Calls.push_back("begin " + title); }
    void SetFont(const std::string &name, int sizePoints, int32_t color) override
    {
        Calls.push_back("font " + name + " " + std::to_string(sizePoints) + " " + std::to_string(color));
    }
    void SetUnderline(bool on) override { Calls.push_back(on ? "underline on" : "underline off"); }
    void TextOut(int x, int y, const std::string &text) override
    {
        Calls.push_back(std::to_string(x) + "," + std::to_string(y) + " " + text);
    }
    void NewPage() override { Calls.push_back("new page"); }
    void EndDoc() override { Calls.push_back("end"); }

    std::vector<std::string> Calls;
};

std::vector<std::string> Lines(int count)
{
    std::vector<std::string> lines;
    // Numbered from 1 so each printed line shows its position.
    for (int i = 1; i <= count; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

std::vector<std::string> PageHead(int page)
{
    // The four calls that open each page; only the page number changes.
    return {"underline on", "1800,100 Status Log From Brisklet", "underline off",
            "4000,6100 Page " + std::to_string(page)};
}
} // namespace

TEST(LogPrint, EmptyLogStartsAndEndsAJobWithNothingOnIt)
{
    TRecordingSurface surface;
    PrintLog(surface, {});
    // An empty log still begins the job, sets the font and ends, but prints no page head.
    EXPECT_EQ(surface.Calls, (std::vector<std::string>{"begin Status Log", "font Arial 10 0", "end"}));
}

TEST(LogPrint, FiftyEightLinesFillOnePage)
{
    TRecordingSurface surface;
    PrintLog(surface, Lines(58));
    auto &calls = surface.Calls;
    ASSERT_EQ(calls.size(), 2 + 4 + 58 + 1u);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.begin() + 6), PageHead(1));
    EXPECT_EQ(calls[6], "10,300 line 1");
    EXPECT_EQ(calls[7], "10,400 line 2");
    EXPECT_EQ(calls[63], "10,6000 line 58");
    EXPECT_EQ(calls[64], "end");
}

TEST(LogPrint, FiftyNinthLineGoesOnPageTwo)
{
    TRecordingSurface surface;
    PrintLog(surface, Lines(59));
    auto &calls = surface.Calls;
    ASSERT_EQ(calls.size(), 2 + 4 + 58 + 1 + 4 + 1 + 1u);
    EXPECT_EQ(calls[63], "10,6000 line 58");
    EXPECT_EQ(calls[64], "new page");
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 65, calls.begin() + 69), PageHead(2));
    EXPECT_EQ(calls[69], "10,300 line 59");
    EXPECT_EQ(calls[70], "end");
}
