#pragma once

#include <QObject>
#include <QRect>

class QWindow;

// The panel's tray, where it speaks the X11 system tray protocol (XEmbed): a window of our
// own docked there is the tray icon, so it can take drops and tell where it is. Hosts that
// only speak StatusNotifierItem offer no such docking.
class TrayDock : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether a tray host that docks windows is there now.
    virtual bool isAvailable() const = 0;
    // Asks the tray to dock window; false when no tray host takes it.
    virtual bool dock(QWindow &window) = 0;
    // Where a docked window is on screen, in device-independent pixels; empty when unknown.
    virtual QRect geometryOf(const QWindow &window) const = 0;

Q_SIGNALS:
    // A tray host appeared or went away.
    void availabilityChanged(bool available);
};
