#include "support/FtpScriptedServer.h"

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "support/SilentPorts.h"

namespace {

constexpr int PiecePauseMs = 30;

void Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void NoDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

bool IsTransferVerb(const std::string &verb)
{
    return verb == "RETR" || verb == "LIST" || verb == "NLST" || verb == "STOR" || verb == "APPE";
}

void ReplaceAll(std::string &text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

TFtpScriptedServer::TFtpScriptedServer()
{
    ListenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(ListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(ListenFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
        ::listen(ListenFd, 8) != 0)
        throw std::runtime_error("scripted FTP server cannot listen on 127.0.0.1");
    socklen_t length = sizeof(addr);
    ::getsockname(ListenFd, reinterpret_cast<sockaddr *>(&addr), &length);
    ListenPort = ntohs(addr.sin_port);
    Thread = std::thread([this] { Run(); });
}

TFtpScriptedServer::~TFtpScriptedServer()
{
    Stopping = true;
    Thread.join();
    ::close(ListenFd);
}

void TFtpScriptedServer::SetFriendly(const std::string &data)
{
    Answers["USER"] = "331 Password required.\r\n";
    Answers["PASS"] = "230 Logged in.\r\n";
    Answers["CWD"] = "250 Directory changed.\r\n";
    Answers["TYPE"] = "200 Type set.\r\n";
    Answers["SIZE"] = "213 " + std::to_string(data.size()) + "\r\n";
    Answers["PORT"] = "200 PORT command successful.\r\n";
    Answers["REST"] = "350 Restart position accepted.\r\n";
    Answer epsv("229 Entering Extended Passive Mode (|||{port}|)\r\n");
    epsv.OpenPassive = true;
    Answers["EPSV"] = epsv;
    Answer pasv("227 Entering Passive Mode (127,0,0,1,{p1},{p2}).\r\n");
    pasv.OpenPassive = true;
    Answers["PASV"] = pasv;
    Answers["SYST"] = "215 UNIX Type: L8\r\n";
    Answer retr("150 Opening BINARY mode data connection.\r\n");
    retr.Data = data;
    Answers["RETR"] = retr;
    Answers["LIST"] = retr;
    Answers["NLST"] = retr;
    Answers["STOR"] = "150 Ok to send data.\r\n";
    Answers["APPE"] = "150 Ok to send data.\r\n";
    Answer quit("221 Goodbye.\r\n");
    quit.CloseControl = true;
    Answers["QUIT"] = quit;
}

std::vector<std::string> TFtpScriptedServer::Transcript() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Lines;
}

std::vector<std::string> TFtpScriptedServer::Verbs() const
{
    std::vector<std::string> verbs;
    for (const std::string &line : Transcript())
        verbs.push_back(line.substr(0, line.find(' ')));
    return verbs;
}

std::string TFtpScriptedServer::Uploaded() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return UploadBytes;
}

bool TFtpScriptedServer::WaitSessionsDone(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(Lock);
    return Changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [&] { return SessionsDone >= count; });
}

void TFtpScriptedServer::Run()
{
    while (!Stopping) {
        pollfd p{ListenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int control = ::accept(ListenFd, nullptr, nullptr);
        if (control < 0)
            continue;
        NoDelay(control);
        Serve(control);
        ::close(control);
        ClosePassive();
        std::lock_guard<std::mutex> guard(Lock);
        ++SessionsDone;
        Changed.notify_all();
    }
}

bool TFtpScriptedServer::WriteAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size() && !Stopping) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return done == bytes.size();
}

