/*
 * Implements the blocking client on top of the asynchronous one. SetURL splits an ftp URL into
 * host, directory and file name. Each wrapper starts the matching Async operation through
 * Synchronize, then runs the event loop in WaitUntilReady until the component is ready and its
 * completion has been delivered. Progress pushes the wrapper's deadline forward while data moves,
 * and a deadline that passes aborts the request.
 */
#include "ftp/Ftpcli.h"

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "ftp/FtpCodes.h"
#include "net/WSocket.h"
#include "util/Clock.h"

// TFtpClient: the URL splitter and the synchronous wrappers, which keep the event loop running
// until the operation they started has ended.

TFtpClient::TFtpClient() = default;

TFtpClient::~TFtpClient() = default;

bool TFtpClient::SetURL(const std::string &URL)
{
    // The scheme must match exactly in lower case; any other URL leaves all three properties
    // unchanged and returns false.
    if (URL.compare(0, 6, "ftp://") != 0)
        return false;
    const std::string rest = URL.substr(6);
    const std::size_t slash = rest.find('/');
    HostName = slash == std::string::npos ? std::string() : rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? rest : rest.substr(slash);
    const std::size_t last = path.rfind('/');
    if (last == std::string::npos) {
        HostDirName.clear();
        HostFileName = path;
    } else {
        HostDirName = path.substr(0, last + 1);
        HostFileName = path.substr(last + 1);
    }
    return true;
}

bool TFtpClient::Progress()
{
    // Timeout is in seconds; each call while data moves resets Deadline to now plus Timeout, so
    // only a stall of that length, not a long transfer, ends the wait.
    const bool goOn = TCustomFtpCli::Progress();
    // A transfer that moves data keeps a synchronous wait alive.
    if (Timeout > 0)
        Deadline = GetTickCount() + static_cast<uint32_t>(Timeout) * 1000u;
    return goOn;
}

bool TFtpClient::Synchronize(void (TCustomFtpCli::*Proc)(), bool UseCompletionError)
{
    // Any exception from starting the operation, such as FtpException for a busy component or a
    // missing argument, becomes false with no wait.
    try {
        (this->*Proc)();
        return WaitUntilReady(UseCompletionError);
    } catch (...) {
        return false;
    }
}

