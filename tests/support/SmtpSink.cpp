/*
 * Runs smtp_sink.py under /usr/bin/python3, passing a temporary directory. The first line the
 * script prints to stdout is taken as its port. Received messages are read back from the numbered
 * JSON files the script leaves in that directory. WaitForMessages polls Messages through WaitFor
 * until enough files exist or the time runs out.
 */
#include "support/SmtpSink.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/EventLoop.h"

TSmtpSink::TSmtpSink()
{
    // Debian's interpreter, where python3-aiosmtpd is installed, whatever else is on the PATH.
    const QString script = QStringLiteral(BRISKLET_SOURCE_DIR "/tests/support/smtp_sink.py");
    Process.start(QStringLiteral("/usr/bin/python3"), {script, Dir.path()});
    if (!Process.waitForStarted(5000)) {
        FError = "cannot start /usr/bin/python3";
        return;
    }
    // Reads until a whole line is available, stopping early if the script exits or five seconds
    // pass with no output.
    while (!Process.canReadLine() && Process.state() == QProcess::Running)
        if (!Process.waitForReadyRead(5000))
            break;
    const QByteArray line = Process.readLine().trimmed();
    // toInt yields 0 for an empty or non-numeric line, and that 0 is what flags the failure.
    FPort = line.toInt();
    if (FPort == 0)
        FError = "smtp_sink.py did not report its port: " + Process.readAllStandardError().toStdString();
}

TSmtpSink::~TSmtpSink()
{
    if (Process.state() != QProcess::NotRunning) {
        Process.kill();
        Process.waitForFinished(5000);
    }
}

std::vector<TSmtpSink::TMessage> TSmtpSink::Messages() const
{
    std::vector<TMessage> messages;
    // Files are read as 1.json, 2.json and so on, stopping at the first number that cannot be
    // opened, so the list ends at any gap.
    for (int n = 1;; ++n) {
        QFile file(Dir.filePath(QString::number(n) + QStringLiteral(".json")));
        if (!file.open(QIODevice::ReadOnly))
            break;
        const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
        TMessage m;
        m.From = o.value(QStringLiteral("from")).toString().toStdString();
        for (const auto &r : o.value(QStringLiteral("rcpt")).toArray())
            m.Rcpt.push_back(r.toString().toStdString());
        // The message bytes are stored base64-encoded in the JSON and decoded here.
        m.Data = QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1()).toStdString();
        m.PeerPort = o.value(QStringLiteral("peer_port")).toInt();
        messages.push_back(std::move(m));
    }
    return messages;
}

bool TSmtpSink::WaitForMessages(size_t count, int timeoutMs) const
{
    return WaitFor([&] { return Messages().size() >= count; }, timeoutMs);
}
