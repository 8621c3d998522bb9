// Fetching an ftp entry: the local-file prompt (skip, replace, resume), the login the URL asks
// for, the client's events and the entry's outcome.
#include "manager/Main.h"

#include <algorithm>

#include "ftp/Ftpcli.h"
#include "manager/EntryURL.h"
#include "util/Fileroutines.h"
#include "util/Stringroutines.h"

const char *const AnonymousFtpPassword = BRISKLET_ANONYMOUS_FTP_PASSWORD;

namespace {

std::string FtpStateName(TFtpState state)
{
    switch (state) {
    case ftpNotConnected:
        return "ftpNotConnected";
    case ftpReady:
        return "ftpReady";
    case ftpInternalReady:
        return "ftpInternalReady";
    case ftpDnsLookup:
        return "ftpDnsLookup";
    case ftpConnected:
        return "ftpConnected";
    case ftpAbort:
        return "ftpAbort";
    case ftpInternalAbort:
        return "ftpInternalAbort";
    case ftpWaitingBanner:
        return "ftpWaitingBanner";
    case ftpWaitingResponse:
        return "ftpWaitingResponse";
    }
    return "Unknown";
}

std::string ErrorSuffix(uint16_t error)
{
    return error != 0 ? " - Error " + std::to_string(error) : std::string();
}

// The login an ftp URL's host part asks for: without a login the entry logs in anonymously,
// without a port it uses the FTP port.
TFtpHostPart FtpLoginOf(const std::string &hostPart)
{
    TFtpHostPart login = SplitFtpHostPart(hostPart);
    if (login.Port.empty())
        login.Port = "ftp";
    if (!login.HasCredentials) {
        login.UserName = "anonymous";
        login.PassWord = AnonymousFtpPassword;
    }
    return login;
}

} // namespace

void TDownloadManager::BindFtpHandlers()
{
    icsFtpClient->OnDisplay = [this](TCustomFtpCli *, std::string &msg) { icsFtpClientDisplay(msg); };
    icsFtpClient->OnCommand = [this](TCustomFtpCli *, std::string &cmd) { icsFtpClientCommand(cmd); };
    icsFtpClient->OnResponse = [this](TCustomFtpCli *) { icsFtpClientResponse(); };
    icsFtpClient->OnProgress = [this](TCustomFtpCli *, int64_t count, bool &) {
        icsFtpClientProgress(count);
    };
    icsFtpClient->OnSessionConnected = [this](TCustomFtpCli *, uint16_t error) {
        icsFtpClientSessionConnected(error);
    };
    icsFtpClient->OnSessionClosed = [this](TCustomFtpCli *, uint16_t error) {
        icsFtpClientSessionClosed(error);
    };
    icsFtpClient->OnRequestDone = [this](TCustomFtpCli *, TFtpRequest, uint16_t error) {
        icsFtpClientRequestDone(error);
    };
    icsFtpClient->OnStateChange = [this](TCustomFtpCli *) { icsFtpClientStateChange(); };
    icsFtpClient->OnReadyToTransmit = [this](TCustomFtpCli *, bool &) { icsFtpClientReadyToTransmit(); };
    icsFtpClient->OnStepChange = [this](TCustomFtpCli *, TFtpStep from, TFtpStep to) {
        LogDetail("FTP step: " + FtpStepName(from) + " -> " + FtpStepName(to));
    };
}

TStartResult TDownloadManager::StartFTPEntry(const std::string &url)
{
    TFileExistsAnswer choice = fxReplace;
    if (!SettleExistingFile(true, choice))
        return srSkipped;
    icsFtpClient->SetURL(url);
    // The host part may carry a login and a port (user:password@host:port).
    const TFtpHostPart login = FtpLoginOf(icsFtpClient->HostName);
    if (login.Host.empty())
        return FailToStart("the URL names no host");
    icsFtpClient->HostName = login.Host;
    icsFtpClient->Port = login.Port;
    icsFtpClient->UserName = login.UserName;
    icsFtpClient->PassWord = login.PassWord;
    icsFtpClient->LocalFileName = DestinationFile;
    icsFtpClient->Passive = Run.FtpMode.value_or(FtpMode) == fmPassive;
    icsFtpClient->NetworkTimeout = RunTimeout();
    FtpFileChoice = choice;
    ResumeChosen = choice == fxResume;
    return RequestFtpEntryAgain();
}

