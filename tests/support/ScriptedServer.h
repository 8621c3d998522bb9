#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP server on 127.0.0.1 that plays a script per connection, for protocol tests.
//
// It listens on a port the system picks (Port()) and accepts in a background thread with blocking
// POSIX sockets; each connection runs in its own thread, so a client may hold several at once (a
// control and a data connection). Connection number i (from 0) plays script i; connections beyond
// the last script play the last one again. Everything a connection receives is kept in its
// transcript (Received(i)), in arrival order.
//
//     TScriptedServer server({TScript()
//                                 .ReadUntil("\r\n\r\n")
//                                 .Send("HTTP/1.0 200 OK\r\n\r\nab")
//                                 .Pause(20)
//                                 .Send("cd")
//                                 .Close()});
//     ... connect to 127.0.0.1:server.Port() ...
//     EXPECT_EQ(server.Received(0), "GET / HTTP/1.0\r\n...");
//
// Every wait is bounded (StepTimeoutMs for each read step); a step that times out or fails is
// noted in Errors() and ends that connection. A script that ends without Close or Reset closes the
// connection in an orderly way. The destructor stops every thread and closes every socket.
class TScript
{
public:
    // Reads until the bytes received since the previous read step contain pattern.
    TScript &ReadUntil(std::string pattern);
    // Reads exactly count more bytes.
    TScript &ReadCount(size_t count);
    // Reads until the peer closes its side (or resets).
    TScript &ReadToEnd();
    // Writes the bytes at once (one write call, which the kernel may still split).
    TScript &Send(std::string bytes);
    // Writes the bytes in pieces of the given sizes (the rest as a last piece), pausing pauseMs
    // between them, so that the client receives them in separate reads.
    TScript &SendSplit(std::string bytes, std::vector<size_t> pieceSizes, int pauseMs = 20);
    TScript &Pause(int milliseconds);
    // Orderly close (FIN).
    TScript &Close();
    // Abortive close (RST): SO_LINGER with a zero timeout, then close.
    TScript &Reset();

    enum TStepKind
    {
        skReadUntil,
        skReadCount,
        skReadToEnd,
        skSend,
        skPause,
        skClose,
        skReset
    };
    struct TStep
    {
        TStepKind Kind;
        std::string Bytes;
        size_t Count = 0;
        int Milliseconds = 0;
    };
    std::vector<TStep> Steps;
};

class TScriptedServer
{
public:
    static constexpr int StepTimeoutMs = 5000;

    explicit TScriptedServer(std::vector<TScript> scripts);
    // Replaces the scripts for connections accepted from now on (for scripts that must name the
    // server's own port).
    void SetScripts(std::vector<TScript> scripts);
    ~TScriptedServer();
    TScriptedServer(const TScriptedServer &) = delete;
    TScriptedServer &operator=(const TScriptedServer &) = delete;

    int Port() const { return FPort; }
    // "127.0.0.1:port".
    std::string Address() const;
    // Connections accepted so far.
    int ConnectionCount() const;
    // Bytes received on connection i so far ("" for a connection not accepted yet).
    std::string Received(int connection) const;
    // True once connection i has played its whole script and closed.
    bool Finished(int connection) const;
    // Notes of steps that timed out or failed, "connection i: what".
    std::vector<std::string> Errors() const;

private:
    struct TConnection
    {
        std::string Received;
        bool Finished = false;
        std::thread Thread;
    };

    void AcceptLoop();
    void Play(int index, int fd, const TScript &script);
    bool ReadSome(int index, int fd, std::string &pending, int timeoutMs);
    void Note(int index, const std::string &what);

    std::vector<TScript> Scripts;
    int ListenFd = -1;
    int FPort = 0;
    std::atomic<bool> Stopping{false};
    mutable std::mutex Lock;
    std::vector<std::unique_ptr<TConnection>> Connections;
    std::vector<std::string> FErrors;
    std::thread Acceptor;
};
