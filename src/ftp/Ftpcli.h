#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ftp/FtpControl.h"
#include "ftp/FtpFormat.h"
#include "ftp/FtpReply.h"
#include "ftp/FtpRequestState.h"
#include "ftp/FtpStep.h"
#include "ftp/FtpTypes.h"
#include "util/Exception.h"

class TIdleTimer;
class TPostQueue;
class TWSocket;

// The asynchronous FTP client (RFC 959, with passive mode from RFC 2428). Every operation starts a request
// and returns at once; progress and the completion come back as events from the event loop of the thread that
// created the component. Each started request ends in exactly one OnRequestDone, posted, so that its handler
// may start the next request at once.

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
// The client's own step changed (for tracing; the application's state is OnStateChange).
using TFtpStepChange = std::function<void(TCustomFtpCli *Sender, TFtpStep From, TFtpStep To)>;

class TCustomFtpCli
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

    TCustomFtpCli();
    virtual ~TCustomFtpCli();
    TCustomFtpCli(const TCustomFtpCli &) = delete;
    TCustomFtpCli &operator=(const TCustomFtpCli &) = delete;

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
    TFtpState State() const { return FState; }
    bool Connected() const;
    int32_t StatusCode() const { return Request.StatusCode; }
    const std::string &LastResponse() const { return Request.LastResponse; }
    int64_t RemoteFileSize() const { return Request.RemoteFileSize; }
    const std::string &ReplyDirectory() const { return Request.ReplyDirectory; }
    int64_t TransferredBytes() const { return Request.TransferredBytes; }
    int64_t RestartOffset() const { return Request.RestartOffset; }
    TFtpStep Step() const { return FStep; }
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

    // Single commands and transfer steps.
    virtual void PortAsync();
    virtual void OpenAsync();
    virtual void UserAsync();
    virtual void PassAsync();
    virtual void QuitAsync();
    // Stops whatever is running; callable in any state.
    virtual void AbortAsync();
    // Closes the control connection at once, sending QUIT first when it is open; nothing to wait
    // for and no completion. Raises "FTP component not ready" while a request runs.
    void CloseConnection();
    virtual void ExecGetAsync();
    virtual void ExecPutAsync();
    virtual void ExecAppendAsync();
    virtual void ExecDirAsync();
    virtual void ExecLsAsync();
    virtual void TypeSetAsync();
    virtual void TypeBinaryAsync();
    virtual void TypeAsciiAsync();
    virtual void PwdAsync();
    virtual void CwdAsync();
    virtual void CDupAsync();
    virtual void SystAsync();
    virtual void SizeAsync();
    virtual void MkdAsync();
    virtual void RmdAsync();
    virtual void DeleAsync();
    virtual void RenFromAsync();
    virtual void RenToAsync();
    virtual void QuoteAsync();
    virtual void RestAsync();

    // High-level operations: their steps run in a fixed order inside one request that reports once.
    virtual void ConnectAsync();
    virtual void GetAsync();
    virtual void ReceiveAsync();
    virtual void PutAsync();
    virtual void TransmitAsync();
    virtual void AppendAsync();
    virtual void AppendFileAsync();
    virtual void DirAsync();
    virtual void LsAsync();
    virtual void DirectoryAsync();
    virtual void ListAsync();
    virtual void SystemAsync();
    virtual void FileSizeAsync();
    virtual void MkdirAsync();
    virtual void RmdirAsync();
    virtual void DeleteAsync();
    virtual void RenAsync();
    virtual void RenameAsync();
    virtual void DoQuoteAsync();
    virtual void RestGetAsync();
    virtual void RestartGetAsync();

protected:
    // Fires OnCommand, displays "> " and the command (PASS masked), then sends it with CR LF when the
    // control connection is up. A command containing CR or LF raises FtpException.
    virtual void SendCommand(const std::string &Cmd);
    virtual void TriggerDisplay(const std::string &Msg);
    virtual void TriggerReadyToTransmit(bool &bCancel);
    // Fires OnProgress; false when the handler asked to abort the transfer.
    virtual bool Progress();
    virtual void TransfertStats();
    // Seconds to wait for the server's data connection before the transfer ends with 425;
    // 0 waits without limit.
    virtual int DataConnectionWait() const { return 0; }

    void DisplayLastResponse();
    void StateChange(TFtpState NewState);
    void CheckReady();
    void SetErrorMessage();

    TFtpState FState = ftpReady;
    // The current request's results and counters.
    TFtpRequestState Request;
    // Completions posted and not yet delivered, and the last one delivered, for the synchronous wait.
    int PendingCompletions = 0;
    uint64_t CompletionsDelivered = 0;
    uint16_t LastCompletionError = 0;

