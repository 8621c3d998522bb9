/*
 * Runs nginx as a child process for a test. The constructor makes a private temporary directory;
 * Start writes a configuration there, picks loopback ports, spawns /usr/sbin/nginx in the
 * foreground and polls until it accepts TCP connections; Stop or the destructor ends it by pid.
 * Ports are found free by binding and releasing them, so another process can take one first, and
 * Start then retries with new ports. Error() holds the last failure's reason, with nginx's own
 * output and error log.
 */
#include "support/NginxServer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Files.h"

// posix_spawn hands the test's own environment to nginx.
extern char **environ;

namespace {

constexpr const char *NginxProgram = "/usr/sbin/nginx";
constexpr int StartTimeoutMs = 5000;
constexpr int StopTimeoutMs = 5000;

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// A port nobody listens on right now; nginx may still lose it to another process, which Start
// notices and retries.
int FreePort()
{
    // Binding to port 0 makes the kernel choose an unused port, which getsockname reports; the
    // socket is closed again, so the port is only free, not reserved. The result is 0 when any
    // step fails.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool Accepts(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    // A completed connect shows that something listens on the port; the connection is closed at
    // once.
    bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

} // namespace

TNginxServer::TNginxServer()
{
    char pattern[] = "/tmp/brisklet-nginx-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place; on failure FDir stays empty, and Start then
    // returns false.
    if (::mkdtemp(pattern)) {
        FDir = pattern;
        std::filesystem::create_directories(Root());
        std::filesystem::create_directories(FDir + "/tmp");
    } else {
        FError = std::string("cannot make a temporary directory: ") + std::strerror(errno);
    }
}

TNginxServer::~TNginxServer()
{
    // Stop comes first so that nginx no longer writes into the directory; the error_code overload
    // keeps remove_all from throwing in a destructor.
    Stop();
    if (!FDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }
}

std::string TNginxServer::BaseURL() const
{
    return "http://127.0.0.1:" + std::to_string(FPort);
}

std::string TNginxServer::TlsBaseURL() const
{
    return "https://127.0.0.1:" + std::to_string(FTlsPort);
}

std::string TNginxServer::IPv6BaseURL() const
{
    return "http://[::1]:" + std::to_string(FPort);
}

std::string TNginxServer::IPv6TlsBaseURL() const
{
    return "https://[::1]:" + std::to_string(FTlsPort);
}

std::string TNginxServer::AccessLog() const
{
    return ReadFile(FDir + "/access.log");
}

std::string TNginxServer::AddPasswordFile(const std::string &name, const std::string &user,
                                          const std::string &password)
{
    // The password goes inside single quotes on the shell command line, and a quote in it would
    // end that quoting.
    if (password.find('\'') != std::string::npos) {
        FError = "a test password must not hold a quote";
        return {};
    }
    // The -- makes a password that starts with '-' a value rather than an option.
    const std::string command = "openssl passwd -apr1 -- '" + password + "'";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        FError = "cannot run openssl";
        return {};
    }
    char line[256] = {};
    // Only the first line of output is read; the hash, with trailing CR and LF stripped, must be
    // non-empty and openssl must exit with status 0.
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = ::pclose(pipe);
    std::string hash = read ? line : "";
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    if (status != 0 || hash.empty()) {
        FError = "openssl passwd -apr1 failed";
        return {};
    }
    const std::string path = FDir + "/" + name;
    std::ofstream(path) << user << ":" << hash << "\n";
    return path;
}

bool TNginxServer::Start()
{
    if (FDir.empty())
        return false;
    // Up to three attempts, but only a port lost to another process is retried; any other failure
    // returns at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool portTaken = false;
        if (StartOnce(portTaken))
            return true;
        if (!portTaken)
            return false;
    }
    return false;
}

