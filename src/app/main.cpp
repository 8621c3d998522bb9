#include <cstdio>
#include <memory>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include "gui/Application.h"
#include "gui/MainWindow.h"
#include "gui/Screenshots.h"
#include "gui/SingleInstance.h"
#include "gui/StatusWindow.h"
#include "settings/Globals.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsLock.h"
#include "statuslog/Status.h"
#include "util/Interrupts.h"

namespace {

// What the command line asks for.
struct TStart
{
    bool Minimized = false;
    bool BeginTransfer = false;
    QString Screenshots;
    QString SettingsFile;
    QStringList URLs;
};

const QCommandLineOption MinimizedOption(QStringLiteral("minimized"),
                                         QStringLiteral("Start as an icon in the notification area."));
const QCommandLineOption BeginOption(QStringLiteral("begin-transfer"),
                                     QStringLiteral("Begin fetching the pending entries at once."));
const QCommandLineOption HelpOption({QStringLiteral("h"), QStringLiteral("help")},
                                    QStringLiteral("Show this help and exit."));
const QCommandLineOption VersionOption({QStringLiteral("v"), QStringLiteral("version")},
                                       QStringLiteral("Show the version and exit."));
const QCommandLineOption
    SettingsOption(QStringLiteral("settings"),
                   QStringLiteral("Keep the settings and the list in FILE instead of Brisklet.ini in the\n"
                                  "start directory or, when there is none, in ~/.config/brisklet."),
                   QStringLiteral("FILE"));

void SetUpParser(QCommandLineParser &parser, QCommandLineOption &screenshots)
{
    parser.setApplicationDescription(
        QStringLiteral("Brisklet fetches a list of http://, https:// and ftp:// URLs into one folder.\n"
                       "The URLs given are added to the list; when Brisklet already runs in this\n"
                       "directory, they are handed to it and this start ends."));
    parser.addOption(MinimizedOption);
    parser.addOption(BeginOption);
    parser.addOption(SettingsOption);
    // For scripts/screenshots: pictures of the windows into a directory, then the end.
    screenshots.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(screenshots);
    parser.addOption(HelpOption);
    parser.addOption(VersionOption);
    parser.addPositionalArgument(QStringLiteral("URL"), QStringLiteral("Addresses to add to the list."),
                                 QStringLiteral("[URL...]"));
}

// The arguments without the window system's own options (-platform NAME, -style NAME ...), which
// the application object takes for itself once it exists.
QStringList WithoutQtOptions(const QStringList &arguments)
{
    static const QStringList valued = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
        QStringLiteral("display"),         QStringLiteral("geometry"),
        QStringLiteral("style"),           QStringLiteral("stylesheet"),
        QStringLiteral("qmljsdebugger")};
    static const QStringList flags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb"),
                                      QStringLiteral("sync")};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            kept.append(argument);
            continue;
        }
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const bool inlineValue = name.contains(QLatin1Char('='));
        name = name.section(QLatin1Char('='), 0, 0);
        if (valued.contains(name)) {
            if (!inlineValue)
                ++i;
        } else if (!flags.contains(name)) {
            kept.append(argument);
        }
    }
    return kept;
}

TStart StartOf(const QCommandLineParser &parser, const QCommandLineOption &screenshots)
{
    TStart start;
    start.Minimized = parser.isSet(MinimizedOption);
    start.BeginTransfer = parser.isSet(BeginOption);
    start.Screenshots = parser.value(screenshots);
    start.SettingsFile = parser.value(SettingsOption);
    start.URLs = parser.positionalArguments();
    return start;
}

// Fixes the settings file before any window exists: the one named, else the start directory's or
// the one in the user's configuration directory, whose folder is made when missing.
void FixSettingsFile(const TStart &start)
{
    if (!start.SettingsFile.isEmpty()) {
        SetSettingsFileName(start.SettingsFile.toStdString());
        return;
    }
    InitDesktopSettingsFileName();
    const std::string problem = MakeSettingsDirectory();
    if (!problem.empty())
        std::fprintf(stderr, "brisklet: cannot make the folder of %s: %s\n", SettingsFileName.c_str(),
                     problem.c_str());
}

} // namespace

