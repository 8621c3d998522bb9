/*
 * Acts as the view for manager tests. Each call is appended to a public list the test reads.
 * Prompts are answered from queues the test fills beforehand, and an empty queue records the
 * prompt's kind in Unscripted and returns a refusal or fxSkip. Row notifications keep Rows in step
 * with the manager's list and record misuse in Faults. Step, start, progress, wait and end events
 * are also passed to Labels, whose texts are collected by the callbacks set up in the constructor.
 */
#include "ScriptedView.h"

#include <string>

TScriptedView::TScriptedView()
{
    // Every label text is kept in order; the tray tooltip keeps only the latest one.
    Labels.OnFileLabel = [this](const std::string &text) { FileLabels.push_back(text); };
    Labels.OnBytesLabel = [this](const std::string &text) { BytesLabels.push_back(text); };
    Labels.OnTrayToolTip = [this](const std::string &text) { TrayToolTip = text; };
}

void TScriptedView::ShowMessage(TMsgDlgType kind, const std::string &caption, const std::string &text)
{
    Messages.push_back({kind, caption, text});
}

bool TScriptedView::AskYesNo(const std::string &caption, const std::string &text)
{
    Questions.push_back(caption + "|" + text);
    if (YesNoAnswers.empty()) {
        Unscripted.push_back("question");
        // With no answer queued, the question counts as answered No.
        return false;
    }
    const bool answer = YesNoAnswers.front();
    YesNoAnswers.pop_front();
    return answer;
}

TFileExistsAnswer TScriptedView::ShowFileExists(const std::string &path, bool ftp)
{
    FileExistsPrompts.push_back(ftp ? path + " (FTP)" : path);
    if (DuringPrompt) {
        // The action runs once while the prompt is open. It is moved out and cleared first,
        // because a moved-from std::function is not guaranteed to be empty, and the action may
        // queue a new one.
        const std::function<void()> action = std::move(DuringPrompt);
        DuringPrompt = nullptr;
        action();
    }
    if (FileExistsAnswers.empty()) {
        Unscripted.push_back("file exists");
        // With no answer queued, the file is skipped.
        return fxSkip;
    }
    const TFileExistsAnswer answer = FileExistsAnswers.front();
    FileExistsAnswers.pop_front();
    return answer;
}

bool TScriptedView::AskAuthorization(int, const std::string &url, std::string &userName,
                                     std::string &password)
{
    ++AuthorizationPrompts;
    AuthorizationURLs.push_back(url);
    if (DuringAuthorization) {
        const std::function<void()> action = std::move(DuringAuthorization);
        DuringAuthorization = nullptr;
        action();
    }
    if (Authorizations.empty()) {
        Unscripted.push_back("authorization");
        return false;
    }
    const TCredentials answer = Authorizations.front();
    Authorizations.pop_front();
    userName = answer.UserName;
    password = answer.Password;
    // Name and password are copied even when Provided is false.
    return answer.Provided;
}

void TScriptedView::BatchStarted(const TBatchStartedEvent &event)
{
    BatchStarts.push_back(event);
}

void TScriptedView::EntryStep(const TEntryStepEvent &event)
{
    Steps.push_back(event);
    Labels.EntryStep(event);
}

void TScriptedView::EntryStarted(const TEntryStartedEvent &event)
{
    Starts.push_back(event);
    Labels.EntryStarted(event);
}

void TScriptedView::EntryProgress(const TEntryProgressEvent &event)
{
    Progress.push_back(event);
    Labels.EntryProgress(event);
}

void TScriptedView::EntryWaiting(const TEntryWaitingEvent &event)
{
    Waits.push_back(event);
    Labels.EntryWaiting(event);
}

void TScriptedView::EntryEnded(const TEntryEndedEvent &event)
{
    Ends.push_back(event);
    Labels.EntryEnded(event);
}

void TScriptedView::BatchEnded(const TBatchEndedEvent &event)
{
    BatchEnds.push_back(event);
}

void TScriptedView::BatchProgress(const TBatchProgressEvent &event)
{
    Figures.push_back(event);
}

void TScriptedView::ApplyControlSet(TControlSet set)
{
    ControlSets.push_back(set);
}

std::vector<int> TScriptedView::SelectedRows()
{
    return Selection;
}

bool TScriptedView::ExecuteSaveList(const std::string &initialDir, std::string &fileName)
{
    DialogDirectories.push_back(initialDir);
    if (SaveListAnswers.empty()) {
        Unscripted.push_back("save list");
        return false;
    }
    fileName = SaveListAnswers.front();
    SaveListAnswers.pop_front();
    // An empty queued name counts as a cancelled dialog.
    return !fileName.empty();
}

std::vector<std::string> TScriptedView::ExecuteOpenList(const std::string &initialDir)
{
    DialogDirectories.push_back(initialDir);
    if (OpenListAnswers.empty()) {
        Unscripted.push_back("open list");
        return {};
    }
    std::vector<std::string> answer = OpenListAnswers.front();
    OpenListAnswers.pop_front();
    return answer;
}

void TScriptedView::Beep()
{
    ++Beeps;
}

void TScriptedView::EntriesAdded(int first, int count)
{
    // Rows may only be appended. With Rows at 4, EntriesAdded(4, 2) gives 6, while EntriesAdded(3,
    // 1) records a fault and leaves Rows unchanged.
    if (first != Rows) {
        Faults.push_back("rows added elsewhere than at the end");
        return;
    }
    Rows += count;
}

void TScriptedView::EntryChanged(int index)
{
    // The changed index must lie in [0, Rows).
    if (index < 0 || index >= Rows)
        Faults.push_back("change of row " + std::to_string(index) + " of " + std::to_string(Rows));
}

void TScriptedView::EntriesRemoved(int first, int count)
{
    // The removed range must be non-empty and inside the rows: with Rows at 4, first 3 and count 2
    // reach 5 and are recorded as a fault.
    if (first < 0 || count <= 0 || first + count > Rows) {
        Faults.push_back("removal of rows the view does not have");
        return;
    }
    Rows -= count;
}

void TScriptedView::EntriesReset()
{
    ++Resets;
    // The row count is taken again from List when one is set, and is otherwise 0.
    Rows = List != nullptr ? static_cast<int>(List->size()) : 0;
}

void TScriptedView::TerminateApplication()
{
    Terminated = true;
}
