#include "app/batch/BatchRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>

#include "app/batch/Console.h"
#include "app/batch/TerminalView.h"
#include "manager/ListFile.h"
#include "manager/Main.h"
#include "settings/Globals.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsLock.h"
#include "statuslog/Status.h"
#include "util/AppException.h"
#include "util/Streams.h"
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

    bool Wanted() const override { return Print; }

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

// alreadyTransferred: URLs given again whose entries were transferred by an earlier run.
std::string Summary(const TBatchEndedEvent &tally, int alreadyTransferred)
{
    // An entry is skipped only because its local file exists; the summary says so, since that
    // file may have come from another entry of the same run.
    std::string text = "brisklet-batch: " + std::to_string(tally.Transferred) + " transferred, " +
                       std::to_string(tally.Skipped) + " skipped (exists), ";
    if (alreadyTransferred > 0)
        text += std::to_string(alreadyTransferred) + " skipped (already transferred), ";
    text += std::to_string(tally.Failed) + " failed, " + std::to_string(tally.Aborted) + " aborted";
    if (tally.Pending > 0)
        text += ", " + std::to_string(tally.Pending) + " still pending";
    return text + ".";
}

// Why a file named on the command line cannot be read, or empty when it can.
std::string UnreadableFileReason(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::strerror(errno);
    return std::filesystem::is_directory(path) ? "it is a directory" : "";
}

// Reads standard input to its end. False when it cannot be read or a signal came meanwhile.
bool ReadStandardInput(std::string &text, TConsole &console)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR && TInterrupts::Received() == 0)
            continue;
        if (TInterrupts::Received() != 0)
            return false;
        if (n < 0) {
            console.Line(std::string("brisklet-batch: cannot read the list from standard input: ") +
                         std::strerror(errno));
            return false;
        }
        if (n == 0)
            return true;
        text.append(buffer, static_cast<size_t>(n));
    }
}

// Checks the command line's entries before anything is loaded or changed, so that a usage error
// leaves the list and the settings file as they were. A list on standard input is read here.
bool CheckSources(TDownloadManager &manager, const TBatchOptions &options, TConsole &console,
                  std::string &standardInput)
{
    for (const TEntrySource &source : options.Sources) {
        if (source.IsListFile && source.Text == StandardInputName) {
            if (!ReadStandardInput(standardInput, console))
                return false;
        } else if (source.IsListFile) {
            const std::string reason = UnreadableFileReason(source.Text);
            if (!reason.empty()) {
                console.Line("brisklet-batch: cannot read the list file " + source.Text + ": " + reason);
                return false;
            }
        } else if (!manager.IsValidURL(source.Text, false)) {
            console.Line("brisklet-batch: not an http://, https:// or ftp:// URL: " + source.Text);
            return false;
        }
    }
    const std::string reason = options.CAFile ? UnreadableFileReason(*options.CAFile) : "";
    if (!reason.empty()) {
        console.Line("brisklet-batch: cannot read the CA file " + *options.CAFile + ": " + reason);
        return false;
    }
    return true;
}

// A settings file given by --settings must lie in a directory that exists: the run would otherwise
// fetch everything and then fail to save what it did.
bool CheckSettingsDirectory(TConsole &console)
{
    const std::filesystem::path directory = std::filesystem::path(SettingsFileName).parent_path();
    std::error_code error;
    if (directory.empty() || std::filesystem::is_directory(directory, error))
        return true;
    console.Line("brisklet-batch: cannot keep the settings in " + SettingsFileName + ": the directory " +
                 directory.string() + " does not exist");
    return false;
}

std::string AbsolutePath(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

// The proxy variables of this process's environment.
TEnvironment ProxyEnvironment()
{
    TEnvironment environment;
    for (const char *name : ProxyVariableNames) {
        if (const char *value = std::getenv(name))
            environment[name] = value;
    }
    return environment;
}

// What this run changes only for itself; the saved settings keep their values.
TRunOptions RunOptions(const TBatchOptions &options)
{
    TRunOptions run;
    if (options.Destination)
        run.Destination = AbsolutePath(*options.Destination);
    switch (options.Existing) {
    case exAsk:
        break;
    case exSkip:
        run.Existing = fxSkip;
        break;
    case exReplace:
        run.Existing = fxReplace;
        break;
    case exResume:
        run.Existing = fxResume;
        break;
    case exRename:
        run.Existing = fxRename;
        break;
    }
    run.UserAgent = options.UserAgent;
    run.FtpMode = options.FtpMode;
    if (!options.NoProxy)
        run.Environment = ProxyEnvironment();
    if (options.CAFile)
        run.CAFile = AbsolutePath(*options.CAFile);
    run.Insecure = options.Insecure;
    run.DebugLevel = options.LogLevel;
    run.Timeout = options.Timeout;
    run.Retries = options.Retries;
    run.SimultaneousTransfers = options.Parallel;
    return run;
}

// The URLs of the command line and of its list files (standard input's text for "-"), in the
// order given. A list file that cannot be read now (it could a moment ago) is reported and left out.
std::vector<std::string> SourceURLs(const TBatchOptions &options, const std::string &standardInput,
                                    TConsole &console, bool &failed)
{
    std::vector<std::string> urls;
    for (const TEntrySource &source : options.Sources) {
        if (!source.IsListFile) {
            urls.push_back(source.Text);
            continue;
        }
        try {
            for (std::string &line :
                 source.Text == StandardInputName ? ListEntries(standardInput) : ReadListFile(source.Text))
                urls.push_back(std::move(line));
        } catch (const EStreamError &error) {
            console.Line("brisklet-batch: " + error.Message);
            failed = true;
        }
    }
    return urls;
}

} // namespace