// The request with the client as the entry set it up (a retry keeps a passive mode that helped).
TStartResult TDownloadManager::RequestFtpEntryAgain()
{
    try {
        StartFtpRequest();
    } catch (const std::exception &error) {
        return FailToStart(error.what());
    }
    return srStarted;
}

// Resume continues the local file from its length with REST: the user's answer, or a retry after
// an attempt that wrote to the file.
void TDownloadManager::StartFtpRequest()
{
    // The client reads the flag twice: as the request starts, where it takes the login kept for
    // this entry (and ends with QUIT one kept for another server), and as the request ends, where
    // it keeps the login instead of sending QUIT. Only the entry after this one decides the end;
    // with none, the request ends with QUIT and its reply, as a single download does.
    icsFtpClient->KeepConnection = true;
    if (FtpFileChoice == fxResume || TurnWroteFile)
        icsFtpClient->RestartGetAsync();
    else
        icsFtpClient->ReceiveAsync();
    icsFtpClient->KeepConnection = NextEntryKeepsFtpLogin();
}

// --- One login for a run of entries on one server ---
// A login costs a server like vsftpd about 15 ms, far more than a small file's transfer; the
// client keeps it across requests when asked, and finds a kept connection that has died itself.

bool TDownloadManager::NextEntryKeepsFtpLogin()
{
    if (AbortAll)
        return false;
    // The entry FindNextPending will give once the current one is marked.
    const int count = static_cast<int>(std::min(FURLList.size(), FStatusList.size()));
    int next = std::clamp(PendingHint, 0, count);
    while (next < count && (next == FCurrentIndex || !FStatusList[static_cast<size_t>(next)].empty()))
        ++next;
    if (next == count)
        return false;
    const std::string &url = FURLList[static_cast<size_t>(next)];
    if (IsHttpURL(url) || !CheckEntryURL(url).empty())
        return false;
    const std::size_t hostStart = sizeof("ftp://") - 1;
    const TFtpHostPart login = FtpLoginOf(url.substr(hostStart, url.find('/', hostStart) - hostStart));
    const bool passive = Run.FtpMode.value_or(FtpMode) == fmPassive;
    return login.Host == icsFtpClient->HostName && login.Port == icsFtpClient->Port &&
           login.UserName == icsFtpClient->UserName && login.PassWord == icsFtpClient->PassWord &&
           passive == icsFtpClient->Passive;
}

void TDownloadManager::QuitKeptFtpLogin()
{
    // A running request is the abort's to end, without QUIT, as before.
    if (icsFtpClient && icsFtpClient->Connected() && !FtpBusy() && icsFtpClient->Step() == TFtpStep::Idle)
        icsFtpClient->CloseConnection();
}

bool TDownloadManager::RetryInPassiveMode()
{
    if (UserAborted || !HasCurrentEntry() || icsFtpClient->Passive || !icsFtpClient->ActiveModeFailed())
        return false;
    // A server that cannot connect back (a firewall or NAT on either side) or will not (a
    // passive-only server) is still reachable when this side connects.
    LogLine("The server refused the active data connection; trying passive mode");
    icsFtpClient->Passive = true;
    try {
        StartFtpRequest();
    } catch (const std::exception &error) {
        LogLine("Cannot start " + DisplayURL(FURLList[static_cast<size_t>(FCurrentIndex)]) +
                " in passive mode: " + error.what() + ".");
        return false;
    }
    return true;
}

