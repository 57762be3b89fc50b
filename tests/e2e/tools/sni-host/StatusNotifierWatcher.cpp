/*
 * Keeps the list of registered tray items and clicks the newest one on request. An item enters
 * m_items through a bus call, as service and path joined in one string, and leaves it when
 * QDBusServiceWatcher sees its service vanish. activate() splits the last entry again and sends it
 * an asynchronous call, whose reply decides which line is reported.
 */
#include "StatusNotifierWatcher.h"

#include "../Report.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace {

const QString itemPath = QStringLiteral("/StatusNotifierItem");

// A bus name cannot contain a slash, so the first one marks where the path begins: "org.a.B/Item"
// gives "org.a.B" here and "/Item" from pathOf().
QString serviceOf(const QString &item)
{
    return item.left(item.indexOf(QLatin1Char('/')));
}

QString pathOf(const QString &item)
{
    return item.mid(item.indexOf(QLatin1Char('/')));
}

} // namespace

StatusNotifierWatcher::StatusNotifierWatcher(QObject *parent)
    : QObject(parent)
    , m_serviceWatcher(new QDBusServiceWatcher(this))
{
    m_serviceWatcher->setConnection(QDBusConnection::sessionBus());
    m_serviceWatcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &StatusNotifierWatcher::forgetService);
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString &serviceOrPath)
{
    // Most items pass their service name (Qt: "org.kde.StatusNotifierItem-PID-N") and live
    // at /StatusNotifierItem; some pass only an object path on their own connection.
    const bool pathOnly = serviceOrPath.startsWith(QLatin1Char('/'));
    // message() comes from QDBusContext and describes the caller only while a bus call is being
    // handled, so this slot relies on being called over the bus.
    const QString service = pathOnly ? message().service() : serviceOrPath;
    const QString path = pathOnly ? serviceOrPath : itemPath;
    const QString item = service + path;
    // Registering the same item again adds no second entry and emits no signal, but it is still
    // reported below.
    if (!m_items.contains(item)) {
        m_items.append(item);
        m_serviceWatcher->addWatchedService(service);
        // A service name registered by one connection may be known to others by its unique
        // name only; watch the sender's too.
        m_serviceWatcher->addWatchedService(message().service());
        Q_EMIT StatusNotifierItemRegistered(item);
    }
    report(QStringLiteral("registered ") + service + QLatin1Char(' ') + path);
}

void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString &)
{
    Q_EMIT StatusNotifierHostRegistered();
}

void StatusNotifierWatcher::forgetService(const QString &service)
{
    // Walks backwards because removeAt() shifts the later entries down; one service may have
    // several items, under different paths.
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        const QString item = m_items.at(i);
        if (serviceOf(item) != service)
            continue;
        m_items.removeAt(i);
        Q_EMIT StatusNotifierItemUnregistered(item);
        report(QStringLiteral("unregistered ") + serviceOf(item) + QLatin1Char(' ') + pathOf(item));
    }
}

void StatusNotifierWatcher::activate(int x, int y)
{
    if (m_items.isEmpty()) {
        report(QStringLiteral("activate-failed no item registered"));
        return;
    }
    // New items are appended, so the last entry is the newest.
    const QString item = m_items.constLast();
    QDBusMessage call = QDBusMessage::createMethodCall(serviceOf(item), pathOf(item),
                                                       QStringLiteral("org.kde.StatusNotifierItem"),
                                                       QStringLiteral("Activate"));
    call << x << y;
    // Calling asynchronously keeps the event loop free to serve the item while it handles the
    // click.
    auto *watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    // The lambda copies the item string, as the list may have changed by the time the reply comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [item, x, y](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<> reply = *finished;
                if (reply.isError()) {
                    report(QStringLiteral("activate-failed ") + reply.error().name() +
                           QLatin1Char(' ') + reply.error().message());
                    return;
                }
                report(QStringLiteral("activated ") + serviceOf(item) + QLatin1Char(' ') +
                       pathOf(item) + QLatin1Char(' ') + QString::number(x) + QLatin1Char(' ') +
                       QString::number(y));
            });
}