private:
    // --- The step machine and completions (FtpStepMachine.cpp) ---
    // The one place the step changes; reports the change through OnStepChange.
    void SetStep(TFtpStep Next);
    // Starts a request's state afresh; called once the request's own checks have passed.
    void BeginRequest(TFtpRequest Kind, bool Sequence);
    // A reply line from the control connection, handed to the step waiting for it.
    bool ControlLine(const std::string &Line, uint16_t Error);
    // Reads the code of LastResponse into StatusCode; true when it is the final line of its reply.
    bool ReadReplyCode();
    // Puts the step on the wire: state and step change, then the command; a command that cannot
    // be sent leaves both as they were.
    void SendStepCommand(TFtpStep Waiting, const std::string &Cmd);
    // The running step has ended: the operation goes on to its next step, or the request
    // completes. Ignored when no step runs, so that a request is never completed twice.
    void TriggerRequestDone(int32_t Error);
    // The same for a step that ends without having waited on anything.
    void CompleteStep(int32_t Error);
    // Ends the whole request now, a high-level operation included (the connection could not be made).
    void EndRequest(int32_t Error);
    // Posts the completion; a result that does not fit the 16-bit error word (or a negative one) is
    // reported as 500, never as 0.
    void ReportCompletion(int32_t Error);
    void WMFtpRequestDone(TFtpRequest RqType, uint16_t Error);

    // --- The control connection (Ftpcli.cpp) ---
    void ControlLookupDone(uint16_t Error);
    void ControlConnected(uint16_t Error);
    bool GreetingLine(uint16_t Error);
    void ControlLineTooLong();
    void ControlClosed(uint16_t Error, bool WasOpen);
    void CheckCommandText(const std::string &Cmd) const;

    // --- Single commands (FtpCommands.cpp) ---
    void RunCommand(TFtpFct Fct, TFtpRequest Kind, const std::string &Cmd,
                    std::initializer_list<int32_t> OkResponses);
    // The same, waiting in the given step.
    void RunCommandIn(TFtpStep Waiting, TFtpFct Fct, TFtpRequest Kind, const std::string &Cmd,
                      std::initializer_list<int32_t> OkResponses);
    void CommandReplyLine();
    void QuitReplyLine();
    bool JudgeReply();
    void KeepResults();

    // --- High-level operations (FtpSequence.cpp) ---
    void HighLevelAsync(TFtpRequest RqType, TFtpFctSet Fcts);
    // Runs the next pending step; Starting while still inside the caller's own call, where a step
    // whose check raises reaches the caller.
    void DoHighLevelAsync(bool Starting);
    void RunStep(TFtpFct Fct);

    // --- Transfers (FtpTransfer.cpp) ---
    // The data-connection step of passive mode: EPSV, or PASV once EPSV was refused.
    void PassiveAsync();
    void PassiveReplyLine();
    // The set-up downloads and uploads share: checks, a fresh transfer, the local file where it is
    // opened before the command (uploads), the listener's handler, the command and the wait.
    void StartTransfer(TFtpRequest Kind, const std::string &Verb, bool Upload);
    bool OpenUploadFile();
    void OpenDownloadFile();
    void GoAheadLine();
    void FinalReplyLine();
    void EndTransfer();
    void FailTransfer(const char *note);
    // A failure on this side of a running transfer: noted, and the request will fail with Code.
    void FailLocally(int32_t Code, const std::string &Text);
    bool InTransfer() const;

    // --- Bounds on the network waits (FtpTimeout.cpp) ---
    // The step changed: a request's first step starts the network wait, every later one is
    // progress, and Idle ends it.
    void WatchNetwork(TFtpStep From, TFtpStep To);
    // Data or a reply came: the network wait counts from now.
    void NetworkProgress();
    void NetworkWaitExpired();
    // Ends the running request with 10060: the server stayed silent for NetworkTimeout seconds.
    void TimeOut();
    // Closes the control connection for a request that this side ends or starts again itself, so
    // that the close does not judge the request.
    void DropControl();
    void StartDataWait();
    // Restarts a running wait for the data connection.
    void ExtendDataWait();
    void StopDataWait();
    void DataWaitExpired();

    // --- The kept connection (FtpKeptConnection.cpp) ---
    // The connection may stay after the running request: it was asked for, the login holds and no
    // reply is owed.
    bool KeepsConnection() const;
    // Takes the kept connection for a new operation when it serves it; closes it otherwise.
    bool TakeKeptConnection();
    // The reused connection has not answered yet: its close, a 421 or its silence shows it dead.
    bool AwaitingFirstReplyOfReuse() const;
    // The kept connection died: a new one, with a fresh login, runs the operation from its start.
    void ReopenConnection();
    // What an accepted reply tells about the connection itself: the login, directory and type.
    void NoteSession();

    // --- The data connection (FtpDataLink.cpp) ---
    // Takes the server's data connection; false when the caller is not the control connection's
    // peer (refused, and the listener keeps waiting).
    bool AcceptDataConnection(int &Handle);
    void DataSessionAvailable();
    // Passive mode: connects to the port the server named, at the server's own address.
    void ConnectDataSocket();
    void DataConnected(uint16_t Error);
    // The data connection is up, accepted or connected: its handlers, the start of the statistics.
    void DataConnectionOpened();
    void DownloadDataAvailable();
    bool WriteLocal(const char *Data, std::size_t Length);
    // The local file refused bytes: the transfer fails and the data connection is shut.
    void LocalWriteFailed(const std::string &reason);
    void UploadDataSent();
    void UploadDataAvailable();
    void DataSessionClosed(uint16_t Error);
    void WMFtpCloseData(uint32_t Serial, int RepeatCount);
    void DisplayData(const char *Data, int Length);
    void ReleaseFileStream();
    void CloseDataSocket();
    // Ends the data side of a transfer that this side ends itself: the file goes, and the data
    // connection's close must not end the transfer a second time.
    void DropTransfer();

    char TransferType = 'I';
    uint16_t FShareMode = 16;
    TFtpControl Control;
    std::unique_ptr<TWSocket> DataSocket;
    TFtpStep FStep = TFtpStep::Idle;
    TFtpTransfer Transfer;
    // OpenAsync is running its lookup inside the caller's call: a raise there reaches the caller.
    bool InOpenAsync = false;
    // DropControl is closing the control connection.
    bool DroppingControl = false;
    // Numbers each transfer, so that a close-data message left over from an earlier one is ignored.
    uint32_t TransferSerial = 0;
    std::array<char, UploadBufferSize> UploadBuffer{};
    // Left uninitialised: most of it is seldom touched, and zeroing it would cost every client.
    std::unique_ptr<char[]> DataBuffer;
    std::unique_ptr<TPostQueue> Posts;
    std::unique_ptr<TIdleTimer> NetworkWait;
    std::unique_ptr<TIdleTimer> DataWait;
};