bool TFtpClient::WaitUntilReady(bool UseCompletionError)
{
    // Snapshot of the delivered count: a change means a completion arrived during this wait, so
    // LastCompletionError belongs to this request.
    const uint64_t deliveredBefore = CompletionsDelivered;
    Deadline = GetTickCount() + static_cast<uint32_t>(Timeout) * 1000u;
    // Wakes the loop regularly, so that the deadline is checked while nothing else happens.
    QTimer tick;
    tick.start(20);
    for (;;) {
        // Ready is not enough: the posted completion must have been delivered, so that OnRequestDone
        // has run and its error is known before the wrapper answers.
        if (State() == ftpReady && PendingCompletions == 0) {
            const bool completed = CompletionsDelivered != deliveredBefore;
            // False when the step itself failed, or when UseCompletionError is set and the
            // completion delivered here carried an error such as 550.
            return Request.StepResult == 0 && !(UseCompletionError && completed && LastCompletionError != 0);
        }
        // The signed difference survives the tick counter's wrap: with Deadline 0x10 and the clock
        // at 0xFFFFFFF0 the difference is 0xFFFFFFE0, read as -32, so the deadline is not yet
        // reached.
        if (Timeout > 0 && static_cast<int32_t>(GetTickCount() - Deadline) > 0) {
            AbortAsync();
            Request.ErrorMessage = std::to_string(FtpCode::TransferAborted) + " Timeout";
            Request.StatusCode = FtpCode::TransferAborted;
            // Deliver the abort's own completion now, not into the next request.
            for (int turns = 0; PendingCompletions > 0 && turns < 100; ++turns)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            // At most 100 turns, none of which waits for events, so a completion that never comes
            // cannot hang the timeout path.
            return false;
        }
        if (MultiThreaded) {
            TWSocket::ProcessMessages();
            // ProcessMessages returns at once when nothing is pending: do not spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            // Blocks until an event arrives; the timer started above guarantees one every 20 ms.
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }
}

bool TFtpClient::Open()
{
    // Each wrapper below returns true only when its Async call starts without raising and the
    // request ends ready, without a step failure and before Timeout runs out.
    return Synchronize(&TCustomFtpCli::OpenAsync);
}

bool TFtpClient::User()
{
    return Synchronize(&TCustomFtpCli::UserAsync);
}

bool TFtpClient::Pass()
{
    return Synchronize(&TCustomFtpCli::PassAsync);
}

bool TFtpClient::Connect()
{
    return Synchronize(&TCustomFtpCli::ConnectAsync);
}

bool TFtpClient::Cwd()
{
    return Synchronize(&TCustomFtpCli::CwdAsync);
}

bool TFtpClient::Pwd()
{
    return Synchronize(&TCustomFtpCli::PwdAsync);
}

bool TFtpClient::CDup()
{
    return Synchronize(&TCustomFtpCli::CDupAsync);
}

bool TFtpClient::TypeSet()
{
    return Synchronize(&TCustomFtpCli::TypeSetAsync);
}

bool TFtpClient::TypeBinary()
{
    return Synchronize(&TCustomFtpCli::TypeBinaryAsync);
}

bool TFtpClient::TypeAscii()
{
    return Synchronize(&TCustomFtpCli::TypeAsciiAsync);
}

bool TFtpClient::Get()
{
    return Synchronize(&TCustomFtpCli::GetAsync);
}

bool TFtpClient::Put()
{
    return Synchronize(&TCustomFtpCli::PutAsync);
}

bool TFtpClient::Append()
{
    return Synchronize(&TCustomFtpCli::AppendAsync);
}

bool TFtpClient::Quit()
{
    return Synchronize(&TCustomFtpCli::QuitAsync);
}

bool TFtpClient::Abort()
{
    // The completion an abort brings is the stopped request's (426): the abort itself succeeded.
    return Synchronize(&TCustomFtpCli::AbortAsync, false);
}

bool TFtpClient::Receive()
{
    return Synchronize(&TCustomFtpCli::ReceiveAsync);
}

bool TFtpClient::Transmit()
{
    return Synchronize(&TCustomFtpCli::TransmitAsync);
}

bool TFtpClient::AppendFile()
{
    return Synchronize(&TCustomFtpCli::AppendFileAsync);
}

bool TFtpClient::Dir()
{
    return Synchronize(&TCustomFtpCli::DirAsync);
}

bool TFtpClient::Directory()
{
    return Synchronize(&TCustomFtpCli::DirectoryAsync);
}

bool TFtpClient::Ls()
{
    return Synchronize(&TCustomFtpCli::LsAsync);
}

bool TFtpClient::List()
{
    return Synchronize(&TCustomFtpCli::ListAsync);
}

bool TFtpClient::Mkd()
{
    return Synchronize(&TCustomFtpCli::MkdAsync);
}

bool TFtpClient::Mkdir()
{
    return Synchronize(&TCustomFtpCli::MkdirAsync);
}

bool TFtpClient::Ren()
{
    return Synchronize(&TCustomFtpCli::RenAsync);
}

bool TFtpClient::Rename()
{
    return Synchronize(&TCustomFtpCli::RenameAsync);
}

bool TFtpClient::Dele()
{
    return Synchronize(&TCustomFtpCli::DeleAsync);
}

bool TFtpClient::Delete()
{
    return Synchronize(&TCustomFtpCli::DeleteAsync);
}

bool TFtpClient::Rmd()
{
    return Synchronize(&TCustomFtpCli::RmdAsync);
}

bool TFtpClient::Rmdir()
{
    return Synchronize(&TCustomFtpCli::RmdirAsync);
}

bool TFtpClient::Syst()
{
    return Synchronize(&TCustomFtpCli::SystAsync);
}

bool TFtpClient::System()
{
    return Synchronize(&TCustomFtpCli::SystemAsync);
}

bool TFtpClient::Size()
{
    return Synchronize(&TCustomFtpCli::SizeAsync);
}

bool TFtpClient::FileSize()
{
    return Synchronize(&TCustomFtpCli::FileSizeAsync);
}

bool TFtpClient::Quote()
{
    return Synchronize(&TCustomFtpCli::QuoteAsync);
}

bool TFtpClient::DoQuote()
{
    return Synchronize(&TCustomFtpCli::DoQuoteAsync);
}

bool TFtpClient::RestGet()
{
    return Synchronize(&TCustomFtpCli::RestGetAsync);
}

bool TFtpClient::RestartGet()
{
    return Synchronize(&TCustomFtpCli::RestartGetAsync);
}
