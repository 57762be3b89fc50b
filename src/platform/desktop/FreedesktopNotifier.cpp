/*
 * Shows a notice in a chain of asynchronous D-Bus calls: notify() asks for the server's
 * capabilities, send() fits the text and the action to them and calls Notify, and the reply's id
 * goes into m_shownId. The next Notify carries that id, so the server can replace the notice on
 * screen. The same id keys m_folders, where actionInvoked() looks up the folder to open.
 * notificationClosed() forgets the id once the server reports the notice closed.
 */
#include "platform/desktop/FreedesktopNotifier.h"

#include "platform/logging/LogCategories.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QPointer>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString applicationId = QStringLiteral("app.dropkiln.Dropkiln");

// Each step of a notice answers later; the server may be slow or gone, the GUI never waits.
template <typename Reply, typename Then>
void whenAnswered(QDBusConnection &bus, const QDBusMessage &call, QObject *context, Then then)
{
    // The watcher is a child of context, so an answer that arrives after the notifier is gone
    // never reaches a callback holding its this pointer.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [then = std::move(then)](QDBusPendingCallWatcher *finished) {
                         // Deferred, because the watcher is emitting this signal and the next line
                         // still reads the reply from it.
                         finished->deleteLater();
                         then(QDBusPendingReply<Reply>(*finished));
                     });
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(FolderOpener openFolder, QDBusConnection bus,
                                         QObject *parent)
    : QObject(parent)
    , m_openFolder(std::move(openFolder))
    , m_bus(std::move(bus))
{
    // Signals only from whoever owns the server's name.
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

void FreedesktopNotifier::notify(const Notice &notice)
{
    if (!m_bus.isConnected())
        return;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    whenAnswered<QStringList>(m_bus, call, this,
                              [this, notice](QDBusPendingReply<QStringList> reply) {
                                  if (reply.isError()) {
                                      qCDebug(lcShell, "No notification server: %s",
                                              qUtf8Printable(reply.error().message()));
                                      return;
                                  }
                                  // Capabilities are asked for with each notice, so a server that
                                  // was replaced in between is judged by its own list.
                                  send(notice, reply.value());
                              });
}

void FreedesktopNotifier::send(const Notice &notice, const QStringList &capabilities)
{
    // Where the server reads markup, our text must stay text.
    const QString body = capabilities.contains(QStringLiteral("body-markup"))
                             ? notice.body.toHtmlEscaped()
                             : notice.body;
    // A folder URL that is not local gives an empty path here, which is no directory, so the
    // action is left out.
    const bool offersFolder = !notice.folder.isEmpty() &&
                              capabilities.contains(QStringLiteral("actions")) &&
                              QFileInfo(notice.folder.toLocalFile()).isDir();
    QStringList actions;
    if (offersFolder)
        actions << QString::fromLatin1(openFolderAction) << tr("Open output folder");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), applicationId);
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // An m_shownId of 0 asks for a new notice, and -1 leaves the display time to the server.
    call << QStringLiteral("Dropkiln") << m_shownId << applicationId << notice.summary << body
         << actions << hints << qint32(-1);
    whenAnswered<uint>(
        m_bus, call, this,
        [this, folder = offersFolder ? notice.folder : QUrl()](QDBusPendingReply<uint> reply) {
            if (reply.isError()) {
                qCWarning(lcShell, "The notification was not shown: %s",
                          qUtf8Printable(reply.error().message()));
                return;
            }
            // The old entry goes before the id changes: if 7 is replaced under the same id by a
            // notice without a folder, its old folder must not stay behind.
            m_folders.remove(m_shownId);
            m_shownId = reply.value();
            if (!folder.isEmpty())
                m_folders.insert(m_shownId, folder);
        });
}

void FreedesktopNotifier::actionInvoked(uint id, const QString &action)
{
    // Ids without an entry, such as those of other programs' notices, stop here.
    const auto folder = m_folders.constFind(id);
    if (folder == m_folders.constEnd() || action != QLatin1String(openFolderAction))
        return;
    qCDebug(lcShell, "Opening the output folder from the notification");
    if (m_openFolder)
        m_openFolder(*folder);
}

void FreedesktopNotifier::notificationClosed(uint id, uint)
{
    m_folders.remove(id);
    // Closing an older notice leaves the current id alone; 0 makes the next Notify start afresh.
    if (id == m_shownId)
        m_shownId = 0;
}
