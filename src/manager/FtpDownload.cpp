// Fetching an ftp entry: the local-file prompt (skip, replace, resume), the login the URL asks
// for, the client's events and the entry's outcome.
#include "manager/Main.h"

#include <algorithm>

#include "ftp/Ftpcli.h"
#include "http/HttpProt.h"
#include "manager/EntryURL.h"
#include "manager/TransferSlot.h"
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

void TDownloadManager::BindFtpHandlers(TTransferSlot &slot)
{
    slot.icsFtpClient->OnDisplay = [this, &slot](TCustomFtpCli *, std::string &msg) {
        icsFtpClientDisplay(slot, msg);
    };
    slot.icsFtpClient->OnCommand = [this, &slot](TCustomFtpCli *, std::string &cmd) {
        icsFtpClientCommand(slot, cmd);
    };
    slot.icsFtpClient->OnResponse = [this, &slot](TCustomFtpCli *) { icsFtpClientResponse(slot); };
    slot.icsFtpClient->OnProgress = [this, &slot](TCustomFtpCli *, int64_t count, bool &) {
        icsFtpClientProgress(slot, count);
    };
    slot.icsFtpClient->OnSessionConnected = [this, &slot](TCustomFtpCli *, uint16_t error) {
        icsFtpClientSessionConnected(slot, error);
    };
    slot.icsFtpClient->OnSessionClosed = [this, &slot](TCustomFtpCli *, uint16_t error) {
        icsFtpClientSessionClosed(slot, error);
    };
    slot.icsFtpClient->OnRequestDone = [this, &slot](TCustomFtpCli *, TFtpRequest, uint16_t error) {
        icsFtpClientRequestDone(slot, error);
    };
    slot.icsFtpClient->OnStateChange = [this, &slot](TCustomFtpCli *) { icsFtpClientStateChange(slot); };
    slot.icsFtpClient->OnReadyToTransmit = [this, &slot](TCustomFtpCli *, bool &) {
        icsFtpClientReadyToTransmit(slot);
    };
    slot.icsFtpClient->OnStepChange = [this, &slot](TCustomFtpCli *, TFtpStep from, TFtpStep to) {
        LogDetail(slot, "FTP step: " + FtpStepName(from) + " -> " + FtpStepName(to));
    };
}

TStartResult TDownloadManager::StartFTPEntry(TTransferSlot &slot, const std::string &url, bool fileExists)
{
    TFileExistsAnswer choice = fxReplace;
    if (!SettleExistingFile(slot, true, fileExists, choice))
        return srSkipped;
    slot.icsFtpClient->SetURL(url);
    // The host part may carry a login and a port (user:password@host:port).
    const TFtpHostPart login = FtpLoginOf(slot.icsFtpClient->HostName);
    if (login.Host.empty())
        return FailToStart(slot, "the URL names no host");
    slot.icsFtpClient->HostName = login.Host;
    slot.icsFtpClient->Port = login.Port;
    slot.icsFtpClient->UserName = login.UserName;
    slot.icsFtpClient->PassWord = login.PassWord;
    slot.icsFtpClient->LocalFileName = slot.DestinationFile;
    slot.icsFtpClient->Passive = Run.FtpMode.value_or(FtpMode) == fmPassive;
    slot.icsFtpClient->NetworkTimeout = RunTimeout();
    slot.FtpFileChoice = choice;
    slot.ResumeChosen = choice == fxResume;
    return RequestFtpEntryAgain(slot);
}

// The request with the client as the entry set it up (a retry keeps a passive mode that helped).
TStartResult TDownloadManager::RequestFtpEntryAgain(TTransferSlot &slot)
{
    try {
        StartFtpRequest(slot);
    } catch (const std::exception &error) {
        return FailToStart(slot, error.what());
    }
    return srStarted;
}

// Resume continues the local file from its length with REST: the user's answer, or a retry after
// an attempt that wrote to the file.
void TDownloadManager::StartFtpRequest(TTransferSlot &slot)
{
    // The client reads the flag twice: as the request starts, where it takes the login kept for
    // this entry (and ends with QUIT one kept for another server), and as the request ends, where
    // it keeps the login instead of sending QUIT. Only the entry after this one decides the end;
    // with none, the request ends with QUIT and its reply, as a single download does.
    TFtpClient &ftp = *slot.icsFtpClient;
    ftp.KeepConnection = true;
    if (slot.FtpFileChoice == fxResume || slot.TurnWroteFile)
        ftp.RestartGetAsync();
    else
        ftp.ReceiveAsync();
    ftp.KeepConnection = NextEntryKeepsFtpLogin(slot);
}

