#pragma once

// A port on 127.0.0.1 whose connections never complete: its accept queue is full and never read,
// so the system drops every further connection request and a connect stays pending until the
// caller gives up. Stands for a server or a data port that never answers, without leaving the
// loopback range.
class TStuckListener
{
public:
    TStuckListener();
    ~TStuckListener();
    TStuckListener(const TStuckListener &) = delete;
    TStuckListener &operator=(const TStuckListener &) = delete;

    int Port() const { return FPort; }

private:
    int ListenFd = -1;
    int FillerFd = -1;
    int FPort = 0;
};
