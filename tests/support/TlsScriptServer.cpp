#include "support/TlsScriptServer.h"

#include "support/Files.h"

TTlsScriptServer::TTlsScriptServer(TMode mode, const std::string &certificate, const std::string &key,
                                   const std::string &response)
{
    static const char *const ModeNames[] = {"close-in-handshake", "stall", "notify", "drop"};
    const QString responseFile = Dir.filePath(QStringLiteral("response"));
    WriteFile(responseFile.toStdString(), response);
    const QString script = QStringLiteral(BRISKLET_SOURCE_DIR "/tests/support/tls_server.py");
    Process.start(QStringLiteral("/usr/bin/python3"),
                  {script, QString::fromStdString(certificate), QString::fromStdString(key),
                   QString::fromLatin1(ModeNames[mode]), responseFile});
    if (!Process.waitForStarted(5000)) {
        FError = "cannot start /usr/bin/python3";
        return;
    }
    while (!Process.canReadLine() && Process.state() == QProcess::Running)
        if (!Process.waitForReadyRead(5000))
            break;
    FPort = Process.readLine().trimmed().toInt();
    if (FPort == 0)
        FError = "tls_server.py did not report its port: " + Process.readAllStandardError().toStdString();
}

TTlsScriptServer::~TTlsScriptServer()
{
    if (Process.state() != QProcess::NotRunning) {
        Process.kill();
        Process.waitForFinished(5000);
    }
}

std::vector<std::string> TTlsScriptServer::Events()
{
    Process.waitForReadyRead(0);
    while (Process.canReadLine())
        FEvents.push_back(Process.readLine().trimmed().toStdString());
    return FEvents;
}
