#pragma once

#include <QString>

class QSystemTrayIcon;

// A message of the desktop's notification service (freedesktop.org Notifications): through the
// tray icon while it is shown, else straight over the session's message bus, since a hidden tray
// icon passes no message on. Without a notification service nothing is shown and nothing waits.
void NotifyDesktop(QSystemTrayIcon *tray, const QString &title, const QString &text);