bool TFtpScriptedServer::ReadLine(int fd, std::string &buffer, std::string &line)
{
    for (;;) {
        const std::size_t end = buffer.find("\r\n");
        if (end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            return true;
        }
        if (Stopping)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

void TFtpScriptedServer::Serve(int control)
{
    for (std::size_t i = 0; i < Greeting.Pieces.size(); ++i) {
        if (i > 0)
            Pause(PiecePauseMs);
        WriteAll(control, Greeting.Pieces[i]);
    }
    if (Greeting.CloseControl)
        return;
    std::string buffer;
    std::string line;
    while (ReadLine(control, buffer, line)) {
        std::string verb = line.substr(0, line.find(' '));
        for (char &c : verb)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        {
            std::lock_guard<std::mutex> guard(Lock);
            Lines.push_back(line);
        }
        if (verb == "PORT") {
            int h1 = 0, h2 = 0, h3 = 0, h4 = 0, p1 = 0, p2 = 0;
            if (std::sscanf(line.c_str() + 5, "%d,%d,%d,%d,%d,%d", &h1, &h2, &h3, &h4, &p1, &p2) == 6) {
                DataHost = std::to_string(h1) + "." + std::to_string(h2) + "." + std::to_string(h3) + "." +
                           std::to_string(h4);
                DataPort = p1 * 256 + p2;
            }
        }
        const auto found = Answers.find(verb);
        Answer answer = found != Answers.end() ? found->second : Answer("502 Not here.\r\n");
        const auto turn = AnswersInTurn.find(verb);
        if (turn != AnswersInTurn.end() && !turn->second.empty()) {
            answer = turn->second.front();
            turn->second.erase(turn->second.begin());
        }
        if (answer.OpenPassive)
            OpenPassive(answer);
        // A preliminary 1xx answer to a transfer command opens the data connection.
        if (IsTransferVerb(verb) && !answer.Pieces.empty() && answer.Pieces[0].rfind('1', 0) == 0) {
            Transfer(control, verb, answer);
            continue;
        }
        for (std::size_t i = 0; i < answer.Pieces.size(); ++i) {
            if (i > 0)
                Pause(PiecePauseMs);
            WriteAll(control, answer.Pieces[i]);
        }
        if (answer.CloseControl)
            return;
    }
}

void TFtpScriptedServer::OpenPassive(Answer &answer)
{
    ClosePassive();
    int port = 0;
    if (answer.PassiveStuck) {
        Stuck = std::make_unique<TStalledListener>();
        port = Stuck->Port();
    } else {
        PassiveFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(addr);
        ::bind(PassiveFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        ::listen(PassiveFd, 1);
        ::getsockname(PassiveFd, reinterpret_cast<sockaddr *>(&addr), &length);
        port = ntohs(addr.sin_port);
    }
    for (std::string &piece : answer.Pieces) {
        ReplaceAll(piece, "{port}", std::to_string(port));
        ReplaceAll(piece, "{p1}", std::to_string(port / 256));
        ReplaceAll(piece, "{p2}", std::to_string(port % 256));
    }
}

void TFtpScriptedServer::ClosePassive()
{
    if (PassiveFd >= 0)
        ::close(PassiveFd);
    PassiveFd = -1;
    Stuck.reset();
}

int TFtpScriptedServer::OpenData()
{
    if (PassiveFd < 0)
        return ConnectData("127.0.0.1");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int data = -1;
    while (data < 0 && !Stopping && std::chrono::steady_clock::now() < until) {
        pollfd p{PassiveFd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0)
            data = ::accept(PassiveFd, nullptr, nullptr);
    }
    ClosePassive();
    if (data >= 0)
        NoDelay(data);
    return data;
}

int TFtpScriptedServer::ConnectData(const std::string &from)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local));
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(DataPort));
    ::inet_pton(AF_INET, DataHost.c_str(), &remote.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof(remote)) != 0) {
        ::close(fd);
        return -1;
    }
    NoDelay(fd);
    return fd;
}

// Waits, bounded, until the peer has closed the connection.
static void WaitPeerClose(int fd, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char sink[4096];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        if (::recv(fd, sink, sizeof(sink), 0) <= 0)
            return;
    }
}

void TFtpScriptedServer::Transfer(int control, const std::string &verb, const Answer &answer)
{
    if (answer.DataBeforePreliminary) {
        const int data = OpenData();
        if (data >= 0) {
            WriteAll(data, answer.Data);
            ::close(data);
        }
        Pause(50);
        for (const std::string &piece : answer.Pieces)
            WriteAll(control, piece);
        Pause(50);
        WriteAll(control, answer.Final);
        return;
    }
    for (std::size_t i = 0; i < answer.Pieces.size(); ++i) {
        if (i > 0)
            Pause(PiecePauseMs);
        WriteAll(control, answer.Pieces[i]);
    }
    if (!answer.ConnectData)
        return;
    if (!answer.WrongPeerFrom.empty()) {
        const int intruder = ConnectData(answer.WrongPeerFrom);
        if (intruder >= 0) {
            WriteAll(intruder, answer.WrongPeerData);
            WaitPeerClose(intruder, 2000);
            ::close(intruder);
        }
    }
    const int data = OpenData();
    if (data < 0) {
        WriteAll(control, "425 Can't open data connection.\r\n");
        return;
    }
    if (verb == "STOR" || verb == "APPE") {
        std::string received;
        char chunk[65536];
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Stopping && std::chrono::steady_clock::now() < until) {
            pollfd p{data, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(data, chunk, sizeof(chunk), 0);
            if (n <= 0)
                break;
            received.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(data);
        {
            std::lock_guard<std::mutex> guard(Lock);
            UploadBytes += received;
        }
        WriteAll(control, answer.Final);
        return;
    }
    WriteAll(data, answer.Data);
    if (answer.FinalBeforeDataClose) {
        WriteAll(control, answer.Final);
        Pause(50);
    }
    if (answer.HoldData)
        WaitPeerClose(data, 5000);
    ::close(data);
    if (!answer.FinalBeforeDataClose) {
        Pause(50);
        WriteAll(control, answer.Final);
    }
}
