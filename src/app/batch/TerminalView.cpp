/*
 * Carries the manager's view to a terminal through TConsole: messages and ended entries become
 * lines, progress events become a progress line drawn at the console's width, and questions are
 * read from the terminal or answered with skip or cancel when it is not interactive. EntryStarted,
 * EntryProgress, EntryWaiting and EntryEnded share the Running and Flows maps keyed by entry
 * index. EntryEnded also records written files so that a later skip can name the URL that wrote
 * them. BatchProgress keeps the batch figures that EntryProgress adds to the line, and BatchEnded
 * drops them.
 */
#include "app/batch/TerminalView.h"

#include <algorithm>
#include <cstdlib>

#include "app/batch/ResultLine.h"
#include "manager/EntryStatus.h"
#include "util/Interrupts.h"
#include "util/Clock.h"
#include "util/Stringroutines.h"

namespace {

// A message on one line: texts may begin with line breaks that only make room in a dialog, and
// break their lines where a dialog would.
std::string OneLine(const std::string &text)
{
    // Leading breaks are dropped and inner ones become spaces, so "\r\nNo file\nfound" gives "No
    // file found", and a text of only breaks gives an empty line.
    const size_t start = text.find_first_not_of("\r\n");
    std::string line = start == std::string::npos ? std::string() : text.substr(start);
    for (char &c : line) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return line;
}

} // namespace

TCredentials CredentialsFromEnvironment()
{
    TCredentials credentials;
    const char *user = std::getenv("BRISKLET_USER");
    const char *password = std::getenv("BRISKLET_PASSWORD");
    // A user name is required: a password without BRISKLET_USER is ignored, and a user without a
    // password gets an empty one.
    if (user != nullptr && *user != '\0') {
        credentials.Given = true;
        credentials.UserName = user;
        credentials.Password = password != nullptr ? password : "";
    }
    return credentials;
}

TTerminalView::TTerminalView(TConsole &console, bool quiet, TCredentials credentials)
    : Console(console)
    , Quiet(quiet)
    , Credentials(std::move(credentials))
{
    // Step texts from the labels go straight onto the progress line; in quiet mode nothing shows.
    Labels.OnFileLabel = [this](const std::string &text) {
        if (!Quiet)
            Console.SetProgress(text);
    };
}

void TTerminalView::ShowMessage(TMsgDlgType kind, const std::string &caption, const std::string &text)
{
    // Only errors set ErrorShown, so the caller can tell afterwards that one was reported; other
    // kinds are printed alone.
    if (kind == mtError)
        ErrorShown = true;
    Console.Line("brisklet-batch: " + caption + ": " + OneLine(text));
}

TConsole::TReadResult TTerminalView::Ask(const std::string &prompt, bool echo, std::string &answer)
{
    // The read also waits on the interrupts' descriptor, so a signal ends the prompt with
    // rrInterrupted and the callback can react.
    const TConsole::TReadResult result = Console.ReadLine(prompt, echo, answer, TInterrupts::WaitFd());
    if (result == TConsole::rrInterrupted && OnInterruptedAtPrompt)
        OnInterruptedAtPrompt();
    return result;
}

bool TTerminalView::AskYesNo(const std::string &caption, const std::string &text)
{
    // Without an interactive terminal the answer is no and nothing is printed; end of input or an
    // interrupt also gives no.
    if (!Console.Interactive())
        return false;
    std::string answer;
    if (Ask(caption + ": " + OneLine(text) + " [y/N] ", true, answer) != TConsole::rrLine)
        return false;
    // Only y or yes, in any case, count as yes; an empty line is no.
    answer = LowerCase(answer);
    return answer == "y" || answer == "yes";
}

TFileExistsAnswer TTerminalView::AskFileExists(const std::string &path)
{
    const std::string prompt = path + " already exists. [S]kip, [R]eplace, [K]eep both, res[U]me? ";
    // The question repeats until a listed answer is typed; an empty line, end of input or an
    // interrupt all mean skip.
    for (;;) {
        std::string answer;
        if (Ask(prompt, true, answer) != TConsole::rrLine)
            return fxSkip;
        answer = LowerCase(answer);
        if (answer.empty() || answer == "s" || answer == "skip")
            return fxSkip;
        if (answer == "r" || answer == "replace")
            return fxReplace;
        if (answer == "k" || answer == "keep both")
            return fxRename;
        if (answer == "u" || answer == "resume")
            return fxResume;
    }
}

