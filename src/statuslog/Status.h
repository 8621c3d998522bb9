#pragma once

#include <functional>
#include <string>
#include <vector>

// The status log: the program's one diagnostic channel, a sequence of plain lines held in memory
// for the whole run. A line holds the text logged (no time stamp, no level tag), its control
// characters escaped as EscapeControls shows them (a tab stays). The log window shows it through
// the two events; lines are gathered whether a window shows them or not.
class TStatusLog
{
public:
    virtual ~TStatusLog() = default;

    // Appends the line at every level.
    void LogLine(const std::string &line);
    // Appends the line only at the Detailed level (DebugLevel == 2); at any other level,
    // including a hand-edited number other than 1 or 2, it does nothing.
    void LogDetail(const std::string &line);
    // Empties the log.
    void Clear();
    // Whether appended lines go anywhere; a log that would drop them unseen says no, and then
    // takes none (its callers may spare themselves making them).
    virtual bool Wanted() const { return true; }

    const std::vector<std::string> &Lines() const { return FLines; }
    // The text as the log window holds it: every line followed by CR LF.
    std::string Text() const;

    // Fired after a line was appended, with that line.
    std::function<void(const std::string &line)> OnLineAdded;
    // Fired after the log was emptied.
    std::function<void()> OnCleared;

protected:
    virtual void TriggerLineAdded(const std::string &line);
    virtual void TriggerCleared();

private:
    std::vector<std::string> FLines;
};

// Every line followed by CR LF; no lines give the empty text.
std::string LogLinesText(const std::vector<std::string> &lines);

// Writes the lines to fileName as LogLinesText, replacing an existing file atomically. Raises
// Exception "Unable to write to " + fileName on failure (the old file stays as it was).
void SaveLogToFile(const std::vector<std::string> &lines, const std::string &fileName);
