#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "manager/ManagerView.h"
#include "manager/ProgressLabels.h"

// A view that records what the manager shows and answers its questions from scripts. An
// unscripted question gets the safe answer (No, Skip, Cancel) and is noted in Unscripted.
class TScriptedView : public TManagerView
{
public:
    TScriptedView();

    struct TMessage
    {
        TMsgDlgType Kind;
        std::string Caption;
        std::string Text;
    };
    struct TCredentials
    {
        bool Provided;
        std::string UserName;
        std::string Password;
    };

    // Scripted answers, used in order.
    std::deque<bool> YesNoAnswers;
    std::deque<TFileExistsAnswer> FileExistsAnswers;
    std::deque<TCredentials> Authorizations;
    std::deque<std::string> SaveListAnswers; // "" answers Cancel
    std::deque<std::vector<std::string>> OpenListAnswers;
    std::vector<int> Selection;
    // Runs inside the next local-file prompt, as a user acting while it is open.
    std::function<void()> DuringPrompt;
    // Runs inside the next authorization prompt.
    std::function<void()> DuringAuthorization;

    // What was shown.
    std::vector<TMessage> Messages;
    std::vector<std::string> Questions;
    std::vector<std::string> FileExistsPrompts; // path, then " (FTP)" for the three-button prompt
    int AuthorizationPrompts = 0;
    std::vector<std::string> AuthorizationURLs;
    // The labels as the window shows them, built from the events by the window's own class.
    std::vector<std::string> FileLabels;
    std::vector<std::string> BytesLabels;
    std::string TrayToolTip;
    std::vector<TControlSet> ControlSets;
    // The events as they came.
    std::vector<TBatchStartedEvent> BatchStarts;
    std::vector<TEntryStepEvent> Steps;
    std::vector<TEntryStartedEvent> Starts;
    std::vector<TEntryProgressEvent> Progress;
    std::vector<TEntryWaitingEvent> Waits;
    std::vector<TEntryEndedEvent> Ends;
    std::vector<TBatchEndedEvent> BatchEnds;
    std::vector<TBatchProgressEvent> Figures;
    std::vector<std::string> DialogDirectories;
    int Beeps = 0;
    int Rows = 0; // rows as the notifications built them
    int Resets = 0;
    bool Terminated = false;
    std::vector<std::string> Unscripted;

    std::string FileLabel() const { return FileLabels.empty() ? "" : FileLabels.back(); }
    std::string BytesLabel() const { return BytesLabels.empty() ? "" : BytesLabels.back(); }
    bool Idle() const { return !ControlSets.empty() && ControlSets.back() == csIdle; }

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

    // The manager's URLList, from which a reset learns the new row count.
    const std::vector<std::string> *List = nullptr;
    // Row notifications that do not fit the rows the view has.
    std::vector<std::string> Faults;

private:
    TProgressLabels Labels;
};
