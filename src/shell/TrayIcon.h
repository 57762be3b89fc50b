#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <QUrl>

#include <functional>
#include <optional>

class QDropEvent;
class QWidget;

// The application's icon in the panel's tray, over QSystemTrayIcon. Where the tray docks
// windows (the X11 system tray protocol), Qt's docked icon window is one of ours: this
// class makes it a drop target for image files and gives it an accessible name. Hosts that
// speak StatusNotifierItem get the icon over D-Bus; they pass no drops and tell no
// geometry.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // Where image drops on the icon go; the list is never empty.
    void setDropHandler(std::function<void(const QList<QUrl> &)> handler);

    void setIcon(const QIcon &icon);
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

    // The panel's colour behind the icon, read from the docked window's top left corner
    // (which the art leaves clear); nothing where the icon is no window of ours.
    std::optional<QColor> panelColour() const;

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
    bool handleDragEvent(QEvent *event);
    void setHighlighted(bool highlighted);

    QSystemTrayIcon m_icon;
    QPointer<QWidget> m_dockedWidget;
    QString m_accessibleName;
    std::function<void(const QList<QUrl> &)> m_dropHandler;
    bool m_highlighted = false;
};
