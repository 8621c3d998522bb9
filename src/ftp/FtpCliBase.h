#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ftp/FtpControl.h"
#include "ftp/FtpRequestState.h"
#include "ftp/FtpStep.h"
#include "ftp/FtpTypes.h"
#include "util/Exception.h"

class TPostQueue;

// Misuse by the caller (starting while busy, a missing argument) raises this; network failures
// never raise but end the request with an error word.
class FtpException : public Exception
{
public:
    using Exception::Exception;
};

class TCustomFtpCli;

// Event types; every event passes the component as Sender, reference arguments may be changed.
using TFtpDisplay = std::function<void(TCustomFtpCli *Sender, std::string &Msg)>;
using TFtpCommand = std::function<void(TCustomFtpCli *Sender, std::string &Cmd)>;
using TFtpProgress = std::function<void(TCustomFtpCli *Sender, int64_t Count, bool &Abort)>;
using TFtpRequestDone = std::function<void(TCustomFtpCli *Sender, TFtpRequest RqType, uint16_t Error)>;
using TFtpReadyToTransmit = std::function<void(TCustomFtpCli *Sender, bool &bCancel)>;
using TFtpNotify = std::function<void(TCustomFtpCli *Sender)>;
using TFtpSessionEvent = std::function<void(TCustomFtpCli *Sender, uint16_t Error)>;
// The client's own step changed (OnStateChange follows when the public state changes with it).
using TFtpStepChange = std::function<void(TCustomFtpCli *Sender, TFtpStep From, TFtpStep To)>;

// The FTP client as the application sees it: its properties, events and results, and the one step
// variable from which its public state is read. The layers above add the control connection and
// its commands (TFtpSessionCli), the data connections (TFtpTransferCli) and the operations
// (TCustomFtpCli); applications use TCustomFtpCli or TFtpClient.
class TFtpCliBase
{
public:
    // Bytes read from the data connection at a time: over a fast link the cost is per system call,
    // and 256 KiB reads take a sixth less CPU than 64 KiB.
    static constexpr int DataReadSize = 256 * 1024;
    // Bytes read from the local file per send while uploading; the next chunk is read only once the
    // socket's queue has drained.
    static constexpr int UploadBufferSize = 1024;
    // Bytes of a download held in memory while the server's go-ahead is still on its way. A sound
    // server sends its go-ahead before the data, so only the order in which the two connections
    // are read can put data first, and never much of it.
    static constexpr int EarlyDataLimit = 4 * DataReadSize;

    TFtpCliBase();
    virtual ~TFtpCliBase();
    TFtpCliBase(const TFtpCliBase &) = delete;
    TFtpCliBase &operator=(const TFtpCliBase &) = delete;

    // Published properties.
    std::string HostName;
    std::string Port = "ftp";
    std::string UserName;
    std::string PassWord;
    std::string HostDirName;
    std::string HostFileName;
    // The local file of a transfer; also the new name of RNTO and the raw command of QuoteAsync.
    std::string LocalFileName;
    // Show the received data bytes through OnDisplay as "! Data: " lines.
    bool DisplayFlag = false;
    // The data connections of the high-level operations: false (active mode) announces a port
    // with PORT and waits for the server to connect; true (passive mode) asks the server for a port
    // with EPSV (PASV when EPSV is refused) and connects to it, always at the address of the server
    // the control connection talks to, whatever address a reply names.
    bool Passive = false;
    // Seconds a network wait may pass without progress: the name lookup, the connect, each reply
    // on the control connection, the data connection's arrival and each read or send on it. When
    // it runs out the request ends with 10060 (WSAETIMEDOUT) and "Connection timed out (no data
    // for N s)", and the connection is closed. 0 waits without limit.
    int32_t NetworkTimeout = 0;
    // Keep the logged-in control connection when a high-level operation ends, instead of sending
    // QUIT, for the next operation to the same server (HostName, Port, UserName, PassWord and
    // Passive alike): that one sends no USER and PASS, CWD only for another directory and TYPE
    // only for another type. A kept connection found dead before its first reply (closed, 421, or
    // silent for NetworkTimeout seconds) is opened and logged in again once, inside the same
    // request. An operation for another server closes the kept connection first, and one left
    // idle for NetworkTimeout seconds is closed. CloseConnection ends it.
    bool KeepConnection = false;

