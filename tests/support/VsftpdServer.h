#pragma once

#include <string>

#include <sys/types.h>

class QProcess;

// Which data connections a TVsftpdServer offers: PORT (the server connects), PASV and EPSV (the
// client connects, to a port in a free high range on 127.0.0.1), or both.
enum class TVsftpdMode
{
    ActiveOnly,
    ActiveAndPassive,
    PassiveOnly,
};

// A real vsftpd (Debian's package) for interoperability tests, started by the test on 127.0.0.1
// and a free high port, with its configuration and its anonymous root inside a fresh temporary
// directory that the destructor removes. Anonymous users log in with USER and PASS, may download
// world-readable files under Root() and upload into Root() + "/upload"; the mode decides between
// active and passive data connections (active only by default). Every session runs as the
// launching user without a chroot, so a session starts in Root() and names its directories
// relative to it ("pub/", not "/pub/"). Every command it receives goes to a log (Log()). It runs
// in the foreground, so the destructor stops it by its process id.
//
//     TVsftpdServer ftp;
//     ASSERT_TRUE(ftp.Start()) << ftp.Error();
//     ftp.AddFile("pub/a.bin", bytes);
//     ... connect to 127.0.0.1:ftp.Port() ...
class TVsftpdServer
{
public:
    // ipv6: it listens on ::1 instead of 127.0.0.1 (vsftpd serves one family per process), and
    // its data connections are EPRT's and EPSV's.
    explicit TVsftpdServer(TVsftpdMode mode = TVsftpdMode::ActiveOnly, bool ipv6 = false);
    ~TVsftpdServer();
    TVsftpdServer(const TVsftpdServer &) = delete;
    TVsftpdServer &operator=(const TVsftpdServer &) = delete;

    // TLS (read by Start): explicit (AUTH TLS), or implicit from the first byte, with this
    // certificate and key. Anonymous users must then log in and move data over TLS, and every
    // data connection must resume the control connection's TLS session (require_ssl_reuse).
    void UseTls(const std::string &certificate, const std::string &key, bool implicit = false);

    // Starts vsftpd and waits until it greets. False when it cannot start; Error() then says why.
    bool Start();
    const std::string &Error() const { return FError; }

    const std::string &Dir() const { return FDir; }
    std::string Root() const { return FDir + "/root"; }
    int Port() const { return FPort; }
    // "127.0.0.1" or "::1", and the same as a URL's host ("[::1]").
    std::string Address() const { return IPv6 ? "::1" : "127.0.0.1"; }
    std::string URLHost() const { return IPv6 ? "[::1]" : "127.0.0.1"; }
    pid_t Pid() const;

    // Writes a world-readable file under Root() (directories made as needed); returns its path.
    std::string AddFile(const std::string &relativePath, const std::string &bytes);

    // The server's log so far: one line per connection, command and reply, e.g.
    // `... FTP command: Client "127.0.0.1", "USER anonymous"`.
    std::string Log() const;
    // How many commands of this verb the server has received, over all sessions.
    int CommandCount(const std::string &verb) const;

    // Stops vsftpd by its pid (TERM, then KILL if it does not end within a few seconds).
    void Stop();

private:
    bool Greets() const;

    TVsftpdMode Mode;
    bool IPv6 = false;
    std::string TlsCertificate;
    std::string TlsKey;
    bool ImplicitTls = false;
    std::string FDir;
    std::string FError;
    int FPort = 0;
    QProcess *Process = nullptr;
};
