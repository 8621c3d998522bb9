#pragma once

#include <string>

#include <sys/types.h>

// A real nginx (Debian's nginx-light) for interoperability tests, started by the test on 127.0.0.1
// and a free high port, with everything it writes (configuration, logs, pid, temporary files,
// document root) inside a fresh temporary directory that the destructor removes. It runs in the
// foreground (daemon off, no master process), so its process id is known; the destructor stops it
// by that id.
//
//     TNginxServer nginx;
//     nginx.ServerConfig = "location /private/ { auth_basic \"x\"; auth_basic_user_file " +
//                          nginx.AddPasswordFile("users", "joe", "secret") + "; }";
//     ASSERT_TRUE(nginx.Start()) << nginx.Error();
//     ... write files under nginx.Root(), fetch http://127.0.0.1:<nginx.Port()>/... ...
class TNginxServer
{
public:
    TNginxServer();
    ~TNginxServer();
    TNginxServer(const TNginxServer &) = delete;
    TNginxServer &operator=(const TNginxServer &) = delete;

    // Directives added inside the server block (locations, rewrites, returns); set before Start.
    std::string ServerConfig;
    // A certificate and its key (PEM files): nginx then also serves the same locations over TLS
    // on TlsPort(). ssl_protocols or ssl_conf_command may go into ServerConfig.
    std::string TlsCertificate;
    std::string TlsKey;
    // nginx also listens on ::1, on the same ports (IPv6BaseURL, IPv6TlsBaseURL).
    bool ListenIPv6 = false;

    // Starts nginx and waits until it accepts connections. False when it cannot start; Error()
    // then says why (nginx's own messages included).
    bool Start();
    const std::string &Error() const { return FError; }

    // The temporary directory, the document root inside it, and the address nginx listens on.
    const std::string &Dir() const { return FDir; }
    std::string Root() const { return FDir + "/root"; }
    int Port() const { return FPort; }
    // "http://127.0.0.1:port".
    std::string BaseURL() const;
    // The TLS listener (0 without TlsCertificate) and "https://127.0.0.1:port".
    int TlsPort() const { return FTlsPort; }
    std::string TlsBaseURL() const;
    // "http://[::1]:port" and "https://[::1]:port", with ListenIPv6.
    std::string IPv6BaseURL() const;
    std::string IPv6TlsBaseURL() const;
    // One line per request: address, request line, status, body bytes, "tls=" protocol and
    // "sni=" the name the client sent ("-" for none; both "-" without TLS), and "conn=" the
    // connection's serial number.
    std::string AccessLog() const;
    pid_t Pid() const { return FPid; }

    // Writes a password file for auth_basic_user_file (hash by "openssl passwd -apr1") into Dir()
    // and returns its path; "" (and Error()) when openssl fails.
    std::string AddPasswordFile(const std::string &name, const std::string &user,
                                const std::string &password);

    // Stops nginx by its pid (TERM, then KILL if it does not end within a few seconds).
    void Stop();

private:
    bool StartOnce(bool &portTaken);
    std::string ReadLogs() const;

    std::string FDir;
    std::string FError;
    int FPort = 0;
    int FTlsPort = 0;
    pid_t FPid = -1;
};
