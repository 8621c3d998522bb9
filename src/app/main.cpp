#include <cstring>
#include <memory>

#include <QMessageBox>
#include <QTimer>

#include "gui/Application.h"
#include "gui/MainWindow.h"
#include "gui/Screenshots.h"
#include "gui/StatusWindow.h"
#include "settings/Globals.h"
#include "settings/SettingsLock.h"
#include "statuslog/Status.h"
#include "util/Interrupts.h"

namespace {

bool HasOption(int argc, char **argv, const char *option)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            return true;
    }
    return false;
}

const char *OptionValue(int argc, char **argv, const char *option)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            return argv[i + 1];
    }
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    // The settings file is the one in the directory the program is started from, fixed before
    // any window exists.
    InitSettingsFileName();
    TBriskletApplication app(argc, argv);
    // One Brisklet per settings file, for the whole run: two would save their lists over each
    // other's.
    TSettingsLock lock(SettingsFileName);
    if (!lock.Acquire()) {
        QMessageBox::critical(nullptr, QStringLiteral("Brisklet"),
                              QString::fromStdString(lock.InUseMessage() + "."));
        return 2;
    }
    // A launcher asks for a start in the notification area with --minimized.
    const bool minimized = HasOption(argc, argv, "--minimized");
    TStatusLog log;
    try {
        TfrmMain mainWindow(log);
        TfrmStatus statusWindow(log);
        frmStatus = &statusWindow;
        // Made after the windows and so gone before them: a signal while the windows are built
        // ends the program as before (nothing has changed yet), and none can reach a window
        // being destroyed.
        TInterrupts interrupts;
        interrupts.OnInterrupt = [&mainWindow](int) { mainWindow.EndSession(); };
        if (minimized)
            mainWindow.StartMinimized();
        else
            mainWindow.show();
        // A launch at log-in may ask for the pending entries to be fetched at once.
        if (HasOption(argc, argv, "--begin-transfer"))
            QTimer::singleShot(0, &mainWindow, [&mainWindow] { mainWindow.BeginTransferAtStart(); });
        // For scripts/screenshots: pictures of the windows into a directory, then the end.
        if (const char *dir = OptionValue(argc, argv, "--screenshots"))
            TakeScreenshots(mainWindow, QString::fromLocal8Bit(dir));
        QApplication::exec();
        frmStatus = nullptr;
    } catch (...) {
        // An error while the windows are built (reading the settings, for one) ends the program
        // before the event loop runs.
        frmStatus = nullptr;
        ShowStandardErrorBox(ExceptionMessage(std::current_exception()));
    }
    return 0;
}
