/*
 * Installs one handler for SIGINT, SIGTERM and SIGHUP that records the first signal and wakes the
 * event loop by writing a byte to a non-blocking pipe; a QSocketNotifier on the read end drains it
 * and calls OnInterrupt once. A later signal skips the pipe: it restores the terminal settings
 * when some were set, writes a note and exits. All state lives at file level, so Received and
 * WaitFd work without an instance.
 */
#include "util/Interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QSocketNotifier>

namespace {

volatile sig_atomic_t FirstSignal = 0;
int PipeRead = -1;
int PipeWrite = -1;
termios RestoreSettings{};
// The program's name for the note on a second signal, fixed before any handler is installed.
const char *ProgramName = "";
size_t ProgramNameLength = 0;
volatile sig_atomic_t RestoreTerminal = 0;

const int Watched[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls here.
void SignalArrived(int signal)
{
    // The exit code is 128 plus the signal number, for example 130 for SIGINT (2).
    if (FirstSignal != 0) {
        if (RestoreTerminal != 0)
            tcsetattr(STDIN_FILENO, TCSANOW, &RestoreSettings);
        static const char note[] = ": interrupted again, exiting at once\n";
        [[maybe_unused]] ssize_t written = write(STDERR_FILENO, "\n", 1);
        written = write(STDERR_FILENO, ProgramName, ProgramNameLength);
        written = write(STDERR_FILENO, note, sizeof note - 1);
        _exit(128 + signal);
    }
    FirstSignal = signal;
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(PipeWrite, &byte, 1);
    errno = savedErrno;
}

} // namespace

TInterrupts::TInterrupts()
{
    ProgramName = program_invocation_short_name;
    ProgramNameLength = std::strlen(ProgramName);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        PipeRead = fds[0];
        PipeWrite = fds[1];
    }
    struct sigaction action = {};
    action.sa_handler = SignalArrived;
    sigemptyset(&action.sa_mask);
    // Blocking calls are interrupted rather than restarted, so that a prompt waiting for input
    // notices the signal.
    action.sa_flags = 0;
    for (int signal : Watched)
        sigaction(signal, &action, nullptr);
    Notifier = std::make_unique<QSocketNotifier>(PipeRead, QSocketNotifier::Read);
    QObject::connect(Notifier.get(), &QSocketNotifier::activated, [this] {
        char bytes[16];
        // Every byte is read so that the notifier stops firing; O_NONBLOCK ends the loop once the
        // pipe is empty.
        while (read(PipeRead, bytes, sizeof bytes) > 0) {}
        if (Fired)
            return;
        Fired = true;
        if (OnInterrupt)
            OnInterrupt(FirstSignal);
    });
}

TInterrupts::~TInterrupts()
{
    // The notifier goes before the pipe it watches is closed.
    Notifier.reset();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : Watched)
        sigaction(signal, &action, nullptr);
    close(PipeRead);
    close(PipeWrite);
    PipeRead = PipeWrite = -1;
}

int TInterrupts::Received()
{
    return FirstSignal;
}

int TInterrupts::WaitFd()
{
    return PipeRead;
}

void SetTerminalToRestore(const struct termios *settings)
{
    RestoreTerminal = 0;
    if (settings == nullptr)
        return;
    RestoreSettings = *settings;
    RestoreTerminal = 1;
}
