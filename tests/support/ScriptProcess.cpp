/*
 * Starts a Python script from the source tree, takes its port from the first stdout line, and
 * later collects its event lines.
 */
#include "support/ScriptProcess.h"

TScriptProcess::TScriptProcess(const std::string &script, const QStringList &arguments)
{
    const QString path =
        QStringLiteral(BRISKLET_SOURCE_DIR "/tests/support/") + QString::fromStdString(script);
    Process.start(QStringLiteral("/usr/bin/python3"), QStringList{path} + arguments);
    if (!Process.waitForStarted(5000)) {
        FError = "cannot start /usr/bin/python3";
        return;
    }
    // Waits in steps of up to 5 s for a whole first line, giving up on a timeout or when the
    // script stops running.
    while (!Process.canReadLine() && Process.state() == QProcess::Running)
        if (!Process.waitForReadyRead(5000))
            break;
    // toInt yields 0 for an empty or non-numeric line, which marks the failure.
    FPort = Process.readLine().trimmed().toInt();
    if (FPort == 0)
        FError = script + " did not report its port: " + Process.readAllStandardError().toStdString();
}

TScriptProcess::~TScriptProcess()
{
    if (Process.state() != QProcess::NotRunning) {
        Process.kill();
        Process.waitForFinished(5000);
    }
}

std::vector<std::string> TScriptProcess::Events()
{
    // A zero timeout only moves output that has already arrived into the buffer; FEvents keeps
    // earlier lines, so each call returns every line so far.
    Process.waitForReadyRead(0);
    while (Process.canReadLine())
        FEvents.push_back(Process.readLine().trimmed().toStdString());
    return FEvents;
}
