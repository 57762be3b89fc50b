#pragma once

#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

class QDBusServiceWatcher;

// One image of the icon as StatusNotifierItem sends it: ARGB32 in network byte order.
struct StatusNotifierPixmap
{
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// The tooltip: icon name, icon images, title, text.
struct StatusNotifierToolTip
{
    QString iconName;
    StatusNotifierPixmaps pixmaps;
    QString title;
    QString text;
};

// Our own org.kde.StatusNotifierItem on the session bus, registered with the panel's
// StatusNotifierWatcher. Qt's own item drops the point Activate(x, y) gives; this one keeps
// it, since it is all such a host tells of where its icon is. It registers again whenever
// a watcher appears (a panel that restarts).
class StatusNotifierItem : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category SCRIPTABLE true)
    Q_PROPERTY(QString Id READ id SCRIPTABLE true)
    Q_PROPERTY(QString Title READ title SCRIPTABLE true)
    Q_PROPERTY(QString Status READ status SCRIPTABLE true)
    Q_PROPERTY(int WindowId READ windowId SCRIPTABLE true)
    Q_PROPERTY(QString IconName READ iconName SCRIPTABLE true)
    Q_PROPERTY(QString IconThemePath READ iconThemePath SCRIPTABLE true)
    Q_PROPERTY(StatusNotifierPixmaps IconPixmap READ iconPixmap SCRIPTABLE true)
    Q_PROPERTY(QString OverlayIconName READ emptyString SCRIPTABLE true)
    Q_PROPERTY(StatusNotifierPixmaps OverlayIconPixmap READ noPixmaps SCRIPTABLE true)
    Q_PROPERTY(QString AttentionIconName READ emptyString SCRIPTABLE true)
    Q_PROPERTY(StatusNotifierPixmaps AttentionIconPixmap READ noPixmaps SCRIPTABLE true)
    Q_PROPERTY(StatusNotifierToolTip ToolTip READ toolTip SCRIPTABLE true)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu SCRIPTABLE true)
    Q_PROPERTY(QDBusObjectPath Menu READ menu SCRIPTABLE true)

public:
    explicit StatusNotifierItem(QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Whether a watcher with a host behind it is on the session bus.
    static bool isHostAvailable();

    // Puts the item on the bus and registers it; false when the bus refuses.
    bool registerOnBus();

    // The images to send, and a theme name a host may prefer (and recolour, when it is a
    // symbolic one); an empty name sends the images only.
    void setIcon(const QIcon &icon, const QString &themeName);
    void setToolTip(const QString &text);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const;
    QString title() const;
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const { return m_iconName; }
    QString iconThemePath() const;
    StatusNotifierPixmaps iconPixmap() const { return m_pixmaps; }
    StatusNotifierPixmaps noPixmaps() const { return {}; }
    QString emptyString() const { return {}; }
    StatusNotifierToolTip toolTip() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString &orientation);

Q_SIGNALS:
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewStatus(const QString &status);

    // A click on the icon at point, in the screen's device pixels as the host tells it.
    void activated(QPoint point);

private:
    void registerWithWatcher();

    QString m_serviceName;
    QString m_iconName;
    StatusNotifierPixmaps m_pixmaps;
    QString m_toolTip;
    QDBusServiceWatcher *m_watcherWatch = nullptr;
};

Q_DECLARE_METATYPE(StatusNotifierPixmap)
Q_DECLARE_METATYPE(StatusNotifierToolTip)
