/*
 * Runs vsftpd as a child QProcess for FTP tests. The constructor reserves a temporary directory
 * for the configuration, the log and the anonymous root. Start writes a configuration for the
 * chosen address family, data mode and TLS settings, launches vsftpd, and polls until its control
 * port greets. UseTls has to come before Start, because Start reads its fields when writing the
 * configuration. Log and CommandCount read the protocol log that vsftpd writes into the same
 * directory. Stop and the destructor end the process and free it.
 */
#include "support/VsftpdServer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>

#include "support/Files.h"

namespace fs = std::filesystem;

namespace {

// The loopback address of a family with a port.
sockaddr_storage Loopback(bool ipv6, int port, socklen_t &length)
{
    // sockaddr_storage fits either family. length tells bind, connect and getsockname which one is
    // actually used.
    sockaddr_storage address{};
    if (ipv6) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof(sockaddr_in6);
    } else {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof(sockaddr_in);
    }
    return address;
}

// A port nobody listens on right now (the system's choice for a socket bound to port 0).
int FreePort(bool ipv6)
{
    socklen_t length = 0;
    sockaddr_storage addr = Loopback(ipv6, 0, length);
    // The socket is closed before returning, so the port is free only at that moment. Start makes
    // three attempts, each with fresh ports.
    const int fd = ::socket(addr.ss_family, SOCK_STREAM, 0);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), length);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length);
    ::close(fd);
    return ipv6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
}

} // namespace

TVsftpdServer::TVsftpdServer(TVsftpdMode mode, bool ipv6)
    : Mode(mode)
    , IPv6(ipv6)
{
    // Auto-removal is turned off so the directory outlives this local object. The destructor
    // removes FDir itself.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/brisklet-vsftpd-XXXXXX"));
    dir.setAutoRemove(false);
    FDir = dir.path().toStdString();
}

TVsftpdServer::~TVsftpdServer()
{
    Stop();
    std::error_code ignored;
    fs::remove_all(FDir, ignored);
}

pid_t TVsftpdServer::Pid() const
{
    // Gives -1 when no process object exists, that is, before Start or after Stop.
    return Process ? static_cast<pid_t>(Process->processId()) : -1;
}

std::string TVsftpdServer::AddFile(const std::string &relativePath, const std::string &bytes)
{
    const fs::path path = fs::path(Root()) / relativePath;
    fs::create_directories(path.parent_path());
    // Walks from the file's directory up to Root() and gives others read and execute on each. For
    // "pub/a.bin" that is Root()/pub, then Root(). The loop ends once the path is shorter than
    // Root().
    for (fs::path p = path.parent_path(); p.string().size() >= Root().size(); p = p.parent_path())
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // Truncates, so adding the same relative path twice leaves only the second content.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    return path.string();
}

std::string TVsftpdServer::Log() const
{
    return ReadFile(FDir + "/vsftpd.log");
}

int TVsftpdServer::CommandCount(const std::string &verb) const
{
    const std::string log = Log();
    const std::string mark = "FTP command: Client \"" + Address() + "\", \"" + verb;
    int count = 0;
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        // The character after the verb must be a space (arguments follow) or the closing quote (no
        // arguments). So counting "PAS" does not match "PASV", and counting "STOR" does not match
        // "STOU".
        const char next = at + mark.size() < log.size() ? log[at + mark.size()] : '\0';
        if (next == ' ' || next == '"')
            ++count;
    }
    return count;
}

void TVsftpdServer::UseTls(const std::string &certificate, const std::string &key, bool implicit)
{
    TlsCertificate = certificate;
    TlsKey = key;
    ImplicitTls = implicit;
}