void TDownloadManager::icsFtpClientCommand(const std::string &cmd)
{
    if (cmd.size() > 3 && cmd.compare(0, 4, "RETR") == 0) {
        const int64_t size = icsFtpClient->RemoteFileSize();
        ReportStarted(icsFtpClient->HostFileName, size > 0 ? size : -1, icsFtpClient->RestartOffset());
    }
    LogDetail("FTP Command: " + FtpCommandForDisplay(cmd));
}

void TDownloadManager::icsFtpClientDisplay(const std::string &msg)
{
    LogLine(msg);
}

void TDownloadManager::icsFtpClientProgress(int64_t count)
{
    // The client has opened the local file: another attempt continues it.
    TurnWroteFile = true;
    ReportProgress(count);
}

void TDownloadManager::icsFtpClientResponse()
{
    LogDetail("FTP Response - Status Code: " + std::to_string(icsFtpClient->StatusCode()));
}

void TDownloadManager::icsFtpClientSessionConnected(uint16_t error)
{
    ReportStep(esConnected);
    LogDetail("FTP Session Connected" + ErrorSuffix(error));
}

void TDownloadManager::icsFtpClientSessionClosed(uint16_t error)
{
    LogDetail("FTP Session Closed" + ErrorSuffix(error));
}

void TDownloadManager::icsFtpClientStateChange()
{
    if (!Detailed())
        return;
    const TFtpState state = icsFtpClient->State();
    LogDetail("FTP State Change - " + FtpStateName(state));
    if (state == ftpDnsLookup)
        ReportStep(esLookingUp);
}

void TDownloadManager::icsFtpClientReadyToTransmit()
{
    LogDetail("FTP Ready To Transmit");
}

void TDownloadManager::icsFtpClientRequestDone(uint16_t error)
{
    LogDetail(error != 0 ? "FTP Request Done - Error " + std::to_string(error)
                         : std::string("FTP Request Done"));
    if (error != 0 && RetryInPassiveMode())
        return;
    RequestActive = false;
    // Progress comes before each read, so the last piece shows only in the count of the transfer.
    if (EntryOffset >= 0)
        EntryBytes = EntryOffset + icsFtpClient->TransferredBytes();
    if (HasCurrentEntry()) {
        if (UserAborted) {
            MarkCurrent(eoAborted);
            LogLine("FTP Receive() aborted.");
            LogDetail("  ErrorMessage = " + icsFtpClient->ErrorMessage());
            LogDetail("  LastResponse = " + icsFtpClient->LastResponse());
            LogDetail("  StatusCode   = " + std::to_string(icsFtpClient->StatusCode()));
        } else if (error != 0) {
            // A refused or failed request is a failure, whatever step it failed at.
            const std::string &message = icsFtpClient->ErrorMessage();
            const std::string failure = message.empty() ? "Error " + std::to_string(error) : message;
            LogLine("FTP Receive() failed!");
            LogLine("  ErrorMessage = " + failure);
            LogDetail("  LastResponse = " + icsFtpClient->LastResponse());
            LogDetail("  StatusCode   = " + std::to_string(icsFtpClient->StatusCode()));
            // Reply codes are below 1000, socket error numbers above.
            if (RetryLater({error < 1000 ? fkFtpReply : fkSocketError, error, failure, std::nullopt}))
                return;
            MarkCurrent(eoFailed, failure);
        } else if (const int64_t have = std::max<int64_t>(LocalFileSize(DestinationFile), 0),
                   announced = icsFtpClient->RemoteFileSize();
                   announced > 0 && have < announced) {
            // The server may end a cut transfer with 226 all the same: the size it announced to
            // this request tells (a resume asks for none, and then nothing is judged).
            const std::string incomplete = "incomplete: " + FormatThousands(have) + " of " +
                                           FormatThousands(announced) + " bytes received";
            LogLine("FTP Document " + incomplete + ".");
            if (RetryLater({fkClosedEarly, 0, incomplete, std::nullopt}))
                return;
            MarkCurrent(eoFailed, incomplete);
        } else {
            MarkCurrent(eoTransferred);
        }
    }
    EndEntry();
    ContinueBatch();
}
