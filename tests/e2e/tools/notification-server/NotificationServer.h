#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

// org.freedesktop.Notifications as a desktop's notification daemon serves it, for tests: it
// reports each notice instead of showing it.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationServer(QStringList capabilities, QObject *parent = nullptr);

    // As a click on the notice's button.
    void invoke(uint id, const QString &action);

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString &actionKey);

private:
    QStringList m_capabilities;
    uint m_lastId = 0;
};