bool TVsftpdServer::Start()
{
    const char *binary = "/usr/sbin/vsftpd";
    if (!fs::exists(binary)) {
        FError = std::string("vsftpd is not installed (") + binary + ")";
        return false;
    }
    std::error_code error;
    // Errors are ignored here; a directory that could not be made shows up as a failed start or
    // transfer instead.
    fs::create_directories(Root() + "/upload", error);
    // Anonymous users see only what everyone may read; uploads need a directory everyone may write.
    fs::permissions(FDir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                              fs::perms::group_read | fs::perms::group_exec);
    fs::permissions(Root(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                fs::perms::group_read | fs::perms::group_exec);
    fs::permissions(Root() + "/upload", fs::perms::all);

    // Each attempt picks a new control port and passive range, since a port FreePort found free
    // may be taken before vsftpd binds it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        FPort = FreePort(IPv6);
        // Passive ports come from a range beside a port that was free a moment ago; vsftpd tries
        // another one of the range when its pick is taken.
        const int passiveFrom = std::min(FreePort(IPv6), 65535 - 100);
        // ActiveAndPassive enables both PASV and PORT.
        const bool passive = Mode != TVsftpdMode::ActiveOnly;
        const bool active = Mode != TVsftpdMode::PassiveOnly;
        const std::string config = FDir + "/vsftpd.conf";
        {
            std::ofstream out(config, std::ios::trunc);
            // The sandbox breaks transfers over PORT connections; the launching user serves every
            // session, so neither root nor a chroot is needed.
            out << (IPv6 ? "listen=NO\nlisten_ipv6=YES\nlisten_address6=::1"
                         : "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1")
                << "\nlisten_port=" << FPort
                << "\nbackground=NO\nseccomp_sandbox=NO\nrun_as_launching_user=YES\n"
                   "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=NO\nanon_root="
                << Root() << "\npasv_enable=" << (passive ? "YES" : "NO")
                << "\nport_enable=" << (active ? "YES" : "NO") << (IPv6 ? "" : "\npasv_address=127.0.0.1")
                << "\npasv_min_port=" << passiveFrom << "\npasv_max_port=" << passiveFrom + 100
                << "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_umask=022\n"
                   "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\nvsftpd_log_file="
                << FDir << "/vsftpd.log\nuse_localtime=NO\n";
            // Its default cipher list names one that OpenSSL 3 no longer offers.
            if (!TlsCertificate.empty())
                out << "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl="
                       "YES\n"
                       "require_ssl_reuse=YES\nssl_ciphers=HIGH\nrsa_cert_file="
                    << TlsCertificate << "\nrsa_private_key_file=" << TlsKey
                    << "\nimplicit_ssl=" << (ImplicitTls ? "YES" : "NO") << "\n";
        }
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
        // Process is owned here and deleted either on a failed start below or in Stop.
        Process = new QProcess;
        Process->setProcessChannelMode(QProcess::MergedChannels);
        Process->start(QString::fromUtf8(binary), {QString::fromStdString(config)});
        if (!Process->waitForStarted(5000)) {
            FError = "vsftpd did not start: " + Process->errorString().toStdString();
            delete Process;
            Process = nullptr;
            return false;
        }
        // Retries Greets for up to five seconds. waitForFinished(50) spaces the tries and returns
        // early if vsftpd exits, which also ends the loop.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until && Process->state() == QProcess::Running) {
            if (Greets())
                return true;
            Process->waitForFinished(50);
        }
        // With merged channels, readAll returns whatever vsftpd printed on stdout and stderr,
        // explaining why it did not come up.
        FError = "vsftpd did not greet on " + URLHost() + ":" + std::to_string(FPort) + ": " +
                 Process->readAll().toStdString();
        // Stop kills and deletes the process so the next attempt starts from nothing.
        Stop();
    }
    // Reached only after all three attempts failed. FError then holds the last attempt's reason.
    return false;
}

bool TVsftpdServer::Greets() const
{
    // Implicit TLS greets only after a handshake: that it takes connections must do.
    socklen_t length = 0;
    const sockaddr_storage addr = Loopback(IPv6, FPort, length);
    // The address family comes from Loopback, so the probe uses the same family vsftpd listens on.
    const int fd = ::socket(addr.ss_family, SOCK_STREAM, 0);
    bool greeted = false;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), length) == 0) {
        pollfd p{fd, POLLIN, 0};
        char text[64] = {};
        // A greeting means at least three bytes within one second, starting with the FTP ready
        // code 220. Under implicit TLS, a completed connect is enough.
        greeted = ImplicitTls || (::poll(&p, 1, 1000) > 0 && ::recv(fd, text, sizeof(text) - 1, 0) >= 3 &&
                                  std::string(text, 3) == "220");
    }
    ::close(fd);
    return greeted;
}

void TVsftpdServer::Stop()
{
    if (!Process)
        return;
    // A process that already exited needs no signal, only deletion.
    if (Process->state() != QProcess::NotRunning) {
        Process->terminate(); // SIGTERM to its own pid
        if (!Process->waitForFinished(3000)) {
            Process->kill();
            Process->waitForFinished(3000);
        }
    }
    // Process is reset to null so that Pid, Stop and the destructor see that no server is running.
    delete Process;
    Process = nullptr;
}
