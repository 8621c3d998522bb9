/*
 * Turns the fonts' needs into the main window's rectangles. Measure derives the font-dependent
 * heights and offsets, MainMinimumSize adds them to the fixed measures to get the least client
 * size, and LayOutMain places every control in a client area raised to at least that size. Extra
 * width goes to the three groups. Extra height goes to the files group, which sits between the
 * fixed-height URL and progress groups. The button column keeps its offset from the files group's
 * top.
 */
#include "gui/MainLayout.h"

#include <algorithm>

namespace {

// The design's measures: margins, the gaps between the groups, the button column.
constexpr int Margin = 8;
constexpr int GroupGap = 3;
constexpr int ProgressGap = 5;
constexpr int BottomMargin = 2;
constexpr int ButtonGap = 21;
constexpr int RightMargin = 13;
constexpr int GroupWidth = 460;
constexpr int ListHeight = 172;
constexpr int LineStep = 20;
constexpr int LineHeight = 18;
// The first button 26 pixels below the top of the list's group, the next ones 58 apart, the
// last one 29 above the group's bottom.
constexpr int ButtonTop = 26;
constexpr int ButtonStep = 58;
constexpr int ButtonBottomRoom = 29;

struct TColumns
{
    int ButtonWidth, ButtonHeight, Step;
    int EditY, EditHeight, AddHeight, FilesY, ListY, LinesY, ProgressHeight, FirstButtonY, FilesMinHeight;
};

TColumns Measure(const TMainNeeds &needs)
{
    TColumns c{};
    c.ButtonWidth = std::max(130, needs.Button.width());
    c.ButtonHeight = std::max(22, needs.Button.height());
    // Buttons stay at least 12 pixels apart when a tall caption outgrows the design spacing.
    c.Step = std::max(ButtonStep, c.ButtonHeight + 12);
    c.EditY = std::max(20, needs.AddTitle);
    c.EditHeight = std::max(21, needs.EditHeight);
    c.AddHeight = c.EditY + c.EditHeight + 12;
    c.FilesY = 6 + c.AddHeight + GroupGap;
    c.ListY = std::max(19, needs.FilesTitle);
    c.LinesY = std::max(20, needs.ProgressTitle);
    c.ProgressHeight = c.LinesY + 2 * LineStep + LineHeight + 12;
    // The buttons move down as far as the list does when its group's title grows; at the design
    // font they start at 62 + 26 = 88.
    c.FirstButtonY = c.FilesY + ButtonTop + (c.ListY - 19);
    const int lastButtonBottom = c.FirstButtonY + 2 * c.Step + c.ButtonHeight;
    // The files group must hold both the list at its design height and the button column with its
    // bottom room; at the design font both come to 193.
    c.FilesMinHeight = std::max(c.ListY + ListHeight + 2, lastButtonBottom + ButtonBottomRoom - c.FilesY);
    return c;
}

} // namespace

QSize MainMinimumSize(const TMainNeeds &needs)
{
    const TColumns c = Measure(needs);
    return {Margin + GroupWidth + ButtonGap + c.ButtonWidth + RightMargin,
            c.FilesY + c.FilesMinHeight + ProgressGap + c.ProgressHeight + BottomMargin};
}

TMainLayout LayOutMain(const TMainNeeds &needs, QSize client)
{
    const TColumns c = Measure(needs);
    client = client.expandedTo(MainMinimumSize(needs));
    const int groupWidth = client.width() - Margin - ButtonGap - c.ButtonWidth - RightMargin;
    const int progressY = client.height() - BottomMargin - c.ProgressHeight;
    // Whatever height the two fixed-height groups leave goes to the files group.
    const int filesHeight = progressY - ProgressGap - c.FilesY;

    TMainLayout layout;
    layout.AddGroup = {Margin, 6, groupWidth, c.AddHeight};
    layout.Edit = {10, c.EditY, groupWidth - 20, c.EditHeight};
    layout.FilesGroup = {Margin, c.FilesY, groupWidth, filesHeight};
    layout.List = {2, c.ListY, groupWidth - 4, filesHeight - c.ListY - 2};
    layout.ProgressGroup = {Margin, progressY, groupWidth, c.ProgressHeight};
    for (int i = 0; i < 3; ++i) {
        layout.Lines[static_cast<size_t>(i)] = {2, c.LinesY + i * LineStep, groupWidth - 4, LineHeight};
        layout.Buttons[static_cast<size_t>(i)] = {Margin + groupWidth + ButtonGap,
                                                  c.FirstButtonY + i * c.Step, c.ButtonWidth, c.ButtonHeight};
    }
    return layout;
}