// An answer given on the command line never reaches the view: the manager applies it itself.
TFileExistsAnswer TTerminalView::ShowFileExists(const std::string &path, bool)
{
    return Console.Interactive() ? AskFileExists(path) : fxSkip;
}

bool TTerminalView::AskCredentials(const std::string &url, std::string &userName, std::string &password)
{
    Console.Line("Authorization needed for " + url + " (an empty user name cancels).");
    std::string prompt = "Username";
    if (!LastUserName.empty())
        prompt += " [" + LastUserName + "]";
    prompt += ": ";
    std::string typed;
    if (Ask(prompt, true, typed) != TConsole::rrLine)
        return false;
    // An empty entry takes the name typed last time; with none, the prompt cancels.
    if (typed.empty())
        typed = LastUserName;
    if (typed.empty())
        return false;
    std::string secret;
    if (Ask("Password: ", false, secret) != TConsole::rrLine)
        return false;
    // The name is remembered only once the password was read as well, so a cancelled prompt keeps
    // the previous default.
    LastUserName = typed;
    userName = typed;
    password = secret;
    return true;
}

bool TTerminalView::AskAuthorization(int index, const std::string &url, std::string &userName,
                                     std::string &password)
{
    // A new entry or URL restarts the count. For example, entry 3 asked twice in a row has
    // AuthTries 2 and skips the environment's credentials.
    if (index != AuthEntry || url != AuthURL) {
        AuthEntry = index;
        AuthURL = url;
        AuthTries = 0;
    }
    ++AuthTries;
    // The environment's credentials are tried once per entry: a server that refuses them would
    // otherwise be asked again for ever.
    if (Credentials.Given && AuthTries == 1) {
        userName = Credentials.UserName;
        password = Credentials.Password;
        return true;
    }
    // After the first try, or without environment credentials, a terminal asks; otherwise the
    // request is refused, with a hint unless quiet.
    if (Console.Interactive())
        return AskCredentials(url, userName, password);
    if (!Quiet) {
        Console.Line(url + (Credentials.Given
                                ? " refused the credentials of BRISKLET_USER."
                                : " needs credentials (set BRISKLET_USER and BRISKLET_PASSWORD)."));
    }
    return false;
}

void TTerminalView::BatchStarted(const TBatchStartedEvent &event)
{
    BatchRan = true;
    Labels.FollowOneEntry(event.Slots > 1);
}

void TTerminalView::EntryStep(const TEntryStepEvent &event)
{
    Labels.EntryStep(event);
}

void TTerminalView::EntryStarted(const TEntryStartedEvent &event)
{
    // operator[] makes the figures when absent; resetting them drops an earlier attempt's rate. A
    // negative size means unknown and becomes 0, the line's unknown total.
    TProgressFigures &figures = Running[event.Index];
    figures = TProgressFigures();
    figures.Name = event.LocalName;
    figures.Count = event.Offset;
    figures.Total = event.Size < 0 ? 0 : event.Size;
    // The flow begins at the offset, so the result's fallback rate counts only bytes fetched in
    // this run.
    Flows[event.Index] = {event.Offset, 0};
    // Restarting the pace makes the new transfer's first figures draw at once.
    Pace.Restart();
    Labels.EntryStarted(event);
}

