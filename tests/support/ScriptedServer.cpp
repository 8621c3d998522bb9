/*
 * Builds scripts of read, send, pause and close steps and plays them on loopback TCP connections.
 * The constructor binds a kernel-chosen port and runs AcceptLoop on its own thread. Each accepted
 * socket gets a thread running Play with a copy of the script for its index, and Play reads
 * through ReadSome, which appends both to a per-connection pending buffer and to the shared
 * transcript. Connections, FErrors and Scripts are guarded by Lock; Stopping, set by the
 * destructor, ends every wait loop within one poll slice so that all threads can be joined.
 */
#include "support/ScriptedServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Every poll and pause is cut into slices of this length, so Stopping is noticed within one slice.
constexpr int PollSliceMs = 20;

void SleepMs(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

TScript &TScript::ReadUntil(std::string pattern)
{
    Steps.push_back({skReadUntil, std::move(pattern), 0, 0});
    return *this;
}

TScript &TScript::ReadCount(size_t count)
{
    Steps.push_back({skReadCount, {}, count, 0});
    return *this;
}

TScript &TScript::ReadToEnd()
{
    Steps.push_back({skReadToEnd, {}, 0, 0});
    return *this;
}

TScript &TScript::Send(std::string bytes)
{
    Steps.push_back({skSend, std::move(bytes), 0, 0});
    return *this;
}

// Example: "abcdef" with sizes {2, 3} becomes Send("ab"), Pause, Send("cde"), Pause, Send("f").
// With "abc" and sizes {2, 5}, substr clamps the second piece to "c" and nothing is left over. No
// pause comes before the first piece.
TScript &TScript::SendSplit(std::string bytes, std::vector<size_t> pieceSizes, int pauseMs)
{
    size_t offset = 0;
    for (size_t size : pieceSizes) {
        if (offset >= bytes.size())
            break;
        if (offset > 0)
            Pause(pauseMs);
        Send(bytes.substr(offset, size));
        offset += size;
    }
    if (offset < bytes.size()) {
        if (offset > 0)
            Pause(pauseMs);
        Send(bytes.substr(offset));
    }
    return *this;
}

TScript &TScript::Pause(int milliseconds)
{
    Steps.push_back({skPause, {}, 0, milliseconds});
    return *this;
}

TScript &TScript::Close()
{
    Steps.push_back({skClose, {}, 0, 0});
    return *this;
}

TScript &TScript::Reset()
{
    Steps.push_back({skReset, {}, 0, 0});
    return *this;
}

TScriptedServer::TScriptedServer(std::vector<TScript> scripts)
    : Scripts(std::move(scripts))
{
    // An empty list becomes one empty script, which only closes in an orderly way; it also keeps
    // Scripts.size() - 1 in AcceptLoop from wrapping around.
    if (Scripts.empty())
        Scripts.emplace_back();
    ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (ListenFd < 0 || ::bind(ListenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(ListenFd, 16) != 0 ||
        ::getsockname(ListenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // On failure no thread starts and Port() stays 0; the reason shows in Errors().
        FErrors.push_back(std::string("listen: ") + std::strerror(errno));
        return;
    }
    FPort = ntohs(address.sin_port);
    Acceptor = std::thread([this] { AcceptLoop(); });
}

TScriptedServer::~TScriptedServer()
{
    // Setting Stopping first ends AcceptLoop and every connection's waits. The acceptor is joined
    // before ListenFd is closed, so no new connection threads can appear while they are joined.
    Stopping = true;
    if (Acceptor.joinable())
        Acceptor.join();
    if (ListenFd >= 0)
        ::close(ListenFd);
    for (auto &connection : Connections) {
        if (connection->Thread.joinable())
            connection->Thread.join();
    }
}

void TScriptedServer::SetScripts(std::vector<TScript> scripts)
{
    // Connections already accepted keep their own copy of their script.
    std::lock_guard<std::mutex> guard(Lock);
    Scripts = std::move(scripts);
    if (Scripts.empty())
        Scripts.emplace_back();
}

std::string TScriptedServer::Address() const
{
    return "127.0.0.1:" + std::to_string(FPort);
}

int TScriptedServer::ConnectionCount() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return static_cast<int>(Connections.size());
}

std::string TScriptedServer::Received(int connection) const
{
    std::lock_guard<std::mutex> guard(Lock);
    if (connection < 0 || connection >= static_cast<int>(Connections.size()))
        return {};
    // A copy is returned because the connection's thread may append to it meanwhile.
    return Connections[static_cast<size_t>(connection)]->Received;
}

bool TScriptedServer::Finished(int connection) const
{
    std::lock_guard<std::mutex> guard(Lock);
    return connection >= 0 && connection < static_cast<int>(Connections.size()) &&
           Connections[static_cast<size_t>(connection)]->Finished;
}

std::vector<std::string> TScriptedServer::Errors() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return FErrors;
}

void TScriptedServer::Note(int index, const std::string &what)
{
    std::lock_guard<std::mutex> guard(Lock);
    FErrors.push_back("connection " + std::to_string(index) + ": " + what);
}

void TScriptedServer::AcceptLoop()
{
    // poll with a short timeout instead of a blocking accept, so that Stopping is checked every
    // slice.
    while (!Stopping) {
        pollfd watch{ListenFd, POLLIN, 0};
        if (::poll(&watch, 1, PollSliceMs) <= 0)
            continue;
        int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A client that stops reading must not keep a sending step (and the destructor) waiting.
        timeval sendTimeout{StepTimeoutMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        // Lock is held until the connection is pushed, and ReadSome and Play take Lock before
        // indexing Connections, so the new thread never finds its slot missing.
        std::lock_guard<std::mutex> guard(Lock);
        const int index = static_cast<int>(Connections.size());
        auto connection = std::make_unique<TConnection>();
        // Connection i plays script i, or the last script once i is past the end: with two
        // scripts, connections 1, 2 and 3 all play script 1. The lambda captures the script by
        // value, so SetScripts cannot change it under a running connection.
        const TScript &script = Scripts[std::min(static_cast<size_t>(index), Scripts.size() - 1)];
        connection->Thread = std::thread([this, index, fd, script] { Play(index, fd, script); });
        Connections.push_back(std::move(connection));
    }
}

bool TScriptedServer::ReadSome(int index, int fd, std::string &pending, int timeoutMs)
{
    // Waits in slices, about 250 for StepTimeoutMs, and returns true after the first recv that
    // gets bytes; false means a timeout, Stopping, the peer's close (recv returns 0) or an error.
    for (int waited = 0; !Stopping && waited < timeoutMs; waited += PollSliceMs) {
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, PollSliceMs) <= 0)
            continue;
        char buffer[65536];
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0)
            return false;
        pending.append(buffer, static_cast<size_t>(count));
        std::lock_guard<std::mutex> guard(Lock);
        Connections[static_cast<size_t>(index)]->Received.append(buffer, static_cast<size_t>(count));
        return true;
    }
    return false;
}

