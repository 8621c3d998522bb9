#include "gui/SingleInstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QtEndian>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace {

// The first bytes of every request, so that a stray connection is never read as one.
constexpr quint32 Magic = 0x42524b31; // "BRK1"
// Requests are small; a peer sending more is not a start of this program.
constexpr qint64 MaxRequest = 16 * 1024 * 1024;

// The settings file's path with every link resolved, also when the file does not exist yet.
QString CanonicalSettingsPath(const std::string &settingsFileName)
{
    const QFileInfo file(QString::fromStdString(settingsFileName));
    const QString directory = QFileInfo(file.absolutePath()).canonicalFilePath();
    return (directory.isEmpty() ? file.absolutePath() : directory) + QLatin1Char('/') + file.fileName();
}

} // namespace

QString InstanceName(const std::string &settingsFileName)
{
    const QByteArray hash = QCryptographicHash::hash(CanonicalSettingsPath(settingsFileName).toUtf8(),
                                                     QCryptographicHash::Sha256);
    return QStringLiteral("brisklet-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash.toHex().left(24)));
}

bool HandToRunningInstance(const QString &name, const TInstanceRequest &request, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << Magic << request.URLs << request.BeginTransfer;
    socket.write(bytes);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running program says it has the request before this start ends.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.read(1) == "k";
}

bool HandToStartingInstance(const QString &name, const TInstanceRequest &request, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        if (HandToRunningInstance(name, request, 500))
            return true;
        QThread::msleep(100);
    }
    return false;
}

TInstanceServer::TInstanceServer(QObject *parent)
    : QObject(parent)
    , Server(new QLocalServer(this))
{
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(Server, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
}

TInstanceServer::~TInstanceServer() = default;

bool TInstanceServer::Listen(const QString &name, QString &error)
{
    // Only called once no program answered under the name: whatever socket is left there is dead.
    QLocalServer::removeServer(name);
    if (Server->listen(name))
        return true;
    error = Server->errorString();
    return false;
}

void TInstanceServer::Accept()
{
    while (QLocalSocket *socket = Server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Anything else than a start of this program is dropped before it is read as one.
            const QByteArray head = socket->peek(sizeof(Magic));
            if (socket->bytesAvailable() > MaxRequest ||
                (head.size() == sizeof(Magic) && qFromBigEndian<quint32>(head.constData()) != Magic)) {
                socket->abort();
                return;
            }
            QDataStream in(socket);
            in.startTransaction();
            quint32 magic = 0;
            TInstanceRequest request;
            in >> magic >> request.URLs >> request.BeginTransfer;
            if (!in.commitTransaction())
                return; // the rest is still on its way
            socket->write("k");
            socket->flush();
            if (OnRequest)
                OnRequest(request);
        });
    }
}
