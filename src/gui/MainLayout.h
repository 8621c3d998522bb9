#pragma once

#include <array>

#include <QRect>
#include <QSize>

// The main window's layout. At its default size the controls stand where the design puts them; a
// larger client area gives its room to the list (both ways) and the URL box (across), while the
// buttons keep their place beside the list. A larger font makes room for itself: group titles
// push what the groups hold down, and the buttons widen and grow taller for their captions.

// What the controls need at their present fonts.
struct TMainNeeds
{
    int AddTitle = 20;      // least y of the URL box in its group, clear of the title
    int FilesTitle = 19;    // the same for the list
    int ProgressTitle = 20; // the same for the progress lines
    int EditHeight = 21;    // the URL box's least height
    QSize Button{130, 22};  // the largest need of the three buttons
};

struct TMainLayout
{
    QRect AddGroup, Edit, FilesGroup, List, ProgressGroup;
    std::array<QRect, 3> Lines;   // the three progress lines, in the progress group
    std::array<QRect, 3> Buttons; // Begin, Abort, Abort All
};

// The smallest client area that holds everything whole: 632 x 352 at the design font.
QSize MainMinimumSize(const TMainNeeds &needs);
// The controls' places in a client area of the given size; a size below the minimum counts as
// the minimum.
TMainLayout LayOutMain(const TMainNeeds &needs, QSize client);
