#include "app/batch/TerminalView.h"

#include <cstdlib>

#include "ftp/Ftpcli.h"
#include "http/HttpProt.h"
#include "manager/EntryStatus.h"
#include "manager/EntryURL.h"
#include "manager/Main.h"
#include "util/Clock.h"
#include "util/Interrupts.h"
#include "util/Stringroutines.h"

namespace {

// Message texts may begin with line breaks that only make room in a dialog.
std::string WithoutLeadingBreaks(const std::string &text)
{
    const size_t start = text.find_first_not_of("\r\n");
    return start == std::string::npos ? std::string() : text.substr(start);
}

} // namespace

TCredentials CredentialsFromEnvironment()
{
    TCredentials credentials;
    const char *user = std::getenv("BRISKLET_USER");
    const char *password = std::getenv("BRISKLET_PASSWORD");
    if (user != nullptr && *user != '\0') {
        credentials.Given = true;
        credentials.UserName = user;
        credentials.Password = password != nullptr ? password : "";
    }
    return credentials;
}

TTerminalView::TTerminalView(TConsole &console, const TBatchOptions &options, TCredentials credentials)
    : Console(console)
    , Options(options)
    , Credentials(std::move(credentials))
{}

void TTerminalView::Attach(TDownloadManager &manager)
{
    Manager = &manager;
    // The manager's own handlers run first; the view only reads the figures they leave.
    THttpCli &http = *manager.icsHTTP;
    auto docData = http.OnDocData;
    http.OnDocData = [this, docData](THttpCli *sender, const char *buffer, int len) {
        if (docData)
            docData(sender, buffer, len);
        ShowCount(sender->RcvdCount(), sender->ContentLength());
    };
    TFtpClient &ftp = *manager.icsFtpClient;
    auto command = ftp.OnCommand;
    ftp.OnCommand = [this, command](TCustomFtpCli *sender, std::string &text) {
        if (command)
            command(sender, text);
        // A resumed download sends no SIZE, and the client then still holds the size of an
        // earlier file: the total counts only when this request asked for it.
        if (text.compare(0, 5, "USER ") == 0)
            FtpSizeAsked = false;
        else if (text.compare(0, 5, "SIZE ") == 0)
            FtpSizeAsked = true;
    };
    auto progress = ftp.OnProgress;
    ftp.OnProgress = [this, progress](TCustomFtpCli *sender, int64_t count, bool &abort) {
        if (progress)
            progress(sender, count, abort);
        ShowCount(count, FtpSizeAsked ? sender->RemoteFileSize() : 0);
    };
}

bool TTerminalView::Quiet() const
{
    return Options.Log == lcQuiet;
}

std::string TTerminalView::CurrentURL() const
{
    if (Manager == nullptr || Manager->CurrentIndex < 0 ||
        Manager->CurrentIndex >= static_cast<int>(Manager->URLList.size()))
        return std::string();
    return TDownloadManager::DisplayURL(Manager->URLList[static_cast<size_t>(Manager->CurrentIndex)]);
}

void TTerminalView::ShowMessage(TMsgDlgType kind, const std::string &caption, const std::string &text)
{
    if (kind == mtError)
        ErrorShown = true;
    Console.Line("brisklet-batch: " + caption + ": " + WithoutLeadingBreaks(text));
}

TConsole::TReadResult TTerminalView::Ask(const std::string &prompt, bool echo, std::string &answer)
{
    const TConsole::TReadResult result = Console.ReadLine(prompt, echo, answer, TInterrupts::WaitFd());
    if (result == TConsole::rrInterrupted && OnInterruptedAtPrompt)
        OnInterruptedAtPrompt();
    return result;
}

bool TTerminalView::AskYesNo(const std::string &caption, const std::string &text)
{
    if (!Console.Interactive())
        return false;
    std::string answer;
    if (Ask(caption + ": " + WithoutLeadingBreaks(text) + " [y/N] ", true, answer) != TConsole::rrLine)
        return false;
    answer = LowerCase(answer);
    return answer == "y" || answer == "yes";
}

TFileExistsAnswer TTerminalView::AskFileExists(const std::string &path, bool resumable)
{
    const std::string prompt = path + " already exists. [S]kip, [R]eplace" +
                               (resumable ? std::string(", res[U]me") : std::string()) + "? ";
    for (;;) {
        std::string answer;
        if (Ask(prompt, true, answer) != TConsole::rrLine)
            return fxSkip;
        answer = LowerCase(answer);
        if (answer.empty() || answer == "s" || answer == "skip")
            return fxSkip;
        if (answer == "r" || answer == "replace")
            return fxReplace;
        if (resumable && (answer == "u" || answer == "resume"))
            return fxResume;
    }
}

