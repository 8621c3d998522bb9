// Times the operations whose cost grows with the download list: loading and saving the settings
// file, adding entries from a list file, and the Clear, Delete and Save list commands, on a list
// of N entries (100,000 unless given as the first argument). Everything happens in a fresh
// temporary directory; nothing goes over the network.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "manager/ListFile.h"
#include "manager/Main.h"
#include "settings/Globals.h"
#include "settings/SettingsFile.h"
#include "statuslog/Status.h"

namespace {

// A view that answers every question at once and selects every other row.
class TQuietView : public TManagerView
{
public:
    // File names handed back when the manager asks which list to open or where to save, so these
    // commands run without a dialog.
    std::string ListToAdd;
    std::string ListToSave;
    // The number of rows the manager has reported; SelectedRows uses it, so with 5 rows, rows 0, 2
    // and 4 are selected.
    int Rows = 0;

    void ShowMessage(TMsgDlgType, const std::string &, const std::string &text) override
    {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    // Answering yes to every confirmation lets the Clear and Delete commands go ahead without
    // waiting.
    bool AskYesNo(const std::string &, const std::string &) override { return true; }
    // Replace lets every Save command write over the saved.txt that the one before it wrote.
    TFileExistsAnswer ShowFileExists(const std::string &, bool) override { return fxReplace; }
    bool AskAuthorization(int, const std::string &, std::string &, std::string &) override { return false; }
    void BatchStarted(const TBatchStartedEvent &) override {}
    void EntryStep(const TEntryStepEvent &) override {}
    void EntryStarted(const TEntryStartedEvent &) override {}
    void EntryProgress(const TEntryProgressEvent &) override {}
    void EntryWaiting(const TEntryWaitingEvent &) override {}
    void EntryEnded(const TEntryEndedEvent &) override {}
    void BatchEnded(const TBatchEndedEvent &) override {}
    void BatchProgress(const TBatchProgressEvent &) override {}
    void ApplyControlSet(TControlSet) override {}
    std::vector<int> SelectedRows() override
    {
        std::vector<int> rows;
        for (int i = 0; i < Rows; i += 2)
            rows.push_back(i);
        return rows;
    }
    bool ExecuteSaveList(const std::string &, std::string &fileName) override
    {
        fileName = ListToSave;
        return true;
    }
    std::vector<std::string> ExecuteOpenList(const std::string &) override { return {ListToAdd}; }
    void Beep() override {}
    // The row count becomes the end of the added range: first 0 and count 100000 give 100000.
    void EntriesAdded(int first, int count) override { Rows = first + count; }
    void EntryChanged(int) override {}
    void EntriesRemoved(int, int count) override { Rows -= count; }
    // A reset carries no count, so it is read back through Count; before Count is set, a reset
    // gives 0 rows.
    void EntriesReset() override { Rows = Count ? static_cast<int>(Count()) : 0; }
    std::function<size_t()> Count;
    void TerminateApplication() override {}
};

// Runs step once and prints its wall time, its CPU time and its CPU time per entry; with zero
// entries the per-entry figure is 0.
void Time(const char *what, size_t entries, const std::function<void()> &step)
{
    // CPU time beside wall time: a save waits for the disk to confirm the new file.
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    step();
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%-30s %7zu entries %7.3f s wall %7.3f s CPU %6.2f us CPU/entry\n", what, entries,
                took.count(), cpu, entries ? cpu * 1e6 / static_cast<double>(entries) : 0.0);
}

// Gives the entries a mix of statuses: transferred, failed, aborted, skipped and pending.
void MixStatuses(TDownloadManager &manager)
{
    // The five statuses cycle by index: entry 6 gets "Failed!", because 6 % 5 is 1.
    static const char *const statuses[] = {"00:00:01", "Failed!", "Aborted", "Skipped", ""};
    std::vector<std::string> mixed(manager.URLList().size());
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = statuses[i % 5];
    // Loads the same URLs again with the new statuses.
    manager.LoadEntries(manager.URLList(), std::move(mixed));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // An argument that is not a number gives strtoul's 0, so the list is empty.
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    // The trailing slash is needed because file names are appended by plain concatenation.
    const std::string dir = temp.path().toStdString() + "/";
    SettingsFileName = dir + "Brisklet.ini";
    DestinationDirectory = dir;

    std::vector<std::string> urls;
    urls.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string name = "/pub/releases/2026/part-" + std::to_string(i) + ".tar.gz";
        // Odd entries get the ftp host and even ones the http host.
        urls.push_back((i % 2 ? "ftp://ftp.example.net" : "http://downloads.example.org") + name);
    }
    WriteListFile(dir + "list.txt", urls);

    TQuietView view;
    TStatusLog log;
    TDownloadManager manager(view, log);
    view.ListToAdd = dir + "list.txt";
    view.ListToSave = dir + "saved.txt";
    // Must be set before the first command that resets the list; view and manager both live until
    // main returns.
    view.Count = [&manager] { return manager.URLList().size(); };

    // The list is filled from list.txt first, so every later step works on count entries.
    Time("add from a list file", count, [&] { manager.mnuAddEntriesClick(); });
    MixStatuses(manager);
    Time("SaveSettings", count, [&] { SaveSettings(manager.URLList(), manager.StatusList()); });
    // Reads back the file SaveSettings just wrote and loads it into the manager, so the list keeps
    // the same mix of statuses.
    Time("LoadSettings", count, [&] {
        std::vector<std::string> loadedURLs;
        std::vector<std::string> loadedStatuses;
        LoadSettings(loadedURLs, loadedStatuses);
        manager.LoadEntries(std::move(loadedURLs), std::move(loadedStatuses));
    });
    Time("Save All", count, [&] { manager.pmnuSaveAllClick(); });
    Time("Save Selected (every other)", count, [&] { manager.pmnuSaveSelectedClick(); });
    Time("Save Transferred", count, [&] { manager.pmnuSaveTransferredClick(); });
    Time("Clear Failed", count, [&] { manager.pmnuClearFailedClick(); });
    Time("Clear Selected (every other)", count, [&] { manager.pmnuClearSelectedClick(); });
    Time("Clear All", count, [&] { manager.pmnuClearAllClick(); });
    // Statuses are mixed again so that Delete Aborted finds aborted entries, whatever the Clear
    // commands left behind.
    MixStatuses(manager);
    Time("Delete Aborted", count, [&] { manager.pmnuDeleteAbortedClick(); });
    // The size is read before Time runs the step, so it counts the entries present before this
    // delete.
    Time("Delete Selected (every other)", manager.URLList().size(),
         [&] { manager.pmnuDeleteSelectedClick(); });
    Time("Delete All", manager.URLList().size(), [&] { manager.pmnuDeleteAllClick(); });
    return 0;
}
