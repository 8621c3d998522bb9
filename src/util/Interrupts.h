#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

// Ctrl-C (SIGINT), SIGTERM and SIGHUP (a log-out, a shutdown, kill) for both programs. The first
// signal is only noted and handed to the event loop through a pipe, so that the program can abort
// its entry and save the list from ordinary code. A second signal ends the process at once from
// the signal handler: the settings file is replaced atomically, so this never leaves half of it.
// Create it once the application object exists (the pipe is watched by the event loop).
class TInterrupts
{
public:
    TInterrupts();
    ~TInterrupts();
    TInterrupts(const TInterrupts &) = delete;
    TInterrupts &operator=(const TInterrupts &) = delete;

    // Fired from the event loop with the signal's number, once.
    std::function<void(int signal)> OnInterrupt;

    // The number of the first signal received, 0 while none came.
    static int Received();
    // Readable once a signal has come; for waits outside the event loop (terminal prompts).
    static int WaitFd();

private:
    std::unique_ptr<QSocketNotifier> Notifier;
    bool Fired = false;
};

// The terminal settings to put back when the process ends from the signal handler (echo is off
// while a password is typed); nullptr when nothing needs putting back.
struct termios;
void SetTerminalToRestore(const struct termios *settings);
