#include "manager/Main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "ftp/Ftpcli.h"
#include "http/HttpProt.h"
#include "manager/AutoSave.h"
#include "manager/DocumentFile.h"
#include "manager/EntryURL.h"
#include "manager/SizeProbe.h"
#include "manager/StandardError.h"
#include "settings/Globals.h"
#include "settings/SettingsFile.h"
#include "statuslog/Status.h"
#include "util/AppException.h"
#include "util/IdleTimer.h"
#include "util/Streams.h"
#include "util/Stringroutines.h"

TDownloadManager::TDownloadManager(TManagerView &view, TStatusLog &log)
    : View(view)
    , Log(log)
    , icsHTTP(std::make_unique<THttpCli>())
    , icsFtpClient(std::make_unique<TFtpClient>())
    , RetryTimer(std::make_unique<TIdleTimer>([this] { RetryNow(); }))
    , AutoSaver(std::make_unique<TAutoSave>([this] { SaveList(); },
                                            [this](const std::string &error) {
                                                LogLine(error +
                                                        "; the list is saved again at its next change.");
                                            }))
{
    // Design-time settings of the FTP client: anonymous binary downloads, the local file held
    // exclusively while it is written.
    icsFtpClient->Timeout = 15;
    icsFtpClient->MultiThreaded = false;
    icsFtpClient->Port = "ftp";
    icsFtpClient->UserName = "anonymous";
    icsFtpClient->PassWord = AnonymousFtpPassword;
    icsFtpClient->DisplayFlag = false;
    icsFtpClient->SetBinary(true);
    icsFtpClient->SetShareMode(ftpShareExclusive);
    BindHttpHandlers();
    BindFtpHandlers();
}

TDownloadManager::~TDownloadManager()
{
    // The clients fire no events while they are destroyed; the file goes after the client that
    // may still point at it.
    icsHTTP->RcvdStream = nullptr;
    icsHTTP.reset();
    icsFtpClient.reset();
    if (HandlerInstalled)
        SetAppExceptionHandler({});
}

void TDownloadManager::LogLine(const std::string &line)
{
    Log.LogLine(line);
}

// Detail lines follow the run's level when a batch has one of its own.
void TDownloadManager::LogDetail(const std::string &line)
{
    if (Detailed())
        Log.LogLine(line);
}

void TDownloadManager::FormCreate()
{
    FIgnoreClipboardChange = false;
    icsHTTP->RcvdStream = nullptr;
    std::vector<std::string> urls;
    std::vector<std::string> statuses;
    TResumeRecords records;
    LoadSettings(urls, statuses, &records);
    LoadEntries(std::move(urls), std::move(statuses));
    ResumeRecords = std::move(records);
    // Only from here on is the file the list's to save: loading it is no change.
    SettingsLoaded = true;
    SetAppExceptionHandler([this](std::exception_ptr error) { HandleAppException(error); });
    HandlerInstalled = true;
}

bool TDownloadManager::FormCloseQuery()
{
    if (!Running)
        return true;
    if (!View.AskYesNo("Confirm Exit",
                       "Currently transfering " + DestinationFile + ".\nDo you want to cancel the transfer?"))
        return false;
    AbortAllAndWait();
    return true;
}

void TDownloadManager::AbortAllAndWait()
{
    // An entry whose local-file question is open counts too: the abort keeps the batch from
    // going on to the next entry once the question is answered.
    if (!Running && !EntryActive)
        return;
    btnAbortAllTransfersClick();
    WaitForRequestEnd();
}

void TDownloadManager::FormDestroy()
{
    AutoSaver->SetEnabled(false);
    // A settings file that could not be read must not be replaced by an empty list.
    if (SettingsLoaded)
        SaveList();
}

void TDownloadManager::SaveSettingsNow()
{
    SaveList();
}

void TDownloadManager::SaveList()
{
    // A document under way is saved with what a resume after a crash needs.
    KeepResumeRecord();
    SaveSettings(FURLList, FStatusList, &ResumeRecords);
}

void TDownloadManager::SetAutoSave(bool on)
{
    AutoSaver->SetEnabled(on);
}

int TDownloadManager::ListSaves() const
{
    return AutoSaver->Saves();
}

void TDownloadManager::ListChanged()
{
    if (SettingsLoaded)
        AutoSaver->Changed();
}

// Runs the event loop until the running request has reported its end and its handler has marked
// the entry, so that a save that follows holds the entry's outcome. The clients always end an
// aborted request; the limit only keeps a faulty peer from holding the program open for ever.
void TDownloadManager::WaitForRequestEnd()
{
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wakeUp;
    wakeUp.start(50);
    while ((RequestActive || HttpBusy() || FtpBusy()) && elapsed.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TDownloadManager::HandleAppException(std::exception_ptr error)
{
    // Only an entry that is in transfer is marked: an error while idle says nothing about the
    // entry transferred last, and a deleted entry has nothing left to mark.
    const std::string text = StandardErrorText(ExceptionText(error));
    RetryWaiting = false;
    RetryTimer->Stop();
    if (EntryActive && HasCurrentEntry()) {
        if (UserAborted) {
            MarkCurrent(eoAborted);
        } else {
            MarkCurrent(eoFailed, text);
            if (HttpBusy())
                LogLine("Get() aborted.");
            if (FtpBusy())
                LogLine("FTP Receive() failed!");
        }
    }
    if (HttpBusy()) {
        LogDetail("  StatusCode   = " + std::to_string(icsHTTP->StatusCode()));
        LogDetail("  ReasonPhrase = " + icsHTTP->ReasonPhrase());
    }
    if (FtpBusy()) {
        LogDetail("  ErrorMessage = " + icsFtpClient->ErrorMessage());
        LogDetail("  LastResponse = " + icsFtpClient->LastResponse());
        LogDetail("  StatusCode   = " + std::to_string(icsFtpClient->StatusCode()));
    }
    // The program ends here: the batch is over too.
    EndBatch();
    View.ShowMessage(mtError, "Brisklet", text);
    View.TerminateApplication();
}

void TDownloadManager::gbClipboardMonitorDrawClipboard(bool hasText, const std::string &text)
{
    if (FIgnoreClipboardChange) {
        FIgnoreClipboardChange = false;
        return;
    }
    if (!MonitorClipboard || !hasText)
        return;
    if (!IsValidURL(text, false))
        return;
    AddEntry(text);
}

void TDownloadManager::mnuMonitorClipboardClick()
{
    MonitorClipboard = !MonitorClipboard;
}

void TDownloadManager::mnuLearnSizesClick()
{
    LearnSizesAhead = !LearnSizesAhead;
}

std::string TDownloadManager::DisplayURL(const std::string &url)
{
    return EscapeControls(MaskURLPassword(url));
}
