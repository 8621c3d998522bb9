#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ftp/FtpTypes.h"

class TTlsSession;

// What a control connection was opened and logged in with. A later request may run on the
// connection only when it asks for exactly the same: the same server and login, the same data
// connections, and TLS trusted the same way.
struct TFtpLogin
{
    std::string Host;
    std::string Port;
    std::string User;
    std::string Password;
    bool Passive = false;
    TFtpSecurity Security = ftpsNone;
    bool TlsVerify = true;
    std::string TlsCAFile;

    bool operator==(const TFtpLogin &) const = default;
};

// What an open control connection is logged in as and where it stands, so that a later request
// to the same server can run on it without logging in again. It starts empty with each connection.
struct TFtpSession
{
    bool LoggedIn = false;
    TFtpLogin Login;
    // The control connection speaks TLS.
    bool Tls = false;
    // PROT P was accepted: the data connections speak TLS.
    bool DataProtected = false;
    // The newest TLS session a data connection's server offered: the next data connection
    // resumes it rather than the control connection's, which servers may let be resumed once only.
    std::shared_ptr<TTlsSession> DataSession;
    // The server does not know MLSD: directories are read with LIST.
    bool MlsdUnknown = false;
    // Where the last accepted CWD took the connection: empty for the directory the login started
    // in; unset once nobody knows (after CDUP).
    std::optional<std::string> Directory = std::string();
    // The TYPE last accepted ('I' or 'A'); 0 before the first.
    char Type = 0;

    void LogIn(const TFtpLogin &login);
    bool IsIn(const std::string &dir) const { return Directory && *Directory == dir; }
    // Logged in with exactly this login, and able to reach `dir`: an absolute directory from
    // anywhere, a relative one (or none) only from the login directory, since where a relative
    // path leads depends on the way there.
    bool Serves(const TFtpLogin &login, const std::string &dir) const;
};
