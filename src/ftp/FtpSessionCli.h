#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ftp/FtpCliBase.h"

class TIdleTimer;

// The control connection and its commands: opening it (lookup, connect, greeting), running one
// command and judging its reply through the step table, the completion of a step and of a
// request, the login kept for the next request, and the bounds on the network waits.
class TFtpSessionCli : public TFtpCliBase
{
public:
    TFtpSessionCli();
    ~TFtpSessionCli() override;

    virtual void OpenAsync();
    virtual void QuitAsync();
    // Stops whatever is running; callable in any state.
    virtual void AbortAsync();
    // Closes the control connection at once, sending QUIT first when it is open; nothing to wait
    // for and no completion. Raises "FTP component not ready" while a request runs.
    void CloseConnection();

protected:
    // --- What the layers above do for this one ---
    // A high-level operation's step has ended: it goes on to its next step, or completes.
    virtual void ContinueSequence() = 0;
    // A reply line in a step of a transfer (its data connection's port, go-ahead or end).
    virtual void TransferReplyLine(TFtpReplyRole Role) = 0;
    // Ends the data side of a transfer that this side ends itself: the file goes, and the data
    // connection's close must not end the transfer a second time.
    virtual void DropTransfer() = 0;
    // Closes the data connection (or its listener) when it is open.
    virtual void CloseDataSocket() = 0;
    // TFtpClient's wait for the server's data connection ran out.
    virtual void DataWaitExpired() = 0;
    // Seconds to wait for the server's data connection before the transfer ends with 425;
    // 0 waits without limit.
    virtual int DataConnectionWait() const { return 0; }

    // --- Steps and completions (FtpStepMachine.cpp) ---
    void StepChanged(TFtpStep From, TFtpStep To) override;
    // A reply line from the control connection, handed to the step waiting for it.
    bool ControlLine(const std::string &Line, uint16_t Error);
    // Reads the code of LastResponse into StatusCode; true when it is the final line of its reply.
    bool ReadReplyCode();
    // Puts the step on the wire: the step changes, then the command goes; a command that cannot
    // be sent leaves the step as it was.
    void SendStepCommand(TFtpStep Waiting, const std::string &Cmd);
    // The running step has ended: the operation goes on to its next step, or the request
    // completes. Ignored when no request runs, so that a request is never completed twice.
    void TriggerRequestDone(int32_t Error);
    // The same for a step that ends without having waited on anything.
    void CompleteStep(int32_t Error);
    // Ends the whole request now, a high-level operation included (the connection could not be made).
    void EndRequest(int32_t Error);
    // Completes the request: ready again, and the completion posted. A result that does not fit
    // the 16-bit error word (or a negative one) is reported as 500, never as 0.
    void ReportCompletion(int32_t Error);
    // A request runs: a step, or the moments between them, but not an abort of nothing.
    bool RequestRunning() const;
    bool InTransfer() const;

    // --- Commands (FtpSessionCli.cpp) ---
    // The command of an operation step, waiting in the step the table gives it; the text is the
    // step's verb, followed by the argument when there is one (the whole command for the steps
    // without a verb).
    void RunCommand(TFtpFct Fct, TFtpRequest Kind, const std::optional<std::string> &Argument = std::nullopt);
    void RunCommandIn(TFtpStep Waiting, TFtpFct Fct, TFtpRequest Kind, const std::string &Cmd);
    // The final line of a command's reply: accepted or refused, its results kept. False while the
    // reply goes on.
    bool JudgeReply();
    void ApplyEffect();
    void CommandReplyLine();
    void QuitReplyLine();

    // --- The control connection (FtpSessionCli.cpp) ---
    void ControlLookupDone(uint16_t Error);
    void ControlConnected(uint16_t Error);
    bool GreetingLine(uint16_t Error);
    void ControlLineTooLong();
    void ControlClosed(uint16_t Error, bool WasOpen);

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

    // --- Bounds on the network waits (FtpTimeout.cpp) ---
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

private:
    // OpenAsync is running its lookup inside the caller's call: a raise there reaches the caller.
    bool InOpenAsync = false;
    // DropControl is closing the control connection.
    bool DroppingControl = false;
    std::unique_ptr<TIdleTimer> NetworkWait;
    std::unique_ptr<TIdleTimer> DataWait;
};
