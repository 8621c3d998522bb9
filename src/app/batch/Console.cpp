/*
 * Writes the batch command's lines to standard error beneath a progress line, which is erased
 * before each line and redrawn after it, and reads answers from standard input. Line and
 * SetProgress share the Asking flag with ReadLine: while a question waits, Line only queues its
 * text in Held and SetProgress only stores the layout. Once the answer is in, ReadLine writes the
 * queue and redraws the progress. Every text passes EscapeControls before it is written.
 */
#include "app/batch/Console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "app/batch/ProgressLine.h"
#include "util/Interrupts.h"
#include "util/Stringroutines.h"

TConsole::TConsole(bool showProgress, bool interactive)
    : FShowProgress(showProgress)
    , FInteractive(interactive)
{}

TConsole::~TConsole()
{
    // Erasing leaves the cursor at the start of an empty line, so output after the command does
    // not land on the progress text.
    EraseProgress();
}

bool TConsole::IsTerminal(int fd)
{
    return isatty(fd) == 1;
}

void TConsole::Write(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes; the loop goes on from done until all are out, and
        // retries when a signal cut the call short.
        const ssize_t n = write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing sensible is left to do when standard error is gone.
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

int TConsole::Width() const
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void TConsole::EraseProgress()
{
    if (!ProgressDrawn)
        return;
    Write("\r\033[K");
    ProgressDrawn = false;
}

void TConsole::DrawProgress()
{
    if (!Progress)
        return;
    // One column is kept free: writing into the last one makes some terminals wrap at once.
    const int width = Width() - 1;
    // The layout gets width - 1 columns (79 on an 80-column terminal), and FitToWidth cuts it
    // again after escaping; the trailing clear removes what a longer earlier line left.
    Write("\r" + FitToWidth(EscapeControls(Progress(width)), width) + "\033[K");
    ProgressDrawn = true;
}

void TConsole::Line(const std::string &text)
{
    if (Asking) {
        Held.push_back(text);
        return;
    }
    EraseProgress();
    Write(EscapeControls(text) + "\n");
    DrawProgress();
}

void TConsole::SetProgress(TLayout layout)
{
    if (!FShowProgress)
        return;
    Progress = std::move(layout);
    if (Asking)
        return;
    if (!Progress)
        EraseProgress();
    else
        DrawProgress();
}

void TConsole::SetProgress(const std::string &text)
{
    SetProgress(text.empty() ? TLayout() : TLayout([text](int) { return text; }));
}

TConsole::TReadResult TConsole::ReadLine(const std::string &prompt, bool echo, std::string &line,
                                         int interruptFd)
{
    line.clear();
    EraseProgress();
    // Echo goes off before the prompt shows, so that nothing typed in answer to it is echoed.
    termios saved{};
    // When standard input is no terminal, tcgetattr fails and echo is left as it is. TCSAFLUSH
    // drops input typed before the prompt, so it is not taken as the answer.
    const bool echoOff = !echo && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        SetTerminalToRestore(&saved);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    Write(EscapeControls(prompt));
    Asking = true;
    TReadResult result = rrLine;
    for (;;) {
        if (TInterrupts::Received() != 0) {
            result = rrInterrupted;
            break;
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {interruptFd, POLLIN, 0}};
        // With WhileWaiting set, poll wakes every 50 ms to run it; otherwise it blocks until input
        // or an interrupt comes. A negative interruptFd leaves only standard input watched.
        const int ready = poll(fds, interruptFd >= 0 ? 2 : 1, WhileWaiting ? 50 : -1);
        if (ready == 0) {
            WhileWaiting();
            continue;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            result = rrEnd;
            break;
        }
        if (interruptFd >= 0 && (fds[1].revents & POLLIN) != 0) {
            result = rrInterrupted;
            break;
        }
        if (fds[0].revents == 0)
            continue;
        char c = 0;
        // One byte at a time, so nothing after the line break is taken from standard input.
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            result = line.empty() ? rrEnd : rrLine;
            break;
        }
        if (c == '\n')
            break;
        if (c != '\r')
            line += c;
    }
    if (echoOff) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        SetTerminalToRestore(nullptr);
    }
    // The line break typed at the end was not echoed either.
    if (echoOff || result != rrLine)
        Write("\n");
    Asking = false;
    for (const std::string &held : Held)
        Write(EscapeControls(held) + "\n");
    Held.clear();
    DrawProgress();
    return result;
}