bool TNginxServer::StartOnce(bool &portTaken)
{
    const bool tls = !TlsCertificate.empty();
    FPort = FreePort();
    FTlsPort = 0;
    // FreePort may return the port it just released, so the TLS port is drawn again, up to ten
    // times, until it is non-zero and differs from FPort.
    for (int tries = 0; tls && tries < 10 && (FTlsPort == 0 || FTlsPort == FPort); ++tries)
        FTlsPort = FreePort();
    if (FPort == 0 || (tls && (FTlsPort == 0 || FTlsPort == FPort))) {
        FError = "no free port on 127.0.0.1";
        return false;
    }
    std::string listeners = "    listen 127.0.0.1:" + std::to_string(FPort) + ";\n";
    if (ListenIPv6)
        listeners += "    listen [::1]:" + std::to_string(FPort) + ";\n";
    if (tls) {
        listeners += "    listen 127.0.0.1:" + std::to_string(FTlsPort) + " ssl;\n";
        if (ListenIPv6)
            listeners += "    listen [::1]:" + std::to_string(FTlsPort) + " ssl;\n";
        listeners +=
            "    ssl_certificate " + TlsCertificate + ";\n" + "    ssl_certificate_key " + TlsKey + ";\n";
    }
    const std::string &d = FDir;
    // daemon off and master_process off keep nginx in the spawned process itself, so FPid is the
    // server and waitpid sees it exit. The tls=, sni= and conn= fields of the log format are the
    // ones AccessLog reports.
    std::ofstream(d + "/nginx.conf") << "daemon off;\n"
                                     << "master_process off;\n"
                                     << "worker_processes 1;\n"
                                     << "pid " << d << "/nginx.pid;\n"
                                     << "error_log " << d << "/error.log info;\n"
                                     << "events { worker_connections 64; }\n"
                                     << "http {\n"
                                     << "  log_format brisklet '$remote_addr \"$request\" $status "
                                        "$body_bytes_sent tls=$ssl_protocol sni=$ssl_server_name "
                                        "conn=$connection';\n"
                                     << "  access_log " << d << "/access.log brisklet;\n"
                                     << "  client_body_temp_path " << d << "/tmp/body;\n"
                                     << "  proxy_temp_path " << d << "/tmp/proxy;\n"
                                     << "  fastcgi_temp_path " << d << "/tmp/fastcgi;\n"
                                     << "  uwsgi_temp_path " << d << "/tmp/uwsgi;\n"
                                     << "  scgi_temp_path " << d << "/tmp/scgi;\n"
                                     << "  types { text/html html; text/plain txt; }\n"
                                     << "  default_type application/octet-stream;\n"
                                     << "  sendfile on;\n"
                                     << "  server {\n"
                                     << listeners << "    root " << Root() << ";\n"
                                     << "    " << ServerConfig << "\n"
                                     << "  }\n"
                                     << "}\n";
    // Removing the old error log makes ReadLogs show only this run's messages; output.log is
    // truncated when it is opened below.
    std::remove((d + "/error.log").c_str());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = d + "/output.log";
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // stderr is made a copy of stdout, so both end up in output.log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string prefix = d + "/", conf = d + "/nginx.conf", log = d + "/error.log";
    // -p keeps relative paths inside the directory, and -e sends messages written before the
    // configuration is read to the same error.log.
    std::vector<std::string> args = {"nginx", "-p", prefix, "-c", conf, "-e", log};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number rather than setting errno, hence strerror(spawned); argv
    // points into args, which lives past the call.
    const int spawned = ::posix_spawn(&FPid, NginxProgram, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        FPid = -1;
        FError = std::string("cannot start ") + NginxProgram + ": " + std::strerror(spawned);
        return false;
    }
    // Polls every 10 ms for up to StartTimeoutMs, about 500 rounds. An early exit is reaped by
    // waitpid, and its logs are searched for "Address already in use" to tell Start to retry with
    // new ports.
    for (int waited = 0; waited < StartTimeoutMs; waited += 10) {
        int status = 0;
        if (::waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            FError = "nginx exited at start: " + ReadLogs();
            portTaken = FError.find("Address already in use") != std::string::npos;
            return false;
        }
        if (Accepts(FPort) && (!tls || Accepts(FTlsPort)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // nginx is running but not answering, so it is stopped before its logs are read.
    Stop();
    FError = "nginx did not accept connections within 5 s: " + ReadLogs();
    return false;
}

std::string TNginxServer::ReadLogs() const
{
    return ReadFile(FDir + "/output.log") + ReadFile(FDir + "/error.log");
}

void TNginxServer::Stop()
{
    // FPid is -1 when nginx never started, exited, or was already stopped, so a repeated call such
    // as the destructor's does nothing.
    if (FPid <= 0)
        return;
    ::kill(FPid, SIGTERM);
    // nginx gets up to StopTimeoutMs to exit after SIGTERM; otherwise SIGKILL and a blocking
    // waitpid make sure the child is reaped.
    for (int waited = 0; waited < StopTimeoutMs; waited += 10) {
        if (::waitpid(FPid, nullptr, WNOHANG) == FPid) {
            FPid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    FPid = -1;
}
