#pragma once

#include <QString>

class TfrmMain;

// Saves pictures of the main window, the status window (with a few log lines) and the dialogs,
// these at the design font and at a large bold one, as PNG files into dir, then ends the program. For a
// person to look at the windows on a machine without a desktop (scripts/screenshots).
void TakeScreenshots(TfrmMain &mainWindow, const QString &dir);
