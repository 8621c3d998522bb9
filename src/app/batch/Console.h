#pragma once

#include <functional>
#include <string>
#include <vector>

// Standard error of the batch command, and the terminal it may ask on.
//
// Lines are written whole, with their control characters escaped: texts from servers, URLs and
// file names reach the user's terminal here, and none of them may drive it. When the progress
// line is shown (standard error is a terminal), it is the last line on screen: a line written
// meanwhile takes its place and the progress line is drawn again below it.
class TConsole
{
public:
    // showProgress: draw the progress line (only on a terminal). interactive: questions may be
    // asked (standard input and standard error are terminals).
    TConsole(bool showProgress, bool interactive);
    ~TConsole();
    TConsole(const TConsole &) = delete;
    TConsole &operator=(const TConsole &) = delete;

    static bool IsTerminal(int fd);

    bool Interactive() const { return FInteractive; }

    void Line(const std::string &text);
    // A progress line laid out for a width in columns, so that it is laid out again for the
    // terminal's width at every redraw.
    using TLayout = std::function<std::string(int width)>;
    // Replaces the progress line (an empty layout or text removes it); ignored when progress is not
    // shown. A text that does not fit is cut at its end.
    void SetProgress(TLayout layout);
    void SetProgress(const std::string &text);

    enum TReadResult
    {
        rrLine,        // a line was read
        rrEnd,         // the input ended
        rrInterrupted, // a signal came while waiting
    };
    // Writes prompt and reads one line from standard input, without its line break. With echo off
    // the typed characters are not shown (for passwords). interruptFd is watched while waiting.
    TReadResult ReadLine(const std::string &prompt, bool echo, std::string &line, int interruptFd);
    // Runs now and then while ReadLine waits, so that other transfers go on during a question;
    // lines and progress that come meanwhile are shown once the answer is read.
    std::function<void()> WhileWaiting;

private:
    bool FShowProgress;
    bool FInteractive;
    TLayout Progress;
    bool ProgressDrawn = false;
    // A question waits for its answer; the lines written meanwhile are held back.
    bool Asking = false;
    std::vector<std::string> Held;

    void Write(const std::string &bytes);
    void EraseProgress();
    void DrawProgress();
    int Width() const;
};
