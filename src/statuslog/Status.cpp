#include "statuslog/Status.h"

#include "settings/Globals.h"
#include "util/AtomicFile.h"
#include "util/Stringroutines.h"

void TStatusLog::LogLine(const std::string &line)
{
    if (!Wanted())
        return;
    // Lines carry server replies, header values and URLs: what could drive a terminal or split
    // the line is escaped before anyone shows, saves or mails it.
    FLines.push_back(EscapeControls(line));
    // A copy: a handler that logs in turn may move the stored lines.
    const std::string added = FLines.back();
    TriggerLineAdded(added);
}

void TStatusLog::LogDetail(const std::string &line)
{
    if (DebugLevel == 2)
        LogLine(line);
}

void TStatusLog::Clear()
{
    FLines.clear();
    TriggerCleared();
}

std::string TStatusLog::Text() const
{
    return LogLinesText(FLines);
}

void TStatusLog::TriggerLineAdded(const std::string &line)
{
    if (OnLineAdded)
        OnLineAdded(line);
}

void TStatusLog::TriggerCleared()
{
    if (OnCleared)
        OnCleared();
}

std::string LogLinesText(const std::vector<std::string> &lines)
{
    std::string text;
    for (const auto &line : lines)
        text.append(line).append("\r\n");
    return text;
}

void SaveLogToFile(const std::vector<std::string> &lines, const std::string &fileName)
{
    WriteFileAtomically(fileName, LogLinesText(lines));
}