// --- One login for a run of entries on one server ---
// A login costs a server like vsftpd about 15 ms, far more than a small file's transfer; the
// client keeps it across requests when asked, and finds a kept connection that has died itself.
// With several slots each keeps its own; a free slot whose kept login serves the next entry takes
// it (FreeSlot).

// Whether the entry at index logs in as the client is set up now (host, port, user, password,
// mode).
bool TDownloadManager::KeptLoginServes(const TTransferSlot &slot, int index) const
{
    const std::string &url = FURLList[static_cast<size_t>(index)];
    if (IsHttpURL(url) || !CheckEntryURL(url).empty())
        return false;
    const std::size_t hostStart = sizeof("ftp://") - 1;
    const TFtpHostPart login = FtpLoginOf(url.substr(hostStart, url.find('/', hostStart) - hostStart));
    const bool passive = Run.FtpMode.value_or(FtpMode) == fmPassive;
    const TFtpClient &ftp = *slot.icsFtpClient;
    return login.Host == ftp.HostName && login.Port == ftp.Port && login.UserName == ftp.UserName &&
           login.PassWord == ftp.PassWord && passive == ftp.Passive;
}

int TDownloadManager::NextPendingEntry() const
{
    if (AbortAll)
        return -1;
    // The entry FindNextStartable will give once a slot is free: pending and in no slot.
    const int count = static_cast<int>(std::min(FURLList.size(), FStatusList.size()));
    int next = std::clamp(StartHint, 0, count);
    while (next < count && (!FStatusList[static_cast<size_t>(next)].empty() || InSlot(next)))
        ++next;
    return next < count ? next : -1;
}

bool TDownloadManager::NextEntryKeepsFtpLogin(const TTransferSlot &slot)
{
    const int next = NextPendingEntry();
    return next != -1 && KeptLoginServes(slot, next);
}

// The HTTP client keeps a connection over http and https; the next entry must go to the same
// scheme, host and port.
bool TDownloadManager::NextEntryKeepsHttpConnection(const std::string &url) const
{
    const int next = NextPendingEntry();
    if (next == -1 || !IsHttpURL(url))
        return false;
    const std::string &nextURL = FURLList[static_cast<size_t>(next)];
    // "http://" and "https://" differ in length.
    const size_t scheme = FetchedSchemeLength(url);
    if (!IsHttpURL(nextURL) || FetchedSchemeLength(nextURL) != scheme || !CheckEntryURL(nextURL).empty())
        return false;
    // The same text up to the path is the same server; only different texts need taking apart
    // ("host" and "host:80" are one).
    const size_t end = url.find('/', scheme);
    if (end != std::string::npos && url.compare(0, end + 1, nextURL, 0, end + 1) == 0)
        return true;
    return HttpAuthorizationHost(nextURL) == HttpAuthorizationHost(url);
}

void TDownloadManager::CloseKeptConnections()
{
    // A running request is the abort's to end, without QUIT, as before.
    for (const auto &slot : Slots) {
        TFtpClient &ftp = *slot->icsFtpClient;
        if (ftp.Connected() && ftp.State() == ftpReady && ftp.Step() == TFtpStep::Idle)
            ftp.CloseConnection();
        slot->icsHTTP->CloseConnection();
    }
}

bool TDownloadManager::RetryInPassiveMode(TTransferSlot &slot)
{
    if (slot.UserAborted || !HasCurrentEntry(slot) || slot.icsFtpClient->Passive ||
        !slot.icsFtpClient->ActiveModeFailed())
        return false;
    // A server that cannot connect back (a firewall or NAT on either side) or will not (a
    // passive-only server) is still reachable when this side connects.
    LogLine(slot, "The server refused the active data connection; trying passive mode");
    slot.icsFtpClient->Passive = true;
    try {
        StartFtpRequest(slot);
    } catch (const std::exception &error) {
        LogLine(slot, "Cannot start " + DisplayURL(FURLList[static_cast<size_t>(slot.Index)]) +
                          " in passive mode: " + error.what() + ".");
        return false;
    }
    return true;
}

void TDownloadManager::icsFtpClientCommand(TTransferSlot &slot, const std::string &cmd)
{
    if (cmd.size() > 3 && cmd.compare(0, 4, "RETR") == 0) {
        const int64_t size = slot.icsFtpClient->RemoteFileSize();
        ReportStarted(slot, slot.icsFtpClient->HostFileName, size > 0 ? size : -1,
                      slot.icsFtpClient->RestartOffset());
    }
    LogDetail(slot, "FTP Command: " + FtpCommandForDisplay(cmd));
}