int main(int argc, char *argv[])
{
    QCommandLineOption screenshots(QStringLiteral("screenshots"),
                                   QStringLiteral("Save pictures of the windows."), QStringLiteral("DIR"));
    TStart start;
    // One Brisklet per settings file, for the whole run: two would save their lists over each
    // other's. A start that finds one running hands its URLs over instead.
    std::unique_ptr<TSettingsLock> lock;
    QString instance;
    bool inUse = false;
    {
        // Without a display so far: --help and --version answer, and URLs go to a program already
        // running here, from a terminal or a session without a window system as well.
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("brisklet"));
        QCoreApplication::setApplicationVersion(QStringLiteral(BRISKLET_VERSION));
        QCommandLineParser parser;
        SetUpParser(parser, screenshots);
        if (!parser.parse(WithoutQtOptions(QCoreApplication::arguments()))) {
            std::fprintf(stderr, "brisklet: %s\nTry 'brisklet --help'.\n", qPrintable(parser.errorText()));
            return 2;
        }
        if (parser.isSet(HelpOption)) {
            // The usage line names the program as it is called from PATH, not by its location.
            QString help = parser.helpText();
            help.replace(QStringLiteral("Usage: ") + QCoreApplication::arguments().constFirst(),
                         QStringLiteral("Usage: brisklet"));
            std::fputs(qPrintable(help), stdout);
            return 0;
        }
        if (parser.isSet(VersionOption)) {
            std::printf("brisklet %s\n", BRISKLET_VERSION);
            return 0;
        }
        start = StartOf(parser, screenshots);
        FixSettingsFile(start);
        instance = InstanceName(SettingsFileName);
        lock = std::make_unique<TSettingsLock>(SettingsFileName);
        const TInstanceRequest request{start.URLs, start.BeginTransfer};
        const bool handsOver = start.Screenshots.isEmpty();
        if (handsOver && HandToRunningInstance(instance, request))
            return 0;
        if (!lock->Acquire()) {
            // A desktop program holds the file but may still be building its window, before it
            // listens; a terminal run holds it and never listens.
            if (handsOver && HandToStartingInstance(instance, request))
                return 0;
            inUse = true;
        }
    }

    TBriskletApplication app(argc, argv);
    if (inUse) {
        const std::string message = lock->InUseMessage() + ".";
        std::fprintf(stderr, "brisklet: %s\n", message.c_str());
        QMessageBox::critical(nullptr, QStringLiteral("Brisklet"), QString::fromStdString(message));
        return 2;
    }
    TStatusLog log;
    try {
        TfrmMain mainWindow(log);
        TfrmStatus statusWindow(log);
        frmStatus = &statusWindow;
        // Later starts in this directory hand their URLs over here. Without the socket the program
        // still runs; only a second start would then run beside it.
        TInstanceServer server;
        QString error;
        if (start.Screenshots.isEmpty() && !server.Listen(instance, error))
            std::fprintf(stderr, "brisklet: other starts in this directory cannot reach this one: %s\n",
                         qPrintable(error));
        server.OnRequest = [&mainWindow](const TInstanceRequest &request) {
            // Outside the socket's handler: adding URLs may show a box.
            QTimer::singleShot(0, &mainWindow, [&mainWindow, request] {
                mainWindow.TakeURLs(request.URLs, request.BeginTransfer);
            });
        };
        // Made after the windows and so gone before them: a signal while the windows are built
        // ends the program as before (nothing has changed yet), and none can reach a window
        // being destroyed.
        TInterrupts interrupts;
        interrupts.OnInterrupt = [&mainWindow](int) { mainWindow.EndSession(); };
        if (start.Minimized)
            mainWindow.StartMinimized();
        else
            mainWindow.show();
        // The URLs of the command line, and a launch at log-in that asks for the pending entries
        // to be fetched at once.
        if (!start.URLs.isEmpty() || start.BeginTransfer) {
            QTimer::singleShot(0, &mainWindow, [&mainWindow, &start] {
                mainWindow.TakeURLs(start.URLs, start.BeginTransfer, false);
            });
        }
        if (!start.Screenshots.isEmpty())
            TakeScreenshots(mainWindow, start.Screenshots);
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