// The component applications place on a window: adds the synchronous wrappers, which start an
// operation and keep the event loop running until it has ended.
class TFtpClient : public TCustomFtpCli
{
public:
    TFtpClient();
    ~TFtpClient() override;

    // Limit of a synchronous wait in seconds (0 or less waits without limit); also the time the
    // client waits for the server's data connection.
    int32_t Timeout = 15;
    // A synchronous wait dispatches only the calling thread's own events.
    bool MultiThreaded = false;

    // Takes "ftp://host/dir/file" apart into HostName, HostDirName and HostFileName; false (and
    // nothing changed) when the text does not start with "ftp://".
    bool SetURL(const std::string &URL);

    // Synchronous wrappers: true when the operation ended with no error.
    bool Open();
    bool User();
    bool Pass();
    bool Connect();
    bool Cwd();
    bool Pwd();
    bool CDup();
    bool TypeSet();
    bool TypeBinary();
    bool TypeAscii();
    bool Get();
    bool Put();
    bool Append();
    bool Quit();
    bool Abort();
    bool Receive();
    bool Transmit();
    bool AppendFile();
    bool Dir();
    bool Directory();
    bool Ls();
    bool List();
    bool Mkd();
    bool Mkdir();
    bool Ren();
    bool Rename();
    bool Dele();
    bool Delete();
    bool Rmd();
    bool Rmdir();
    bool Syst();
    bool System();
    bool Size();
    bool FileSize();
    bool Quote();
    bool DoQuote();
    bool RestGet();
    bool RestartGet();

protected:
    bool Progress() override;
    int DataConnectionWait() const override { return Timeout > 0 ? Timeout : 0; }

    // Runs the operation and waits; false when it raised, timed out or ended with an error.
    bool Synchronize(void (TCustomFtpCli::*Proc)(), bool UseCompletionError = true);
    bool WaitUntilReady(bool UseCompletionError = true);

private:
    uint32_t Deadline = 0;
};
