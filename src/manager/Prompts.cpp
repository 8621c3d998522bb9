// The prompts about an entry (its local file exists, its server wants credentials) come one at a
// time: the other slots go on while one is open, a 401 meanwhile waits for its turn, and no entry
// starts until the prompt has closed, so that the entries behind it wait as they would behind a
// single transfer.
#include "manager/Main.h"

#include "http/HttpProt.h"
#include "manager/EntryURL.h"
#include "manager/TransferSlot.h"

namespace {

// Marks a prompt open for as long as the view shows it, also when the view raises.
class TPromptScope
{
public:
    TPromptScope(bool &open, std::function<void()> closed)
        : Open(open)
        , Closed(std::move(closed))
    {
        Open = true;
    }
    ~TPromptScope()
    {
        Open = false;
        Closed();
    }
    TPromptScope(const TPromptScope &) = delete;
    TPromptScope &operator=(const TPromptScope &) = delete;

private:
    bool &Open;
    std::function<void()> Closed;
};

} // namespace

TFileExistsAnswer TDownloadManager::AskFileExists(TTransferSlot &slot, bool ftp)
{
    if (!Run.Existing) {
        TPromptScope scope(PromptOpen, [this] { PromptClosed(); });
        return View.ShowFileExists(slot.DestinationFile, ftp);
    }
    // The run's own answer: a replace or resume changes a file the user had, so it is logged.
    const TFileExistsAnswer answer = *Run.Existing;
    if (answer == fxReplace)
        LogLine(slot, slot.DestinationFile + " already exists; replacing it.");
    else if (answer == fxResume)
        LogLine(slot, slot.DestinationFile + " already exists; resuming it.");
    return answer;
}

void TDownloadManager::AskCredentialsWhenFree(TTransferSlot &slot, uint16_t error)
{
    if (PromptOpen && slot.AuthorizationPromptCount < MaxAuthorizationPrompts) {
        slot.AwaitingPrompt = true;
        slot.AwaitedError = error;
        PromptQueue.push_back(&slot);
        return;
    }
    AskCredentials(slot, error);
}

// The 401 of the slot's entry: the user is asked (at most MaxAuthorizationPrompts times for one
// entry); given credentials start the entry again, anything else ends it as the 401 it got.
void TDownloadManager::AskCredentials(TTransferSlot &slot, uint16_t error)
{
    std::string userName;
    std::string password;
    bool provided = false;
    if (slot.AuthorizationPromptCount < MaxAuthorizationPrompts) {
        ++slot.AuthorizationPromptCount;
        {
            TPromptScope scope(PromptOpen, [this] { PromptClosed(); });
            provided = View.AskAuthorization(
                slot.Index, DisplayURL(FURLList[static_cast<size_t>(slot.Index)]), userName, password);
        }
        if (!provided)
            LogLine(slot, "  User skipped Authorization.");
    } else {
        LogLine(slot,
                "  Authorization refused " + std::to_string(MaxAuthorizationPrompts) + " times; giving up.");
    }
    if (provided && HasCurrentEntry(slot) && !slot.UserAborted) {
        LogLine(slot, "  User provided Authorization.");
        AuthorizationUser = userName;
        AuthorizationPassword = password;
        AuthorizationHost = HttpAuthorizationHost(FURLList[static_cast<size_t>(slot.Index)]);
        const TStartResult result = StartEntry(slot, slot.Index);
        if (result == srRefused) {
            // The destination went away meanwhile: the entry stays pending, nothing else starts.
            StartRefused = true;
            EndEntry(slot);
        }
        if (result != srStarted)
            ContinueBatch();
        return;
    }
    EndHttpRequest(slot, error, false, slot.icsHTTP->ReasonPhrase());
}

void TDownloadManager::PromptClosed()
{
    Deferred.Post([this] { ServePromptQueue(); });
}

void TDownloadManager::ServePromptQueue()
{
    // A prompt opened again meanwhile: its own close comes back here.
    while (!PromptOpen && !PromptQueue.empty()) {
        TTransferSlot &slot = *PromptQueue.front();
        PromptQueue.pop_front();
        slot.AwaitingPrompt = false;
        if (slot.EntryActive)
            AskCredentials(slot, slot.AwaitedError);
    }
    // Entries that ended while the prompt was open left their slots free.
    if (!PromptOpen && BatchActive)
        ContinueBatch();
}
