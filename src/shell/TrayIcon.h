#pragma once

#include "shell/IconDragAnswer.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QDropEvent;
class QWidget;
class StatusNotifierItem;

// The application's icon in the panel's tray, over QSystemTrayIcon. Where the tray docks
// windows (the X11 system tray protocol), Qt's docked icon window is one of ours: this
// class makes it a drop target for image files and gives it an accessible name. Hosts that
// speak StatusNotifierItem get our own item over D-Bus instead; they pass no drops and tell
// no geometry, only the point of each click.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // Where image drops on the icon go; the list is never empty.
    void setDropHandler(std::function<void(const QList<QUrl> &)> handler);

    // themeName: an icon of the installed theme that hosts drawing icons themselves may use
    // instead (and recolour, when symbolic); empty for the images only.
    void setIcon(const QIcon &icon, const QString &themeName = {});
    void setAccessibleName(const QString &name);
    void show();
    // Shows the icon anew, in a tray that appeared since it was first shown.
    void reinstall();

    // Whether a tray host is there to show the icon.
    static bool isTrayAvailable();
    // The icon's geometry in global device-independent pixels; empty when the tray does not
    // tell (StatusNotifierItem) or the icon is not docked yet.
    QRect geometry() const;
    // The height the panel gives the icon, in device pixels; a usual one when unknown.
    int pixelHeight() const;

    // Where the host last said the icon was clicked, in global device-independent pixels:
    // all a StatusNotifierItem host tells of the icon's place. Nothing before a click.
    std::optional<QPoint> activationPoint() const { return m_activationPoint; }
    // Whether the icon is our StatusNotifierItem, drawn by the host.
    bool isStatusNotifierItem() const { return m_item != nullptr; }

    // The panel's colours behind the icon, along the middle row of the docked window left
    // and right of the art (which leaves both ends of it clear): on a gradient, the colours
    // behind the glyph's centre; where the panel shows through transparency, as the screen
    // shows it. Nothing where the icon is no window of ours.
    QList<QColor> panelColours() const;

    // Whether a drag of image files hovers over the icon.
    bool isHighlighted() const { return m_highlighted; }

Q_SIGNALS:
    // A click on the icon.
    void activated();
    void highlightChanged(bool highlighted);
    // The tray host docked the icon, or the icon moved.
    void geometryChanged();
    // The docked icon was drawn again, on whatever the panel now shows behind it (a
    // pseudo-transparent tray paints its colour only after the icon has docked).
    void painted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void adoptDockedWidget(QWidget *widget);
    void showInTray();
    bool handleDragEvent(QEvent *event);
    void setHighlighted(bool highlighted);

    QSystemTrayIcon m_icon;
    std::unique_ptr<StatusNotifierItem> m_item;
    std::optional<QPoint> m_activationPoint;
    QIcon m_currentIcon;
    QString m_themeName;
    QPointer<QWidget> m_dockedWidget;
    QString m_accessibleName;
    std::function<void(const QList<QUrl> &)> m_dropHandler;
    IconDragAnswer m_dragAnswer;
    bool m_highlighted = false;
};
