#include "gui/Notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariantMap>

void NotifyDesktop(QSystemTrayIcon *tray, const QString &title, const QString &text)
{
    if (tray && tray->isVisible()) {
        tray->showMessage(title, text, QSystemTrayIcon::Information, 10000);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Application, no message to replace, the icon's name, summary, body, no actions, no hints,
    // the server's own time-out.
    call << QStringLiteral("Brisklet") << 0u << QStringLiteral("brisklet") << title << text << QStringList()
         << QVariantMap() << -1;
    // Sent without waiting for the answer: a slow notification service never holds the window.
    bus.asyncCall(call);
}