void TScriptedServer::Play(int index, int fd, const TScript &script)
{
    std::string pending;
    bool closed = false;
    for (const TScript::TStep &step : script.Steps) {
        bool ok = true;
        switch (step.Kind) {
        case TScript::skReadUntil: {
            size_t found;
            while (ok && (found = pending.find(step.Bytes)) == std::string::npos)
                ok = ReadSome(index, fd, pending, StepTimeoutMs);
            // Everything through the end of the match is dropped, so the next ReadUntil searches
            // only later bytes; bytes after the match stay pending.
            if (ok)
                pending.erase(0, found + step.Bytes.size());
            else
                Note(index, "no \"" + step.Bytes + "\" received");
            break;
        }
        case TScript::skReadCount:
            while (ok && pending.size() < step.Count)
                ok = ReadSome(index, fd, pending, StepTimeoutMs);
            // Bytes beyond Count stay pending for the next step.
            if (ok)
                pending.erase(0, step.Count);
            else
                Note(index, std::to_string(step.Count) + " bytes not received");
            break;
        case TScript::skReadToEnd: {
            auto start = std::chrono::steady_clock::now();
            while (ReadSome(index, fd, pending, StepTimeoutMs))
                ;
            // An elapsed time of at least StepTimeoutMs, or Stopping, counts as a timeout rather
            // than the peer closing.
            if (Stopping ||
                std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(StepTimeoutMs))
                Note(index, "the peer did not close");
            pending.clear();
            break;
        }
        case TScript::skSend: {
            size_t offset = 0;
            // send may write only part, so the loop goes on from offset; EINTR retries, and the
            // SO_SNDTIMEO set in AcceptLoop makes a stalled peer fail the step.
            while (ok && offset < step.Bytes.size()) {
                const ssize_t count =
                    ::send(fd, step.Bytes.data() + offset, step.Bytes.size() - offset, MSG_NOSIGNAL);
                if (count < 0 && errno == EINTR)
                    continue;
                ok = count > 0;
                if (ok)
                    offset += static_cast<size_t>(count);
                else
                    Note(index, std::string("send: ") + std::strerror(errno));
            }
            break;
        }
        case TScript::skPause:
            // Sleeps in pieces of at most one slice, checking Stopping between them: Pause(50)
            // sleeps 20, 20, then 10 ms.
            for (int slept = 0; !Stopping && slept < step.Milliseconds; slept += PollSliceMs)
                SleepMs(std::min(PollSliceMs, step.Milliseconds - slept));
            break;
        case TScript::skClose:
            // The socket stays open here; the orderly close after the loop ends the connection.
            closed = true;
            break;
        case TScript::skReset: {
            // l_onoff 1 with l_linger 0 makes close discard unsent data and send RST; fd then
            // becomes -1, which skips the orderly close.
            linger option{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
            ::close(fd);
            fd = -1;
            closed = true;
            break;
        }
        }
        if (!ok || closed)
            break;
    }
    if (fd >= 0) {
        // An orderly close: send FIN, then read whatever the peer still sends until it closes too,
        // since closing with unread bytes would reset the connection and could destroy what was sent.
        ::shutdown(fd, SHUT_WR);
        while (ReadSome(index, fd, pending, StepTimeoutMs))
            ;
        ::close(fd);
    }
    // Set only after the socket is closed, so Finished(i) also means the peer can see the
    // connection end.
    std::lock_guard<std::mutex> guard(Lock);
    Connections[static_cast<size_t>(index)]->Finished = true;
}
