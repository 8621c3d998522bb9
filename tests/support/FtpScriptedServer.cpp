/*
 * Runs an FTP server on its own thread. The constructor binds a loopback port and starts Run,
 * which accepts one control connection at a time and hands it to Serve. Serve reads CRLF-ended
 * commands, records each line, and picks an answer from AnswersInTurn or Answers. It either writes
 * that answer or, for a transfer verb with a 1xx reply, passes control to Transfer, which gets the
 * data connection from OpenData. The server thread reads the tables and TLS settings without a
 * lock. Recorded results pass through Lock.
 */
#include "support/FtpScriptedServer.h"

#include <arpa/inet.h>
#include <cctype>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "support/FtpScriptedTls.h"
#include "support/SilentPorts.h"

namespace {

constexpr int PiecePauseMs = 30;

void Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Turns off Nagle's algorithm, so each short reply or piece is sent at once instead of waiting to
// be merged with the next.
void NoDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// These verbs get a data connection when their answer begins with a 1xx preliminary reply.
bool IsTransferVerb(const std::string &verb)
{
    return verb == "RETR" || verb == "LIST" || verb == "NLST" || verb == "STOR" || verb == "APPE";
}

void ReplaceAll(std::string &text, const std::string &from, const std::string &to)
{
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // expanded again.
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
    // Port 0 lets the kernel pick a free port, which getsockname then reads back.
    addr.sin_port = 0;
    if (::bind(ListenFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
        ::listen(ListenFd, 8) != 0)
        throw std::runtime_error("scripted FTP server cannot listen on 127.0.0.1");
    socklen_t length = sizeof(addr);
    ::getsockname(ListenFd, reinterpret_cast<sockaddr *>(&addr), &length);
    ListenPort = ntohs(addr.sin_port);
    // The thread is started last, so Run only ever polls a bound, listening socket.
    Thread = std::thread([this] { Run(); });
}

TFtpScriptedServer::~TFtpScriptedServer()
{
    // Run and ReadLine recheck Stopping every 50 ms, so join returns soon after. The listening
    // socket is closed only once the thread no longer uses it.
    Stopping = true;
    Thread.join();
    ::close(ListenFd);
    if (Tls != nullptr)
        Tls->FreeContext(TlsContext);
}

void TFtpScriptedServer::SetFriendly(const std::string &data)
{
    // Overwrites these entries and leaves the rest of the table in place, such as the AUTH entry
    // from EnableTls.
    Answers["USER"] = "331 Password required.\r\n";
    Answers["PASS"] = "230 Logged in.\r\n";
    Answers["CWD"] = "250 Directory changed.\r\n";
    Answers["TYPE"] = "200 Type set.\r\n";
    // The reply carries the byte count of data: for "hello" it is "213 5".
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
    // RETR, LIST and NLST share this answer, so a listing sends the same bytes as a download.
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

std::vector<bool> TFtpScriptedServer::DataResumed() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Resumed;
}

std::string TFtpScriptedServer::Uploaded() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return UploadBytes;
}

bool TFtpScriptedServer::WaitSessionsDone(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(Lock);
    // count is the total number of sessions since construction, not the number of new ones; the
    // result is false on timeout.
    return Changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [&] { return SessionsDone >= count; });
}

void TFtpScriptedServer::Run()
{
    // OpenSSL writes with send(2) without MSG_NOSIGNAL: a client gone away must fail the write,
    // not end the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!Stopping) {
        pollfd p{ListenFd, POLLIN, 0};
        // The 50 ms timeout lets the loop check Stopping even when no client comes.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(ListenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        NoDelay(fd);
        // PROT P holds for one session only, while Lines, Resumed and what is left of
        // AnswersInTurn carry over to the next session.
        DataProtected = false;
        {
            TScriptedPeer control(fd);
            // With implicit TLS, the handshake comes before the greeting; if it fails, the session
            // ends with nothing written.
            if (!ImplicitTls || AcceptTls(control))
                Serve(control);
        }
        ClosePassive();
        std::lock_guard<std::mutex> guard(Lock);
        // The count rises only after the passive listener is closed, so a woken WaitSessionsDone
        // sees the session fully cleaned up.
        ++SessionsDone;
        Changed.notify_all();
    }
}

