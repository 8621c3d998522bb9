#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/batch/BatchOptions.h"
#include "app/batch/Console.h"
#include "app/batch/ProgressLine.h"
#include "manager/ManagerView.h"

class TDownloadManager;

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
// error, the progress labels a progress line, and the prompts questions on the terminal or, without
// one, the answers the command line gave.
class TTerminalView : public TManagerView
{
public:
    TTerminalView(TConsole &console, const TBatchOptions &options, TCredentials credentials);

    // Binds the view to the manager it shows and follows the byte counts of its clients for the
    // progress line.
    void Attach(TDownloadManager &manager);

    // What the next "Select List To Add" returns.
    std::vector<std::string> ListFilesToAdd;
    // Entry outcomes are reported from now on.
    bool ReportOutcomes = false;
    // An error message was shown.
    bool ErrorShown = false;

    // The idle control set was applied: the batch has ended.
    std::function<void()> OnBatchEnded;
    // The manager asked the application to end after an unexpected error.
    std::function<void()> OnTerminate;
    // A signal came while a question waited for its answer; no request is running then.
    std::function<void()> OnInterruptedAtPrompt;

    void ShowMessage(TMsgDlgType kind, const std::string &caption, const std::string &text) override;
    bool AskYesNo(const std::string &caption, const std::string &text) override;
    TFileExistsAnswer ShowFileExists(const std::string &path, bool resumable) override;
    bool AskAuthorization(std::string &userName, std::string &password) override;
    void SetFileTransferredLabel(const std::string &text) override;
    void SetBytesTransferredLabel(const std::string &text) override;
    void SetTrayToolTip(const std::string &text) override;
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
    const TBatchOptions &Options;
    TCredentials Credentials;
    TDownloadManager *Manager = nullptr;

    // The entry whose authorization was asked last, and how often for it in a row.
    int AuthEntry = -1;
    std::string AuthURL;
    int AuthTries = 0;
    // What was typed the previous time, offered again as the desktop prompt does.
    std::string LastUserName;

    std::string FileLabel;
    TProgressMeter Meter;
    // The running FTP request asked the file's size, so the client's size belongs to this file.
    bool FtpSizeAsked = false;

    bool Quiet() const;
    std::string CurrentURL() const;
    TConsole::TReadResult Ask(const std::string &prompt, bool echo, std::string &answer);
    TFileExistsAnswer AskFileExists(const std::string &path, bool resumable);
    bool AskCredentials(std::string &userName, std::string &password);
    void ShowCount(int64_t count, int64_t total);
};