void TTerminalView::EntryProgress(const TEntryProgressEvent &event)
{
    // An entry not in Running, such as a waiting one, still updates its flow rate but adds nothing
    // to the line.
    const auto found = Running.find(event.Index);
    if (found != Running.end()) {
        found->second.Count = event.Bytes;
        found->second.Total = event.Size < 0 ? 0 : event.Size;
        found->second.Rate = event.Rate;
    }
    // Only measured rates are kept, so a later zero does not erase the rate the result line needs.
    if (event.Rate > 0)
        Flows[event.Index].Rate = event.Rate;
    // Figures are updated on every event, but drawing happens only when the pace allows, at most
    // once a second.
    if (Quiet || !Pace.Due(GetTickCount()))
        return;
    TProgressFigures figures;
    if (Running.size() > 1) {
        // Several transfers: their sum, with a total only when every size is known.
        figures.Name = std::to_string(Running.size()) + " transfers";
        bool allKnown = true;
        for (const auto &[index, entry] : Running) {
            figures.Count += entry.Count;
            figures.Total += entry.Total;
            figures.Rate += std::max(entry.Rate, 0.0);
            // Sizes 100 and unknown (0) give a total of 0, shown as unknown; a negative rate
            // counts as 0.
            allKnown = allKnown && entry.Total > 0;
        }
        if (!allKnown)
            figures.Total = 0;
    } else {
        figures.Name = found != Running.end() ? found->second.Name : std::string();
        figures.Count = event.Bytes;
        figures.Total = event.Size < 0 ? 0 : event.Size;
        figures.Rate = event.Rate;
    }
    if (Batch) {
        figures.Batch = BatchField(*Batch, false);
        figures.BatchShort = BatchField(*Batch, true);
    }
    // The figures are captured by value so that the console can rebuild the line for whatever
    // width it has.
    Console.SetProgress([figures](int width) { return FormatProgressLine(figures, width); });
}

// The entry waits to be tried again: its progress line says so (the log has the reason).
void TTerminalView::EntryWaiting(const TEntryWaitingEvent &event)
{
    // Leaving Running drops it from the summed line; its flow stays until it starts again or ends.
    Running.erase(event.Index);
    Labels.EntryWaiting(event);
}

void TTerminalView::EntryEnded(const TEntryEndedEvent &event)
{
    Running.erase(event.Index);
    // operator[] gives a zero flow for an entry that never started, so the rate falls back to its
    // whole time from offset 0.
    const TFlow flow = Flows[event.Index];
    Flows.erase(event.Index);
    Console.SetProgress("");
    TEntryResult result;
    result.Outcome = event.Outcome;
    result.URL = event.URL;
    result.LocalName = event.LocalName;
    result.Reason = event.Reason;
    result.Bytes = event.Bytes;
    result.Elapsed = event.Elapsed;
    // A file too small for the rate to be measured on the way: its whole time counts.
    const double seconds = event.Elapsed * 86400;
    // Elapsed is in days. A file resumed at 10,000 bytes that ends at 30,000 after 2 s with no
    // measured rate shows 10,000 B/s.
    result.Rate = flow.Rate > 0 ? flow.Rate
                  : seconds > 0 ? static_cast<double>(event.Bytes - flow.Offset) / seconds
                                : 0;
    // A later skip of the same local name can then say which URL wrote it in this run.
    if (event.Outcome == eoTransferred)
        Written[event.LocalName] = event.URL;
    if (event.Outcome == eoSkipped) {
        const auto writer = Written.find(event.LocalName);
        if (writer != Written.end())
            result.WrittenBy = writer->second;
    }
    const bool bad = event.Outcome == eoFailed || event.Outcome == eoAborted;
    // Quiet mode still prints failed and aborted entries.
    if (Quiet && !bad)
        return;
    Console.Line(ResultLine(result));
}

void TTerminalView::BatchProgress(const TBatchProgressEvent &event)
{
    // EntryProgress adds these figures to each line until the next event or the batch's end.
    Batch = event;
}

void TTerminalView::BatchEnded(const TBatchEndedEvent &event)
{
    // Dropping the figures keeps later progress lines from showing an ended batch; its outcomes
    // are kept for the caller.
    Batch.reset();
    Outcomes = event;
    if (OnBatchEnded)
        OnBatchEnded();
}

// These calls of the view serve a list and dialogs that the terminal does not have: they do
// nothing, or return empty or false.
void TTerminalView::ApplyControlSet(TControlSet) {}

std::vector<int> TTerminalView::SelectedRows()
{
    return {};
}

bool TTerminalView::ExecuteSaveList(const std::string &, std::string &)
{
    return false;
}

std::vector<std::string> TTerminalView::ExecuteOpenList(const std::string &)
{
    return {};
}

void TTerminalView::Beep() {}

void TTerminalView::EntriesAdded(int, int) {}

void TTerminalView::EntryChanged(int) {}

void TTerminalView::EntriesRemoved(int, int) {}

void TTerminalView::EntriesReset() {}

void TTerminalView::TerminateApplication()
{
    // The request to end reaches the application only through OnTerminate; without one it is
    // ignored.
    if (OnTerminate)
        OnTerminate();
}
