#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ftp/FtpReply.h"
#include "ftp/FtpSession.h"

class TTlsSession;
class TWSocket;
struct TTlsInfo;

// How the control connection speaks TLS: the name checked against the server's certificate,
// whether it is checked at all, and a file of certificates trusted besides the system's.
struct TFtpTlsOptions
{
    std::string HostName;
    bool Verify = true;
    std::string CAFile;
};

// The FTP client's control connection: its socket and the reply reader that cuts what the server
// sends into lines and follows multi-line replies. It knows nothing of requests; the client hears
// from it through the handlers below.
class TFtpControl
{
public:
    TFtpControl();
    ~TFtpControl();
    TFtpControl(const TFtpControl &) = delete;
    TFtpControl &operator=(const TFtpControl &) = delete;

    // The name lookup ended, with 0 or a socket error.
    std::function<void(uint16_t Error)> OnLookupDone;
    // The TCP connection opened (0) or could not be opened.
    std::function<void(uint16_t Error)> OnConnected;
    // One complete reply line, with the error word of the notification that brought it; returning
    // false leaves the rest of that notification unread.
    std::function<bool(const std::string &Line, uint16_t Error)> OnLine;
    // The line being received does not fit the buffer; what was held is dropped.
    std::function<void()> OnLineTooLong;
    // The connection closed; WasOpen when it had been established. A TLS handshake that fails
    // on an open connection (StartTls) closes it too.
    std::function<void(uint16_t Error, bool WasOpen)> OnClosed;

    // Starts a new connection's life: the reply state of an earlier one is dropped.
    void Lookup(const std::string &hostName);
    void CancelLookup();
    // Connects to the addresses the lookup found, one after the other until one takes the
    // connection; a bad port text raises ESocketException. With implicit TLS, OnConnected comes
    // once the handshake has succeeded as well.
    void Connect(const std::string &port, const TFtpTlsOptions *implicitTls = nullptr);
    // TLS on the open connection (after AUTH TLS); OnConnected(0) once it is up, OnClosed with the
    // socket's error when it fails.
    void StartTls(const TFtpTlsOptions &options);
    // Sends the command with CR LF when connected; in any other socket state nothing is sent.
    void Send(const std::string &command);
    // Closes unless closed already; OnClosed runs inside this call.
    void Close();

    // The connection has been established and not closed since.
    bool IsOpen() const { return Open; }
    void ForgetOpen() { Open = false; }
    // The socket is not closed (it may still be connecting).
    bool NotClosed() const;
    // Reads the code of a reply line into Code (the reply's code, from its first line); true when
    // the line ends its reply.
    bool TakeReply(std::string_view line, int32_t &Code);
    // A command has been sent and its final (not 1xx) reply has not been read: whatever the
    // server says next belongs to it, so the connection cannot serve another request yet.
    bool ReplyOwed() const { return Owed; }
    std::string LocalAddress() const;
    std::string PeerAddress() const;
    // Why the last TLS handshake failed; what it agreed on; the newest session the server offered.
    const std::string &TlsErrorText() const;
    const TTlsInfo &TlsInfo() const;
    std::shared_ptr<TTlsSession> TlsSession() const;

    // The login and position of the current connection; empty again with each new connection
    // and when it closes.
    TFtpSession Session;

private:
    void SessionConnected(uint16_t Error);
    void DataAvailable(uint16_t Error);
    void SessionClosed(uint16_t Error);

    std::unique_ptr<TWSocket> Socket;
    TReplyCutter Cutter;
    TReplyReader Reader;
    std::string HostName;
    bool Open = false;
    bool Owed = false;
};
