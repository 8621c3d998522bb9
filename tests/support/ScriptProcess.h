#pragma once

#include <string>
#include <vector>

#include <QProcess>
#include <QStringList>

// A scripted server written in Python (tests/support/*.py) run as a child process: it prints the
// port it listens on as its first line, then one line per event. The destructor stops it by its
// process id.
class TScriptProcess
{
public:
    // Starts the script with its arguments and waits for the port; Port() is 0 and Error() says
    // why when it could not start.
    TScriptProcess(const std::string &script, const QStringList &arguments);
    ~TScriptProcess();
    TScriptProcess(const TScriptProcess &) = delete;
    TScriptProcess &operator=(const TScriptProcess &) = delete;

    int Port() const { return FPort; }
    const std::string &Error() const { return FError; }
    // What the script reported so far, one line per event.
    std::vector<std::string> Events();

private:
    QProcess Process;
    int FPort = 0;
    std::string FError;
    std::vector<std::string> FEvents;
};
