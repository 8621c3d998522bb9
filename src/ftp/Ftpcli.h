#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ftp/FtpFormat.h"
#include "ftp/FtpReply.h"
#include "util/Exception.h"

class QTimer;
class TCustomWSocket;
class TFileStream;
class TPostQueue;
class TWSocket;

// The asynchronous FTP client (RFC 959, active mode only). Every operation starts a request and
// returns at once; progress and the completion come back as events from the event loop of the
// thread that created the component. Each started request ends in exactly one OnRequestDone,
// posted, so that its handler may start the next request at once.

// Misuse by the caller (starting while busy, a missing argument) raises this; network failures
// never raise but end the request with an error word.
class FtpException : public Exception
{
public:
    using Exception::Exception;
};

enum TFtpState : uint8_t
{
    ftpNotConnected = 0,
    ftpReady = 1,
    ftpInternalReady = 2,
    ftpDnsLookup = 3,
    ftpConnected = 4,
    ftpAbort = 5,
    ftpInternalAbort = 6,
    ftpWaitingBanner = 7,
    ftpWaitingResponse = 8,
};

// The kind of request a completion reports. ftpFileSizeAsync and ftpRqAbort only hold their places
// in the numbering: no operation reports them.
enum TFtpRequest : uint8_t
{
    ftpNone = 0,
    ftpOpenAsync,
    ftpUserAsync,
    ftpPassAsync,
    ftpCwdAsync,
    ftpConnectAsync, // 5
    ftpReceiveAsync,
    ftpDirAsync,
    ftpLsAsync,
    ftpPortAsync,
    ftpGetAsync, // 10
    ftpDirectoryAsync,
    ftpListAsync,
    ftpSystemAsync,
    ftpSystAsync,
    ftpQuitAsync, // 15
    ftpSizeAsync,
    ftpPutAsync,
    ftpAppendAsync,
    ftpFileSizeAsync,
    ftpRqAbort, // 20
    ftpMkdAsync,
    ftpRmdAsync,
    ftpRenameAsync,
    ftpDeleAsync,
    ftpRenAsync, // 25
    ftpRenToAsync,
    ftpRenFromAsync,
    ftpDeleteAsync,
    ftpMkdirAsync,
    ftpRmdirAsync, // 30
    ftpPwdAsync,
    ftpQuoteAsync,
    ftpCDupAsync,
    ftpDoQuoteAsync,
    ftpTransmitAsync, // 35
    ftpTypeSetAsync,
    ftpRestAsync,
    ftpRestGetAsync,
    ftpRestartGetAsync, // 39
};

// One step of a high-level operation.
enum TFtpFct : uint8_t
{
    ftpFctNone = 0,
    ftpFctOpen,
    ftpFctUser,
    ftpFctPass,
    ftpFctCwd,
    ftpFctSize, // 5
    ftpFctMkd,
    ftpFctRmd,
    ftpFctRenFrom,
    ftpFctRenTo,
    ftpFctGet, // 10
    ftpFctDir,
    ftpFctQuit,
    ftpFctSyst,
    ftpFctDele,
    ftpFctPwd, // 15
    ftpFctQuote,
    ftpFctPut,
    ftpFctTypeSet,
    ftpFctRest,
    ftpFctCDup, // 20
    ftpFctLs,
    ftpFctAppend,
    ftpFctPort, // 23
};

// A set of steps: bit n stands for the member of ordinal n.
using TFtpFctSet = uint32_t;

constexpr TFtpFctSet FtpFctBit(TFtpFct fct)
{
    return TFtpFctSet{1} << fct;
}

template <class... F>
constexpr TFtpFctSet FtpFctSet(F... fcts)
{
    return (TFtpFctSet{0} | ... | FtpFctBit(fcts));
}

// What other programs may do with the local file while a transfer holds it open. It is applied as
// an advisory lock: exclusive for Compat and Exclusive, shared for DenyWrite, none for DenyNone.
enum TFtpShareMode : uint8_t
{
    ftpShareCompat = 0,
    ftpShareExclusive = 1,
    ftpShareDenyWrite = 2,
    ftpShareDenyRead = 3,
    ftpShareDenyNone = 4,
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

// The reply handler FNext and the continuations: parameterless methods of the component.
using TFtpNextProc = void (TCustomFtpCli::*)();

class TCustomFtpCli
{
public:
    // Bytes read from the data connection at a time: over a fast link the cost is per system call,
    // and 256 KiB reads take a sixth less CPU than 64 KiB.
    static constexpr int DataReadSize = 256 * 1024;
    // Bytes read from the local file per send while uploading; the next chunk is read only once the
    // socket's queue has drained.
    static constexpr int UploadBufferSize = 1024;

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

    bool Binary() const { return TransferType == 'I'; }
    void SetBinary(bool value) { TransferType = value ? 'I' : 'A'; }
    TFtpShareMode ShareMode() const;
    void SetShareMode(TFtpShareMode value);
    // The first failing reply of the current high-level operation.
    const std::string &ErrorMessage() const { return FErrorMessage; }

    // Run-time state.
    TFtpState State() const { return FState; }
    bool Connected() const;
    int32_t StatusCode() const { return FStatusCode; }
    const std::string &LastResponse() const { return FLastResponse; }
    int64_t RemoteFileSize() const { return FRemoteFileSize; }
    const std::string &ReplyDirectory() const { return FReplyDirectory; }
    int64_t TransferredBytes() const { return FTransferredBytes; }
    int64_t RestartOffset() const { return FRestartOffset; }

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