void TDownloadManager::icsFtpClientDisplay(TTransferSlot &slot, const std::string &msg)
{
    LogLine(slot, msg);
}

void TDownloadManager::icsFtpClientProgress(TTransferSlot &slot, int64_t count)
{
    // The client has opened the local file: another attempt continues it.
    slot.TurnWroteFile = true;
    ReportProgress(slot, count);
}

void TDownloadManager::icsFtpClientResponse(TTransferSlot &slot)
{
    LogDetail(slot, "FTP Response - Status Code: " + std::to_string(slot.icsFtpClient->StatusCode()));
}

void TDownloadManager::icsFtpClientSessionConnected(TTransferSlot &slot, uint16_t error)
{
    ReportStep(slot, esConnected);
    LogDetail(slot, "FTP Session Connected" + ErrorSuffix(error));
}

void TDownloadManager::icsFtpClientSessionClosed(TTransferSlot &slot, uint16_t error)
{
    LogDetail(slot, "FTP Session Closed" + ErrorSuffix(error));
}

void TDownloadManager::icsFtpClientStateChange(TTransferSlot &slot)
{
    if (!Detailed())
        return;
    const TFtpState state = slot.icsFtpClient->State();
    LogDetail(slot, "FTP State Change - " + FtpStateName(state));
    if (state == ftpDnsLookup)
        ReportStep(slot, esLookingUp);
}

void TDownloadManager::icsFtpClientReadyToTransmit(TTransferSlot &slot)
{
    LogDetail(slot, "FTP Ready To Transmit");
}

void TDownloadManager::icsFtpClientRequestDone(TTransferSlot &slot, uint16_t error)
{
    LogDetail(slot, error != 0 ? "FTP Request Done - Error " + std::to_string(error)
                               : std::string("FTP Request Done"));
    if (error != 0 && RetryInPassiveMode(slot))
        return;
    slot.RequestActive = false;
    // Progress comes before each read, so the last piece shows only in the count of the transfer.
    if (slot.EntryOffset >= 0)
        slot.EntryBytes = slot.EntryOffset + slot.icsFtpClient->TransferredBytes();
    if (HasCurrentEntry(slot)) {
        if (slot.UserAborted) {
            MarkCurrent(slot, eoAborted);
            LogLine(slot, "FTP Receive() aborted.");
            LogDetail(slot, "  ErrorMessage = " + slot.icsFtpClient->ErrorMessage());
            LogDetail(slot, "  LastResponse = " + slot.icsFtpClient->LastResponse());
            LogDetail(slot, "  StatusCode   = " + std::to_string(slot.icsFtpClient->StatusCode()));
        } else if (error != 0) {
            // A refused or failed request is a failure, whatever step it failed at.
            const std::string &message = slot.icsFtpClient->ErrorMessage();
            const std::string failure = message.empty() ? "Error " + std::to_string(error) : message;
            LogLine(slot, "FTP Receive() failed!");
            LogLine(slot, "  ErrorMessage = " + failure);
            LogDetail(slot, "  LastResponse = " + slot.icsFtpClient->LastResponse());
            LogDetail(slot, "  StatusCode   = " + std::to_string(slot.icsFtpClient->StatusCode()));
            // Reply codes are below 1000, socket error numbers above.
            if (RetryLater(slot, {error < 1000 ? fkFtpReply : fkSocketError, error, failure, std::nullopt}))
                return;
            MarkCurrent(slot, eoFailed, failure);
        } else if (const int64_t have = std::max<int64_t>(LocalFileSize(slot.DestinationFile), 0),
                   announced = slot.icsFtpClient->RemoteFileSize();
                   announced > 0 && have < announced) {
            // The server may end a cut transfer with 226 all the same: the size it announced to
            // this request tells (a resume asks for none, and then nothing is judged).
            const std::string incomplete = "incomplete: " + FormatThousands(have) + " of " +
                                           FormatThousands(announced) + " bytes received";
            LogLine(slot, "FTP Document " + incomplete + ".");
            if (RetryLater(slot, {fkClosedEarly, 0, incomplete, std::nullopt}))
                return;
            MarkCurrent(slot, eoFailed, incomplete);
        } else {
            MarkCurrent(slot, eoTransferred);
        }
    }
    EndEntry(slot);
    ContinueBatch();
}