TFileExistsAnswer TTerminalView::ShowFileExists(const std::string &path, bool resumable)
{
    if (Options.Existing == exAsk && Console.Interactive())
        return AskFileExists(path, resumable);
    TFileExistsAnswer answer = fxSkip;
    std::string note;
    switch (Options.Existing) {
    case exAsk:
    case exSkip:
        break;
    case exReplace:
        answer = fxReplace;
        note = "replacing it";
        break;
    case exResume:
        answer = resumable ? fxResume : fxReplace;
        note = resumable ? "resuming it" : "replacing it (HTTP cannot resume)";
        break;
    }
    // A skip shows in the entry's outcome; the other answers change a file the user had.
    if (!note.empty() && !Quiet())
        Console.Line(path + " already exists; " + note + ".");
    return answer;
}

bool TTerminalView::AskCredentials(std::string &userName, std::string &password)
{
    Console.Line("Authorization needed for " + CurrentURL() + " (an empty user name cancels).");
    std::string prompt = "Username";
    if (!LastUserName.empty())
        prompt += " [" + LastUserName + "]";
    prompt += ": ";
    std::string typed;
    if (Ask(prompt, true, typed) != TConsole::rrLine)
        return false;
    if (typed.empty())
        typed = LastUserName;
    if (typed.empty())
        return false;
    std::string secret;
    if (Ask("Password: ", false, secret) != TConsole::rrLine)
        return false;
    LastUserName = typed;
    userName = typed;
    password = secret;
    return true;
}

bool TTerminalView::AskAuthorization(std::string &userName, std::string &password)
{
    const int entry = Manager != nullptr ? Manager->CurrentIndex : -1;
    const std::string url = CurrentURL();
    if (entry != AuthEntry || url != AuthURL) {
        AuthEntry = entry;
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
    if (Console.Interactive())
        return AskCredentials(userName, password);
    if (!Quiet()) {
        Console.Line(url + (Credentials.Given
                                ? " refused the credentials of BRISKLET_USER."
                                : " needs credentials (set BRISKLET_USER and BRISKLET_PASSWORD)."));
    }
    return false;
}

void TTerminalView::ShowCount(int64_t count, int64_t total)
{
    if (!Meter.Sample(count, GetTickCount()) || Quiet() || Manager == nullptr)
        return;
    Console.SetProgress(
        FormatProgressLine(FileNamePart(Manager->DestinationFile), count, total, Meter.BytesPerSecond()));
}

void TTerminalView::SetFileTransferredLabel(const std::string &text)
{
    FileLabel = text;
    if (text.compare(0, 13, "Transferring ") == 0)
        Meter.Restart();
    if (!Quiet())
        Console.SetProgress(text);
}

// The figures of the progress line are built from the clients' counts (see Attach), with the
// percentage and time left that this label lacks.
void TTerminalView::SetBytesTransferredLabel(const std::string &) {}

void TTerminalView::SetTrayToolTip(const std::string &) {}

void TTerminalView::ApplyControlSet(TControlSet set)
{
    if (set == csIdle && OnBatchEnded)
        OnBatchEnded();
}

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
    std::vector<std::string> files;
    files.swap(ListFilesToAdd);
    return files;
}

void TTerminalView::Beep() {}

void TTerminalView::EntriesAdded(int, int) {}

void TTerminalView::EntryChanged(int index)
{
    if (!ReportOutcomes || Manager == nullptr || index < 0 ||
        index >= static_cast<int>(Manager->URLList.size()))
        return;
    const std::string &status = Manager->StatusList[static_cast<size_t>(index)];
    if (status.empty())
        return;
    const bool bad = IsFailedStatus(status) || IsAbortedStatus(status);
    if (Quiet() && !bad)
        return;
    Console.SetProgress("");
    Console.Line("[" + status + "] " +
                 TDownloadManager::DisplayURL(Manager->URLList[static_cast<size_t>(index)]));
}

void TTerminalView::EntriesRemoved(int, int) {}

void TTerminalView::EntriesReset() {}

void TTerminalView::TerminateApplication()
{
    if (OnTerminate)
        OnTerminate();
}
