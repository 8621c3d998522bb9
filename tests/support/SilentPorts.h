#pragma once

// Ports on 127.0.0.1 for waits that never end by themselves. Each holds its sockets until
// destroyed; nothing is ever accepted or answered.

// Connections complete (the system takes them into the backlog), but no byte ever comes.
class TSilentListener
{
public:
    explicit TSilentListener(int backlog = 4);
    ~TSilentListener();
    TSilentListener(const TSilentListener &) = delete;
    TSilentListener &operator=(const TSilentListener &) = delete;

    int Port() const { return FPort; }

private:
    int Fd = -1;
    int FPort = 0;
};

// Connects never complete: the backlog is full (one connection made here fills it), so the system
// drops every further SYN and a client stays connecting until it gives up.
class TStalledListener
{
public:
    TStalledListener();
    ~TStalledListener();
    TStalledListener(const TStalledListener &) = delete;
    TStalledListener &operator=(const TStalledListener &) = delete;

    int Port() const { return Listener.Port(); }
    // False when the backlog could not be filled; a test must then fail, not wait.
    bool Ready() const { return FReady; }

private:
    TSilentListener Listener{0};
    int Filler = -1;
    bool FReady = false;
};

// A port on 127.0.0.1 that nothing listens on (connects are refused).
int ClosedPort();
