#pragma once

#include <functional>
#include <string>

#include <QObject>
#include <QStringList>

class QLocalServer;

// One desktop program per settings file: a second start in the same directory hands its URLs to
// the program already running there, which adds them and comes to the front, instead of running
// a second program that would save over the first one's list.

// The name both sides meet under: the user's id and a hash of the settings file's canonical path
// (a local socket in the temporary directory, so one user's program never takes another's URLs).
QString InstanceName(const std::string &settingsFileName);

// What one start asks of the running program.
struct TInstanceRequest
{
    QStringList URLs;
    bool BeginTransfer = false;
};

// Hands the request to the program running under name; true once it has taken it. False when no
// program answers there (within timeoutMs).
bool HandToRunningInstance(const QString &name, const TInstanceRequest &request, int timeoutMs = 5000);
// The same, trying again for up to waitMs while the program there may still be starting.
bool HandToStartingInstance(const QString &name, const TInstanceRequest &request, int waitMs = 3000);

// The running program's side: listens under the name and passes each request on.
class TInstanceServer : public QObject
{
    Q_OBJECT
public:
    explicit TInstanceServer(QObject *parent = nullptr);
    ~TInstanceServer() override;

    // Fired from the event loop for every request received.
    std::function<void(const TInstanceRequest &request)> OnRequest;

    // Listens under name, in place of a socket a crashed program left behind; false (and why in
    // error) when it cannot.
    bool Listen(const QString &name, QString &error);

private:
    QLocalServer *Server;
    void Accept();
};