// The 5 s SO_RCVTIMEO stays on the socket after the handshake, so later blocking reads on it are
// bounded too. On failure peer.Tls and peer.Ssl are both null; on success both are set.
bool TFtpScriptedServer::AcceptTls(TScriptedPeer &peer)
{
    // A client that never finishes its side must not hold the server's thread for ever.
    timeval limit{5, 0};
    ::setsockopt(peer.Fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    peer.Tls = Tls;
    peer.Ssl = Tls != nullptr ? Tls->Accept(TlsContext, peer.Fd) : nullptr;
    if (peer.Ssl == nullptr)
        peer.Tls = nullptr;
    return peer.Ssl != nullptr;
}

bool TFtpScriptedServer::WriteAll(TScriptedPeer &peer, const std::string &bytes)
{
    std::size_t done = 0;
    // Loops over partial writes and stops on an error or when the server is stopping; only a
    // complete write returns true.
    while (done < bytes.size() && !Stopping) {
        const ssize_t n = peer.Write(bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return done == bytes.size();
}

bool TFtpScriptedServer::ReadLine(TScriptedPeer &peer, std::string &buffer, std::string &line)
{
    for (;;) {
        // Bytes after the CRLF stay in buffer, so commands that arrive together in one read are
        // served one at a time.
        const std::size_t end = buffer.find("\r\n");
        if (end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            return true;
        }
        if (Stopping)
            return false;
        if (!peer.Readable(50))
            continue;
        char chunk[4096];
        const ssize_t n = peer.Read(chunk, sizeof(chunk));
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

void TFtpScriptedServer::Serve(TScriptedPeer &control)
{
    for (std::size_t i = 0; i < Greeting.Pieces.size(); ++i) {
        if (i > 0)
            Pause(PiecePauseMs);
        WriteAll(control, Greeting.Pieces[i]);
    }
    // A greeting with CloseControl ends the session before any command is read.
    if (Greeting.CloseControl)
        return;
    std::string buffer;
    std::string line;
    while (ReadLine(control, buffer, line)) {
        // The lookup uses the upper-cased verb, so "retr x" gets the RETR answer, while Lines
        // keeps the line as sent.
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
        // A copy, so filling in a passive port never changes the table's text, which keeps its
        // placeholders for the next use.
        Answer answer = found != Answers.end() ? found->second : Answer("502 Not here.\r\n");
        const auto turn = AnswersInTurn.find(verb);
        // Turns are taken front first and removed, across sessions; once a verb's list is empty,
        // Answers applies again.
        if (turn != AnswersInTurn.end() && !turn->second.empty()) {
            answer = turn->second.front();
            turn->second.erase(turn->second.begin());
        }
        // Done before the pieces are written, so their placeholders already hold the new port.
        if (answer.OpenPassive)
            OpenPassive(answer);
        // A preliminary 1xx answer to a transfer command opens the data connection.
        if (IsTransferVerb(verb) && !answer.Pieces.empty() && answer.Pieces[0].rfind('1', 0) == 0) {
            // Transfer writes the pieces itself, and the loop then reads the next command, so a
            // transfer answer's CloseControl and TLS flags are not acted on. Any other reply, such
            // as 550 to RETR, is written as a plain answer with no data connection.
            Transfer(control, verb, answer);
            continue;
        }
        for (std::size_t i = 0; i < answer.Pieces.size(); ++i) {
            if (i > 0)
                Pause(PiecePauseMs);
            WriteAll(control, answer.Pieces[i]);
        }
        if (answer.CloseControl || !AfterAnswer(control, answer))
            return;
    }
}

bool TFtpScriptedServer::AfterAnswer(TScriptedPeer &control, const Answer &answer)
{
    if (answer.ProtectData)
        DataProtected = true;
    // Waits up to 2 s for the client's first handshake bytes, reads up to 512 of them, and ends
    // the session without answering.
    if (answer.BreakTls) {
        char hello[512];
        control.Readable(2000);
        ::recv(control.Fd, hello, sizeof hello, 0);
        return false;
    }
    // An answer without StartTls keeps the session going; after AUTH's 234, a failed handshake
    // ends it.
    return !answer.StartTls || AcceptTls(control);
}

void TFtpScriptedServer::OpenPassive(Answer &answer)
{
    // Only the latest passive answer's port accepts, because any earlier listener is closed first.
    ClosePassive();
    int port = 0;
    // The stalled listener's port goes into the text instead. PassiveFd stays -1, so OpenData
    // takes the active path.
    if (answer.PassiveStuck) {
        Stuck = std::make_unique<TStalledListener>();
        port = Stuck->Port();
    } else {
        // Bound to port 0 on loopback with a backlog of one; each passive answer serves a single
        // data connection.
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
        // For port 50000, {port} becomes 50000, {p1} 195 and {p2} 80, since 195*256+80 = 50000.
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

void TFtpScriptedServer::OpenData(TScriptedPeer &data)
{
    if (PassiveFd < 0) {
        data.Fd = ConnectData("127.0.0.1");
    } else {
        // Waits up to 5 s for the client to connect, in 50 ms polls that also watch Stopping.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (data.Fd < 0 && !Stopping && std::chrono::steady_clock::now() < until) {
            pollfd p{PassiveFd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                data.Fd = ::accept(PassiveFd, nullptr, nullptr);
        }
        // The listener is closed after one accept or at the timeout, so a later transfer needs a
        // new passive answer.
        ClosePassive();
        if (data.Fd >= 0)
            NoDelay(data.Fd);
    }
    // The client is the TLS client on the data connection too, whichever side connected.
    if (data.Open() && DataProtected) {
        const bool up = AcceptTls(data);
        std::lock_guard<std::mutex> guard(Lock);
        // One entry per protected connection; it is false when the handshake failed, and only a
        // successful handshake is asked whether it resumed.
        Resumed.push_back(up && Tls->Resumed(data.Ssl));
        if (!up)
            data.Close();
    }
}

// Binding the local side to `from` before connecting makes the client see the connection come from
// that address, e.g. 127.0.0.2. The kernel picks the local port.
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
    // Returns -1 when the client does not accept; callers then see a peer that is not open.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof(remote)) != 0) {
        ::close(fd);
        return -1;
    }
    NoDelay(fd);
    return fd;
}

// Waits, bounded, until the peer has closed the connection.
static void WaitPeerClose(TScriptedPeer &peer, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char sink[4096];
    while (std::chrono::steady_clock::now() < until) {
        if (!peer.Readable(20))
            continue;
        // Anything received is thrown away; end of stream or an error ends the wait early.
        if (peer.Read(sink, sizeof(sink)) <= 0)
            return;
    }
}

void TFtpScriptedServer::Transfer(TScriptedPeer &control, const std::string &verb, const Answer &answer)
{
    // Sends and closes the data first, whatever the verb. Then come the preliminary pieces with no
    // pause between them, then Final, with 50 ms between the three steps.
    if (answer.DataBeforePreliminary) {
        TScriptedPeer data;
        OpenData(data);
        if (data.Open()) {
            WriteAll(data, answer.Data);
            data.Close();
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
    // Only the preliminary reply is sent, with no data connection and no Final.
    if (!answer.ConnectData)
        return;
    // The intruder connects to the PORT target and waits up to 2 s for the client to close it;
    // only then is the real data connection made.
    if (!answer.WrongPeerFrom.empty()) {
        TScriptedPeer intruder(ConnectData(answer.WrongPeerFrom));
        if (intruder.Open()) {
            WriteAll(intruder, answer.WrongPeerData);
            WaitPeerClose(intruder, 2000);
        }
    }
    TScriptedPeer data;
    OpenData(data);
    if (!data.Open()) {
        WriteAll(control, "425 Can't open data connection.\r\n");
        return;
    }
    if (verb == "STOR" || verb == "APPE") {
        std::string received;
        char chunk[65536];
        // Reads until the client closes, an error occurs, Stopping is set or 10 s pass. The bytes
        // then join UploadBytes, which grows across uploads and sessions.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Stopping && std::chrono::steady_clock::now() < until) {
            if (!data.Readable(50))
                continue;
            const ssize_t n = data.Read(chunk, sizeof(chunk));
            if (n <= 0)
                break;
            received.append(chunk, static_cast<std::size_t>(n));
        }
        data.Close();
        {
            std::lock_guard<std::mutex> guard(Lock);
            UploadBytes += received;
        }
        WriteAll(control, answer.Final);
        return;
    }
    WriteAll(data, answer.Data);
    // The final reply goes out while the data connection is still open, 50 ms before its close.
    if (answer.FinalBeforeDataClose) {
        WriteAll(control, answer.Final);
        Pause(50);
    }
    // Waits up to 5 s for the client to close first.
    if (answer.HoldData)
        WaitPeerClose(data, 5000);
    // DropTls clears Notify before the close, so a TLS data connection ends without close_notify.
    data.Notify = !answer.DropTls;
    data.Close();
    // Default order: close the data connection, pause 50 ms, then send Final, so the end of the
    // data comes before the 226.
    if (!answer.FinalBeforeDataClose) {
        Pause(50);
        WriteAll(control, answer.Final);
    }
}
