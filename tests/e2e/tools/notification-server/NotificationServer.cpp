/*
 * Serves the notification calls by turning each Notify into one report line. No notice is
 * remembered: apart from the capability list, the last id given out is the sole state, so invoke()
 * and CloseNotification() signal whatever id they are handed.
 */
#include "NotificationServer.h"

#include "../Report.h"

NotificationServer::NotificationServer(QStringList capabilities, QObject *parent)
    : QObject(parent)
    , m_capabilities(std::move(capabilities))
{}

void NotificationServer::invoke(uint id, const QString &action)
{
    Q_EMIT ActionInvoked(id, action);
    Q_EMIT NotificationClosed(id, 2); // dismissed by the user, as servers do after an action
}

QStringList NotificationServer::GetCapabilities()
{
    return m_capabilities;
}

uint NotificationServer::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                const QString &summary, const QString &body,
                                const QStringList &actions, const QVariantMap &hints, int)
{
    // A nonzero replacesId is handed back and leaves the counter alone; otherwise ids count up
    // from 1, because 0 means "replaces nothing".
    const uint id = replacesId ? replacesId : ++m_lastId;
    // The texts go into one arg() call, which fills %2 to %7 in a single pass, so a body
    // containing "%5" is reported unchanged.
    report(QStringLiteral("notify %1|%2|%3|%4|%5|%6|%7")
               .arg(id)
               .arg(appName, appIcon, summary, body, actions.join(QLatin1Char(',')),
                    hints.value(QStringLiteral("desktop-entry")).toString()));
    return id;
}

void NotificationServer::CloseNotification(uint id)
{
    // Reason 3 tells the application that its own CloseNotification call closed the notice.
    Q_EMIT NotificationClosed(id, 3);
}

QString NotificationServer::GetServerInformation(QString &vendor, QString &version,
                                                 QString &specVersion)
{
    vendor = QStringLiteral("Dropkiln tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("e2e-notification-server");
}
