#pragma once

#include <string>
#include <vector>

#include "util/FontDesc.h"

class QWidget;

// Every text in the window that is cut, hidden under a neighbour or outside its parent, described
// ("btnOK \"OK\" needs 30x20, has 20x20"); checked from the style's own text rooms, apart from the
// code under test.
std::vector<std::string> CutTexts(QWidget *window);

// A large bold font as people who need large print choose: the desktop's face at 15 points.
TFontDesc LargeBoldFont();
