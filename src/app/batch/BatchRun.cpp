#include "app/batch/BatchRun.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include <QEventLoop>

#include "app/batch/Console.h"
#include "app/batch/TerminalView.h"
#include "manager/EntryStatus.h"
#include "manager/Main.h"
#include "settings/Globals.h"
#include "statuslog/Status.h"
#include "util/AppException.h"
#include "util/Interrupts.h"

namespace {

// The status log of the batch command: every line goes to standard error as it comes, and none is
// kept, so that a nightly list of any length runs in constant memory.
class TBatchLog : public TStatusLog
{
public:
    TBatchLog(TConsole &console, bool print)
        : Console(console)
        , Print(print)
    {}

protected:
    void TriggerLineAdded(const std::string &line) override
    {
        if (Print)
            Console.Line(line);
        Clear();
    }

private:
    TConsole &Console;
    bool Print;
};

struct TTally
{
    int Transferred = 0;
    int Skipped = 0;
    int Failed = 0;
    int Aborted = 0;
    int Pending = 0;
};

TTally Count(const TDownloadManager &manager, const std::vector<int> &entries)
{
    TTally tally;
    for (int i : entries) {
        if (i >= static_cast<int>(manager.StatusList.size()))
            continue;
        const std::string &status = manager.StatusList[static_cast<size_t>(i)];
        if (IsPendingStatus(status))
            ++tally.Pending;
        else if (IsFailedStatus(status))
            ++tally.Failed;
        else if (IsAbortedStatus(status))
            ++tally.Aborted;
        else if (status == StatusSkipped)
            ++tally.Skipped;
        else
            ++tally.Transferred;
    }
    return tally;
}

std::string Summary(const TTally &tally)
{
    std::string text = "brisklet-batch: " + std::to_string(tally.Transferred) + " transferred, " +
                       std::to_string(tally.Skipped) + " skipped, " + std::to_string(tally.Failed) +
                       " failed, " + std::to_string(tally.Aborted) + " aborted";
    if (tally.Pending > 0)
        text += ", " + std::to_string(tally.Pending) + " still pending";
    return text + ".";
}

// Checks the command line's entries before anything is loaded or changed, so that a usage error
// leaves the list and the settings file as they were.
bool CheckSources(TDownloadManager &manager, const TBatchOptions &options, TConsole &console)
{
    for (const TEntrySource &source : options.Sources) {
        if (source.IsListFile) {
            std::ifstream file(source.Text, std::ios::binary);
            if (!file || std::filesystem::is_directory(source.Text)) {
                console.Line("brisklet-batch: cannot read the list file " + source.Text + ": " +
                             (file ? "it is a directory" : std::strerror(errno)));
                return false;
            }
        } else if (!manager.IsValidURL(source.Text, false)) {
            console.Line("brisklet-batch: not an http:// or ftp:// URL: " + source.Text);
            return false;
        }
    }
    return true;
}

std::string AbsolutePath(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

} // namespace

int RunBatch(const TBatchOptions &options)
{
    const bool quiet = options.Log == lcQuiet;
    const bool onTerminal = TConsole::IsTerminal(STDERR_FILENO);
    TConsole console(onTerminal && !quiet, onTerminal && TConsole::IsTerminal(STDIN_FILENO));
    TInterrupts interrupts;
    TBatchLog log(console, !quiet);
    TTerminalView view(console, options, CredentialsFromEnvironment());
    TDownloadManager manager(view, log);
    view.Attach(manager);

    if (!CheckSources(manager, options, console))
        return ExitUsage;

    InitSettingsFileName();
    try {
        manager.FormCreate();
    } catch (const std::exception &error) {
        console.Line(std::string("brisklet-batch: ") + error.what());
        return ExitSomeFailed;
    }

    // What this run changes only for itself; the saved settings keep their values.
    const std::string savedDestination = DestinationDirectory;
    const int32_t savedLevel = DebugLevel;
    if (options.Destination)
        DestinationDirectory = AbsolutePath(*options.Destination);
    if (options.Log == lcDetailed)
        DebugLevel = 2;
    else if (quiet)
        DebugLevel = 1;

    bool saveFailed = false;
    auto save = [&] {
        if (options.Destination)
            DestinationDirectory = savedDestination;
        DebugLevel = savedLevel;
        if (options.NoSave)
            return;
        try {
            manager.FormDestroy();
        } catch (const std::exception &error) {
            saveFailed = true;
            console.Line(std::string("brisklet-batch: ") + error.what());
        }
    };

    QEventLoop loop;
    bool ended = false;
    bool terminated = false;
    view.OnBatchEnded = [&] {
        ended = true;
        loop.quit();
    };
    view.OnTerminate = [&] {
        terminated = true;
        ended = true;
        loop.quit();
    };
    interrupts.OnInterrupt = [&](int) {
        if (manager.BatchRunning()) {
            console.Line("brisklet-batch: interrupted, aborting the running entry "
                         "(press Ctrl-C again to exit at once)");
            manager.btnAbortAllTransfersClick();
        } else {
            ended = true;
            loop.quit();
        }
    };
    // A question is only asked while no request runs, so the list can be saved as it stands
    // and the entry asked about stays pending.
    view.OnInterruptedAtPrompt = [&] {
        save();
        std::exit(128 + TInterrupts::Received());
    };

    // The manager's commands run as the event loop would run them: an error that escapes one goes
    // to the manager's handler, which marks the entry in transfer and ends the run.
    for (const TEntrySource &source : options.Sources) {
        CallGuarded([&] {
            if (source.IsListFile) {
                view.ListFilesToAdd = {source.Text};
                manager.mnuAddEntriesClick();
            } else {
                manager.AddEntry(source.Text);
            }
        });
    }

    std::vector<int> started;
    for (size_t i = 0; i < manager.URLList.size(); ++i) {
        if (i >= manager.StatusList.size() || IsPendingStatus(manager.StatusList[i]))
            started.push_back(static_cast<int>(i));
    }

    view.ReportOutcomes = true;
    if (!ended && TInterrupts::Received() == 0)
        CallGuarded([&] { manager.btnBeginTransferClick(); });
    // An interrupt that came before the loop is handled as soon as the loop runs.
    if (!ended && manager.BatchRunning())
        loop.exec();
    view.ReportOutcomes = false;

    save();

    const TTally tally = Count(manager, started);
    if (!quiet && !started.empty())
        console.Line(Summary(tally));
    if (TInterrupts::Received() != 0)
        return 128 + TInterrupts::Received();
    if (terminated || saveFailed || view.ErrorShown || tally.Failed > 0 || tally.Aborted > 0 ||
        tally.Pending > 0)
        return ExitSomeFailed;
    return ExitAllDone;
}
