#pragma once

#include <string>
#include <vector>

#include <QProcess>
#include <QTemporaryDir>

// A real SMTP server (Debian's aiosmtpd) on 127.0.0.1 that keeps every message it accepts.
// Recipients beginning with "reject" are refused with a 550 reply.
class TSmtpSink
{
public:
    struct TMessage
    {
        std::string From;
        std::vector<std::string> Rcpt;
        // The message as it arrived after DATA, dots unstuffed, lines ended by CR LF.
        std::string Data;
        int PeerPort = 0;
    };

    // Starts the server; Port() is 0 and Error() says why when it could not start.
    TSmtpSink();
    // Stops the server by its process id.
    ~TSmtpSink();

    int Port() const { return FPort; }
    const std::string &Error() const { return FError; }
    // The messages received so far, in arrival order.
    std::vector<TMessage> Messages() const;
    // Waits (running the event loop) until count messages have arrived.
    bool WaitForMessages(size_t count, int timeoutMs = 5000) const;

private:
    QTemporaryDir Dir;
    QProcess Process;
    int FPort = 0;
    std::string FError;
};
