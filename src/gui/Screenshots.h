#pragma once

#include <QString>

class TfrmMain;

// Saves pictures of the main window, the status window (with a few log lines) and the
// configuration dialog as PNG files into dir, then ends the program. For a person to look at
// the windows on a machine without a desktop (scripts/screenshots).
void TakeScreenshots(TfrmMain &mainWindow, const QString &dir);
