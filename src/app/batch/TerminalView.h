#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/batch/Console.h"
#include "app/batch/ProgressLine.h"
#include "manager/ManagerView.h"
#include "manager/ProgressLabels.h"

// HTTP credentials from the environment (BRISKLET_USER, BRISKLET_PASSWORD): never taken from the
// command line, where other users of the machine could read them.
struct TCredentials
{
    bool Given = false;
    std::string UserName;
    std::string Password;
};

TCredentials CredentialsFromEnvironment();

// The download manager's view on a terminal: messages and entry outcomes become lines on standard
// error (see ResultLine.h), the entry events a progress line, and the prompts questions on the terminal or,
// without one, the safe answers (skip, cancel).
class TTerminalView : public TManagerView
{
public:
    // quiet: only messages, prompts and the entries that failed or were aborted are shown.
    TTerminalView(TConsole &console, bool quiet, TCredentials credentials);

    // An error message was shown.
    bool ErrorShown = false;
    // A batch began; its outcomes once it has ended.
    bool BatchRan = false;
    TBatchEndedEvent Outcomes;

    // The batch has ended.
    std::function<void()> OnBatchEnded;
    // The manager asked the application to end after an unexpected error.
    std::function<void()> OnTerminate;
    // A signal came while a question waited for its answer; no request is running then.
    std::function<void()> OnInterruptedAtPrompt;

    void ShowMessage(TMsgDlgType kind, const std::string &caption, const std::string &text) override;
    bool AskYesNo(const std::string &caption, const std::string &text) override;
    TFileExistsAnswer ShowFileExists(const std::string &path, bool ftp) override;
    bool AskAuthorization(int index, const std::string &url, std::string &userName,
                          std::string &password) override;
    void BatchStarted(const TBatchStartedEvent &event) override;
    void EntryStep(const TEntryStepEvent &event) override;
    void EntryStarted(const TEntryStartedEvent &event) override;
    void EntryProgress(const TEntryProgressEvent &event) override;
    void EntryWaiting(const TEntryWaitingEvent &event) override;
    void EntryEnded(const TEntryEndedEvent &event) override;
    void BatchEnded(const TBatchEndedEvent &event) override;
    void BatchProgress(const TBatchProgressEvent &event) override;
    void ApplyControlSet(TControlSet set) override;
    std::vector<int> SelectedRows() override;
    bool ExecuteSaveList(const std::string &initialDir, std::string &fileName) override;
    std::vector<std::string> ExecuteOpenList(const std::string &initialDir) override;
    void Beep() override;
    void EntriesAdded(int first, int count) override;
    void EntryChanged(int index) override;
    void EntriesRemoved(int first, int count) override;
    void EntriesReset() override;
    void TerminateApplication() override;

private:
    TConsole &Console;
    bool Quiet;
    TCredentials Credentials;

    // The entry whose authorization was asked last, and how often for it in a row.
    int AuthEntry = -1;
    std::string AuthURL;
    int AuthTries = 0;
    // What was typed the previous time, offered again as the desktop prompt does.
    std::string LastUserName;

    // The steps of an entry show as the desktop's labels do, on the progress line.
    TProgressLabels Labels;
    // The entries whose data flows, by index: their local names and latest figures. Several run
    // at once with --parallel; the progress line then shows their total.
    std::map<int, TProgressFigures> Running;
    TRedrawPace Pace;
    // The whole batch's figures as they came last, for the progress line's batch field.
    std::optional<TBatchProgressEvent> Batch;
    // What an entry's result line needs of its transfer: where its file began (a resumed file's
    // length) and the rate last measured.
    struct TFlow
    {
        int64_t Offset = 0;
        double Rate = 0;
    };
    std::map<int, TFlow> Flows;
    // The files this run has written, by local name: the URL each came from.
    std::map<std::string, std::string> Written;

    TConsole::TReadResult Ask(const std::string &prompt, bool echo, std::string &answer);
    TFileExistsAnswer AskFileExists(const std::string &path);
    bool AskCredentials(const std::string &url, std::string &userName, std::string &password);
};
