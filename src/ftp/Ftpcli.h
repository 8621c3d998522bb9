#pragma once

#include <cstdint>
#include <string>

#include "ftp/FtpFormat.h"
#include "ftp/FtpTransferCli.h"

// The asynchronous FTP client (RFC 959, with passive mode from RFC 2428). Every operation starts a request
// and returns at once; progress and the completion come back as events from the event loop of the thread that
// created the component. Each started request ends in exactly one OnRequestDone, posted, so that its handler
// may start the next request at once.
//
// TCustomFtpCli holds the operations: single commands, each one request, and the high-level operations,
// whose steps run in a fixed order inside one request that reports once. What they rest on lives in the
// layers below: the properties, results and step (TFtpCliBase), the control connection (TFtpSessionCli) and
// the data connections (TFtpTransferCli).
class TCustomFtpCli : public TFtpTransferCli
{
public:
    TCustomFtpCli();
    ~TCustomFtpCli() override;

    // Single commands.
    virtual void UserAsync();
    virtual void PassAsync();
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
    void ContinueSequence() override;

private:
    // --- High-level operations (FtpSequence.cpp) ---
    void HighLevelAsync(TFtpRequest RqType, TFtpFctSet Fcts);
    // Runs the next pending step; Starting while still inside the caller's own call, where a step
    // whose check raises reaches the caller.
    void DoHighLevelAsync(bool Starting);
    void RunStep(TFtpFct Fct);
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
