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
#include "manager/TransferSlot.h"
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
    , AutoSaver(std::make_unique<TAutoSave>([this] { SaveList(); },
                                            [this](const std::string &error) {
                                                LogLine(error +
                                                        "; the list is saved again at its next change.");
                                            }))
{
    // The first slot exists from the start, as the single pair of clients of a sequential batch.
    AddSlot();
}

TDownloadManager::~TDownloadManager()
{
    // The slots (and their clients) go first: they fire no events while they are destroyed.
    Slots.clear();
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

// The prefix is the batch's, not the moment's: with room for several entries every line of an
// entry carries it, so that a log read later does not change form as slots fill and empty.
void TDownloadManager::LogLine(const TTransferSlot &slot, const std::string &line)
{
    if (!Log.Wanted())
        return;
    if (SlotLimit > 1 && !slot.DestinationFile.empty())
        Log.LogLine("[" + FileNamePart(slot.DestinationFile) + "] " + line);
    else
        Log.LogLine(line);
}

void TDownloadManager::LogDetail(const TTransferSlot &slot, const std::string &line)
{
    if (Detailed())
        LogLine(slot, line);
}

void TDownloadManager::FormCreate()
{
    FIgnoreClipboardChange = false;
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
                       "Currently transfering " + RunningFiles() + ".\nDo you want to cancel the transfer?"))
        return false;
    AbortAllAndWait();
    return true;
}

void TDownloadManager::AbortAllAndWait()
{
    // An entry whose local-file question is open counts too: the abort keeps the batch from
    // going on to the next entry once the question is answered.
    if (!Running && !AnyEntryActive())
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
    for (const auto &slot : Slots)
        KeepResumeRecord(*slot);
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
    while ((AnyRequestActive() || HttpBusy() || FtpBusy()) && elapsed.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TDownloadManager::HandleAppException(std::exception_ptr error)
{
    // Only entries in transfer are marked: an error while idle says nothing about the entry
    // transferred last, and a deleted entry has nothing left to mark. The error cannot be traced
    // to one slot, so every running entry ends with it.
    const std::string text = StandardErrorText(ExceptionText(error));
    for (const auto &held : Slots) {
        TTransferSlot &slot = *held;
        slot.RetryWaiting = false;
        slot.RetryTimer->Stop();
        const bool httpBusy = slot.icsHTTP->State() != httpReady;
        const bool ftpBusy = slot.icsFtpClient->State() != ftpReady;
        if (slot.EntryActive && HasCurrentEntry(slot)) {
            if (slot.UserAborted) {
                MarkCurrent(slot, eoAborted);
            } else {
                MarkCurrent(slot, eoFailed, text);
                if (httpBusy)
                    LogLine(slot, "Get() aborted.");
                if (ftpBusy)
                    LogLine(slot, "FTP Receive() failed!");
            }
        }
        if (httpBusy) {
            LogDetail(slot, "  StatusCode   = " + std::to_string(slot.icsHTTP->StatusCode()));
            LogDetail(slot, "  ReasonPhrase = " + slot.icsHTTP->ReasonPhrase());
        }
        if (ftpBusy) {
            LogDetail(slot, "  ErrorMessage = " + slot.icsFtpClient->ErrorMessage());
            LogDetail(slot, "  LastResponse = " + slot.icsFtpClient->LastResponse());
            LogDetail(slot, "  StatusCode   = " + std::to_string(slot.icsFtpClient->StatusCode()));
        }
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