int RunBatch(const TBatchOptions &options)
{
    const bool quiet = options.Output == ocQuiet;
    const bool onTerminal = TConsole::IsTerminal(STDERR_FILENO);
    TConsole console(onTerminal && !quiet, onTerminal && TConsole::IsTerminal(STDIN_FILENO));
    TInterrupts interrupts;
    TBatchLog log(console, options.Output == ocLog);
    TTerminalView view(console, quiet, CredentialsFromEnvironment());
    TDownloadManager manager(view, log);

    std::string standardInput;
    if (!CheckSources(manager, options, console, standardInput))
        return TInterrupts::Received() != 0 ? 128 + TInterrupts::Received() : ExitUsage;
    if (options.SettingsFile)
        SetSettingsFileName(*options.SettingsFile);
    else
        InitSettingsFileName();
    if (!options.NoSave && !CheckSettingsDirectory(console))
        return ExitUsage;

    // Held until the run ends: another Brisklet on the same file would save its list over this one.
    // A run that saves nothing makes no lock file, but respects one that is held.
    TSettingsLock lock(SettingsFileName);
    if (!lock.Acquire(!options.NoSave)) {
        console.Line("brisklet-batch: " + lock.InUseMessage());
        return ExitInUse;
    }
    try {
        manager.FormCreate();
    } catch (const std::exception &error) {
        console.Line(std::string("brisklet-batch: ") + error.what());
        return ExitSomeFailed;
    }
    manager.SetAutoSave(!options.NoSave);
    // The log's own warning comes with every connection, but only with the log shown.
    if (options.Insecure && options.Output == ocResults)
        console.Line("brisklet-batch: warning: no https certificate is checked in this run (--insecure); "
                     "anyone on the way can read and change the data");

    bool saveFailed = false;
    auto save = [&] {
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
    bool listFailed = false;
    int alreadyTransferred = 0;
    CallGuarded([&] {
        if (options.RetryFailed) {
            manager.pmnuClearFailedClick();
            manager.pmnuClearAbortedClick();
        }
        // A rerun of the same command fetches what is missing and nothing twice.
        const std::vector<std::string> urls = SourceURLs(options, standardInput, console, listFailed);
        const std::vector<TQueueResult> results = manager.QueueURLs(urls);
        for (size_t i = 0; i < results.size(); ++i) {
            if (results[i] != qrAlreadyTransferred)
                continue;
            ++alreadyTransferred;
            if (!quiet)
                console.Line("[Skipped] " + TDownloadManager::DisplayURL(urls[i]) + " - already transferred");
        }
    });
    const bool nothingPending = std::none_of(manager.StatusList().begin(), manager.StatusList().end(),
                                             [](const std::string &status) { return status.empty(); });

    TRunOptions run = RunOptions(options);
    // The sizes learned ahead serve the progress line's batch field; without the line nobody
    // would see them.
    if (!onTerminal || quiet)
        run.LearnSizes = false;
    // With several transfers a question must not stop the others: they go on while it waits.
    if (run.SimultaneousTransfers.value_or(SimultaneousTransfers) > 1)
        console.WhileWaiting = [] { QCoreApplication::processEvents(); };
    if (!ended && TInterrupts::Received() == 0 && !(alreadyTransferred > 0 && nothingPending))
        CallGuarded([&] { manager.BeginBatch(run); });
    // An interrupt that came before the loop is handled as soon as the loop runs.
    if (!ended && manager.BatchRunning())
        loop.exec();

    save();

    const TBatchEndedEvent &tally = view.Outcomes;
    if (!quiet && (view.BatchRan || alreadyTransferred > 0))
        console.Line(Summary(tally, alreadyTransferred));
    if (TInterrupts::Received() != 0)
        return 128 + TInterrupts::Received();
    if (terminated || saveFailed || listFailed || view.ErrorShown || tally.Failed > 0 || tally.Aborted > 0 ||
        tally.Pending > 0)
        return ExitSomeFailed;
    return ExitAllDone;
}
