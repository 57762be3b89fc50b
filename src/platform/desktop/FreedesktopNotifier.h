#pragma once

#include "platform/desktop/DesktopNotifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include <functional>

// Notifications through the desktop's notification server (org.freedesktop.Notifications on
// the session bus). A notice replaces the previous one of ours that is still shown, and
// carries an "Open output folder" action when the server lists "actions" among its
// capabilities. Nothing happens, and nothing waits, where no server runs.
class FreedesktopNotifier : public QObject, public DesktopNotifier
{
    Q_OBJECT

public:
    using FolderOpener = std::function<void(const QUrl &folder)>;

    explicit FreedesktopNotifier(FolderOpener openFolder,
                                 QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QObject *parent = nullptr);

    void notify(const Notice &notice) override;

    static constexpr const char *openFolderAction = "open-folder";

private Q_SLOTS:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    void send(const Notice &notice, const QStringList &capabilities);

    FolderOpener m_openFolder;
    QDBusConnection m_bus;
    uint m_shownId = 0;          // the notice a new one replaces
    QHash<uint, QUrl> m_folders; // of notices with the action, until they close
};