    bool Binary() const { return TransferType == 'I'; }
    void SetBinary(bool value) { TransferType = value ? 'I' : 'A'; }
    TFtpShareMode ShareMode() const;
    void SetShareMode(TFtpShareMode value);
    // The first failure of the current request.
    const std::string &ErrorMessage() const { return Request.ErrorMessage; }

    // Run-time state. The results belong to the current (or last) request and start empty with it.
    TFtpState State() const { return FtpStepRow(FStep).State; }
    TFtpStep Step() const { return FStep; }
    bool Connected() const;
    int32_t StatusCode() const { return Request.StatusCode; }
    const std::string &LastResponse() const { return Request.LastResponse; }
    int64_t RemoteFileSize() const { return Request.RemoteFileSize; }
    const std::string &ReplyDirectory() const { return Request.ReplyDirectory; }
    int64_t TransferredBytes() const { return Request.TransferredBytes; }
    int64_t RestartOffset() const { return Request.RestartOffset; }
    // The request failed because the server refused the active data connection (PORT or EPRT
    // answered 5xx) or it never came (425 from the server, TFtpClient's wait for it, or
    // NetworkTimeout running out before it came): the same request may succeed in passive mode.
    // Never set in passive mode.
    bool ActiveModeFailed() const { return Request.ActiveModeFailed; }

    // Events.
    TFtpDisplay OnDisplay;
    TFtpCommand OnCommand;
    TFtpNotify OnResponse;
    TFtpProgress OnProgress;
    TFtpSessionEvent OnSessionConnected;
    TFtpSessionEvent OnSessionClosed;
    TFtpRequestDone OnRequestDone;
    TFtpNotify OnStateChange;
    TFtpReadyToTransmit OnReadyToTransmit;
    TFtpStepChange OnStepChange;

protected:
    // Fires OnCommand, displays "> " and the command (PASS masked), then sends it with CR LF when the
    // control connection is up. A command containing CR or LF raises FtpException.
    virtual void SendCommand(const std::string &Cmd);
    virtual void TriggerDisplay(const std::string &Msg);
    void DisplayLastResponse();
    void CheckReady();
    void SetErrorMessage();
    void CheckCommandText(const std::string &Cmd) const;
    // The sender the events name: every object of this class is a TCustomFtpCli.
    TCustomFtpCli *Self();

    // The one place the step changes: OnStepChange, then OnStateChange when the public state read
    // from the step changes too.
    void SetStep(TFtpStep Next);
    // Hears every change of step before the events fire (the bounds on the network waits).
    virtual void StepChanged(TFtpStep From, TFtpStep To) = 0;
    // Starts a request's state afresh; called once the request's own checks have passed.
    void BeginRequest(TFtpRequest Kind, bool Sequence);
    // Posts the completion of a request of this kind; delivered from the event loop.
    void PostCompletion(TFtpRequest Kind, uint16_t Error);
    void WMFtpRequestDone(TFtpRequest RqType, uint16_t Error);

    // The current request's results and counters, and its running transfer.
    TFtpRequestState Request;
    TFtpTransfer Transfer;
    TFtpControl Control;
    char TransferType = 'I';
    uint16_t FShareMode = 16;
    // Completions posted and not yet delivered, and the last one delivered, for the synchronous wait.
    int PendingCompletions = 0;
    uint64_t CompletionsDelivered = 0;
    uint16_t LastCompletionError = 0;
    std::unique_ptr<TPostQueue> Posts;

private:
    TFtpStep FStep = TFtpStep::Idle;
};
