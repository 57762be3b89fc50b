/*
 * Shows the application's icon on a panel over D-Bus. The setters turn an icon and a text into
 * stored members and emit change signals that carry no data; the host then reads the exported
 * properties, which the stream operators below put on the wire. Clicks come back as calls to the
 * slots, which pass the point on through a local signal. The types must be registered before the
 * object is exported, and the bus name must be set before the watcher is told of it.
 */
#include "shell/StatusNotifierItem.h"

#include "platform/logging/LogCategories.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");

// The sizes hosts pick from; the nearest is scaled by the host.
const int pixmapSizes[] = {16, 22, 24, 32, 48, 64};

StatusNotifierPixmap toPixmap(const QImage &source)
{
    // Qt often holds pixmaps with premultiplied alpha; this conversion gives plain alpha and the
    // four bytes a pixel that the size and the casts below count on: a 16 by 16 image takes 1024
    // bytes.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    StatusNotifierPixmap pixmap{image.width(), image.height(), {}};
    pixmap.bytes.resize(qsizetype(image.width()) * image.height() * 4);
    auto *out = reinterpret_cast<quint32 *>(pixmap.bytes.data());
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        // Big-endian order makes the bytes A, R, G, B on every machine, so 0x80FF0000 is sent as
        // 80 FF 00 00.
        for (int x = 0; x < image.width(); ++x)
            *out++ = qToBigEndian(line[x]);
    }
    return pixmap;
}

} // namespace

// The order and types of the fields are the wire format, (iiay); the reading operator must match
// it.
QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierPixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

// Marshalled as (sa(iiay)ss), the images through the pixmap operator above.
QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierToolTip &toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

StatusNotifierItem::StatusNotifierItem(QObject *parent)
    : QObject(parent)
{
    // Without these registrations QtDBus cannot marshal the properties that use the types.
    qDBusRegisterMetaType<StatusNotifierPixmap>();
    qDBusRegisterMetaType<StatusNotifierPixmaps>();
    qDBusRegisterMetaType<StatusNotifierToolTip>();
}

StatusNotifierItem::~StatusNotifierItem()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(itemPath);
    // The name stays empty until registerOnBus() runs, so an item never put on the bus has none to
    // give back.
    if (!m_serviceName.isEmpty())
        bus.unregisterService(m_serviceName);
}

bool StatusNotifierItem::isHostAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection is tested first, since an unconnected bus has no interface to ask.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcherService))
        return false;
    QDBusInterface watcher(watcherService, watcherPath, watcherService, bus);
    // A watcher can run with no panel behind it, so its presence alone is not enough; a failed
    // read gives an invalid value, which counts as false.
    return watcher.property("IsStatusNotifierHostRegistered").toBool();
}

bool StatusNotifierItem::registerOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The name's form is the one hosts expect of an item.
    m_serviceName =
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    // The object goes up before the name, so whoever sees the name finds the item behind it. Only
    // scriptable slots and signals are exported, which keeps activated() inside the process.
    if (!bus.registerObject(itemPath, this,
                            QDBusConnection::ExportScriptableContents |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(m_serviceName)) {
        qCWarning(lcShell, "Cannot put the status notifier item on the bus: %s",
                  qUtf8Printable(bus.lastError().message()));
        return false;
    }
    m_watcherWatch = new QDBusServiceWatcher(watcherService, bus,
                                             QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_watcherWatch, &QDBusServiceWatcher::serviceRegistered, this,
            &StatusNotifierItem::registerWithWatcher);
    // The watch reports only watchers that appear later; one already running is told here.
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusInterface watcher(watcherService, watcherPath, watcherService,
                           QDBusConnection::sessionBus());
    // Sent without waiting, and the reply is not looked at, so success of registerOnBus() does not
    // mean that the watcher accepted the item.
    watcher.asyncCall(QStringLiteral("RegisterStatusNotifierItem"), m_serviceName);
    qCDebug(lcShell, "Registered the status notifier item %s", qUtf8Printable(m_serviceName));
}

void StatusNotifierItem::setIcon(const QIcon &icon, const QString &themeName)
{
    m_iconName = themeName;
    m_pixmaps.clear();
    for (const int size : pixmapSizes) {
        // The icon may return another size than the one asked for; toPixmap() sends the image's
        // real size. An empty icon leaves the list empty.
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        if (!image.isNull())
            m_pixmaps.append(toPixmap(image));
    }
    // Emitted last, as hosts answer it by reading the name and images again.
    Q_EMIT NewIcon();
}

void StatusNotifierItem::setToolTip(const QString &text)
{
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    Q_EMIT NewToolTip();
    // title() is derived from the tooltip, so both change together.
    Q_EMIT NewTitle();
}

QString StatusNotifierItem::id() const
{
    return QCoreApplication::applicationName();
}

QString StatusNotifierItem::title() const
{
    return m_toolTip.isEmpty() ? QCoreApplication::applicationName() : m_toolTip;
}

// The installed icon theme beside the program (share/icons next to bin/), also in the build
// folder, so hosts find the symbolic icon without an installation.
QString StatusNotifierItem::iconThemePath() const
{
    const QString path = QDir(QCoreApplication::applicationDirPath())
                             .absoluteFilePath(QStringLiteral("../share/icons"));
    // For a program in /opt/app/bin this gives /opt/app/share/icons; without that folder the path
    // is empty.
    return QFileInfo(path).isDir() ? QDir::cleanPath(path) : QString();
}

StatusNotifierToolTip StatusNotifierItem::toolTip() const
{
    // The text travels as the title; the images and the body stay empty.
    return {m_iconName, {}, title(), {}};
}

void StatusNotifierItem::Activate(int x, int y)
{
    Q_EMIT activated(QPoint(x, y));
}

// A middle click does nothing, as on the docked icon.
void StatusNotifierItem::SecondaryActivate(int, int) {}

void StatusNotifierItem::ContextMenu(int x, int y)
{
    // No menu hangs off the icon: a right click opens the popover, as it does when docked.
    Q_EMIT activated(QPoint(x, y));
}

// Scrolling does nothing, but the slot lets a host's call succeed instead of returning an
// unknown-method error.
void StatusNotifierItem::Scroll(int, const QString &) {}
