#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "smtp/SmtpReply.h"

class QEventLoop;
class TIdleTimer;
class TWSocket;

// A small SMTP client that sends one plain-text message per Mail call on a TWSocket.
//
// Mail is synchronous for its caller but keeps the thread's event loop running while it waits,
// so windows stay responsive and other network work goes on. A connection left open by the
// previous message is reused; it is never closed after a message (the server or the network
// closes it), and a reused connection found dead is replaced by a new one once.
class TSmtpClient
{
public:
    // The body supplier: LineNum counts from 1; the handler sets More to false to end the body,
    // otherwise puts line LineNum into MsgLine (at most MaxLen characters).
    using TGetDataEvent =
        std::function<void(TSmtpClient *Sender, int LineNum, std::string &MsgLine, int MaxLen, bool &More)>;

    // Longest body line supplied; longer lines are cut.
    static constexpr int MaxLen = 1023;

    TSmtpClient();
    virtual ~TSmtpClient();
    TSmtpClient(const TSmtpClient &) = delete;
    TSmtpClient &operator=(const TSmtpClient &) = delete;

    std::string Host;
    // Digits or a service name.
    std::string Port = "smtp";
    // Name given in EHLO/HELO; empty means the local host name.
    std::string SignOn;
    // Envelope sender ("MAIL FROM:<FromName>").
    std::string FromName;
    // Envelope recipients ("RCPT TO:<name>" each).
    std::vector<std::string> RcptName;
    std::string HdrFrom;
    std::string HdrTo;
    std::string HdrSubject;
    std::string CharSet = "iso-8859-1";
    // The longest wait, in seconds, for the name lookup, the connection, and each reply or send;
    // every byte that comes restarts it. When it passes, Mail fails with "Connection timed out (no
    // data for N s)". 0 waits for ever.
    int Timeout = 15;

    TGetDataEvent OnGetData;

    // Connects when no connection is open, greets, sends the envelope, the header lines (From,
    // To, Subject, Mime-Version, Content-Type, Date), an empty line, the body with dots doubled at
    // line starts, and the final "." line. True when the server accepted the message; otherwise
    // ErrorMessage says why. Header values and addresses holding CR, LF or NUL are refused, so
    // that no outside text can add header lines or commands.
    bool Mail();
    const std::string &ErrorMessage() const { return FErrorMessage; }
    // True while a connection is open.
    bool Connected() const;
    // Drops the connection without a QUIT.
    void Abort();

protected:
    virtual void TriggerGetData(int LineNum, std::string &MsgLine, int MaxLen, bool &More);

private:
    enum TStepResult
    {
        srOk,
        srFailed,
        srConnectionLost
    };
    enum TWaitResult
    {
        wrReady,
        wrTimeout,
        wrInterrupted
    };

    bool CheckArguments();
    bool Open();
    void Drop();
    TStepResult Transaction();
    TStepResult Command(const std::string &line, std::initializer_list<int> accepted);
    TStepResult WaitReply();
    TStepResult SendBody();
    TStepResult Send(const std::string &data);
    TStepResult Lost();
    TWaitResult WaitUntil(const std::function<bool()> &ready);
    void Wake();
    std::string TimedOutText() const;
    std::string HeaderLines() const;
    void SocketDataAvailable();

    std::unique_ptr<TWSocket> Socket;
    TSmtpReplyParser Parser;
    TSmtpReply LastReply;
    std::string FErrorMessage;
    bool Busy = false;
    bool Closed = true;
    bool LookupDone = false;
    bool ConnectDone = false;
    int SocketError = 0;
    // The loop Mail runs while it waits; socket events quit it so that Mail looks again.
    QEventLoop *Loop = nullptr;
    bool Woken = false;
    // Bounds each wait by Timeout on the tick clock.
    std::unique_ptr<TIdleTimer> Idle;
    bool TimedOut = false;
};

// The date and time in the form of RFC 5322 ("Mon, 14 Dec 2026 06:05:09 +0100"), in local time.
std::string RFC5322Date(long long unixSeconds);