    // Single commands and transfer steps.
    virtual void PortAsync();
    virtual void OpenAsync();
    virtual void UserAsync();
    virtual void PassAsync();
    virtual void QuitAsync();
    // Stops whatever is running; callable in any state.
    virtual void AbortAsync();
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
    void ExecAsync(TFtpRequest RqType, const std::string &Cmd, std::initializer_list<int32_t> OkResponses,
                   TFtpNextProc Next);
    void NextExecAsync();
    void ExtractMoreResults();
    void SetErrorMessage();
    // Completes the running request; a result that does not fit the 16-bit error word (or a
    // negative one) is reported as 500, never as 0.
    void TriggerRequestDone(int32_t Error);
    void WMFtpRequestDone(TFtpRequest RqType, uint16_t Error);
    // Reads the code of LastResponse into StatusCode; true when it is the final line of its reply.
    bool ReadReplyCode();

    // Control connection handlers.
    void ControlSocketDnsLookupDone(uint16_t Error);
    void ControlSocketSessionConnected(uint16_t Error);
    void ControlSocketDataAvailable(uint16_t Error);
    void ControlSocketSessionClosed(uint16_t Error);
    void ReplyLineTooLong();

    // High-level operations.
    void HighLevelAsync(TFtpRequest RqType, TFtpFctSet Fcts);
    void DoHighLevelAsync();
    void RunStep(TFtpFct Fct);
    void DoneQuitAsync();

    // Transfers.
    void DoGetAsync(TFtpRequest RqType);
    void DoPutAppendAsync();
    bool OpenDownloadFile();
    // Takes the server's data connection; false when the caller is not the control connection's
    // peer (refused, and the listener keeps waiting).
    bool AcceptDataConnection(int &Handle);
    void EndTransferStep();
    void FailTransfer(const char *note);
    void Next1GetAsync();
    void Next2GetAsync();
    void Next3GetAsync();
    void Next1PutAsync();
    void Next2PutAsync();
    void Next3PutAsync();
    void DataSocketGetSessionAvailable(uint16_t Error);
    void DataSocketGetDataAvailable(uint16_t Error);
    void DataSocketGetSessionClosed(uint16_t Error);
    void DataSocketPutSessionAvailable(uint16_t Error);
    void DataSocketPutDataSent(uint16_t Error);
    void DataSocketPutDataAvailable(uint16_t Error);
    void DataSocketPutSessionClosed(uint16_t Error);
    void WMFtpCloseData(uint32_t Serial, int RepeatCount);
    void DisplayData(const char *Data, int Length);
    void ReleaseFileStream();
    void CloseDataSocket();
    void CheckCommandText(const std::string &Cmd) const;
    void StartDataWait();
    void StopDataWait();
    void DataWaitExpired();

    char TransferType = 'I';
    uint16_t FShareMode = 16;
    bool AppendMode = false;
    std::unique_ptr<TWSocket> ControlSocket;
    std::unique_ptr<TWSocket> DataSocket;
    uint32_t TransferStartTick = 0;
    uint32_t TransferEndTick = 0;
    TFtpState FState = ftpReady;
    int32_t FStatusCode = 0;
    int32_t StepResult = 0;
    TFtpFctSet PendingSteps = 0;
    TFtpFct LastStep = ftpFctNone;
    int32_t SequenceResult = 0;
    bool InSequence = false;
    std::unique_ptr<TFileStream> FileStream;
    TFtpRequest CurrentRequest = ftpNone;
    bool DoneReported = false;
    TReplyCutter Reply;
    TReplyReader Replies;
    std::string FLastResponse;
    std::string KeptResponse;
    int32_t KeptStatusCode = -1;
    std::string FErrorMessage;
    uint16_t DataCloseError = 0;
    std::string TransferVerb;
    bool ControlOpen = false;
    std::array<char, UploadBufferSize> UploadBuffer{};
    std::vector<char> DataBuffer;
    int64_t FTransferredBytes = 0;
    int64_t FRemoteFileSize = 0;
    std::string FReplyDirectory;
    int64_t FRestartOffset = 0;
    TFtpNextProc FNext = nullptr;
    TFtpNextProc AfterReply = nullptr;
    // Accepted codes of the running command, ended by 0; empty accepts every code below 500.
    TAcceptedCodes AcceptedCodes{};
    TFtpNextProc SequenceNext = nullptr;
    bool FinalReplySeen = false;
    bool DownloadDataClosed = false;
    bool UploadDataClosed = false;
    // Set while the initial step of a high-level operation runs inside the caller's own call, so
    // that a check raising there reaches the caller.
    bool StartingSequence = false;
    // OpenAsync is running its lookup inside the caller's call: a raise there reaches the caller.
    bool InOpenAsync = false;
    // A failure on this side of a running transfer (abort asked in OnProgress, local file error):
    // the transfer fails with it even when the server accepts the broken transfer.
    int32_t LocalTransferError = 0;
    // Numbers each transfer, so that a close-data message left over from an earlier one is ignored.
    uint32_t TransferSerial = 0;
    // Completions posted and not yet delivered, and the last one delivered, for the synchronous wait.
    int PendingCompletions = 0;
    uint64_t CompletionsDelivered = 0;
    uint16_t LastCompletionError = 0;
    std::unique_ptr<TPostQueue> Posts;
    std::unique_ptr<QTimer> DataWaitTimer;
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

    uint32_t Deadline = 0;
};
