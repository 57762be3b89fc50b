#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where the popover opens, in global device-independent pixels. It hangs centred below its
// anchor: the tray icon's geometry where the tray reports it, else the point where the
// panel says it was activated, else the pointer. A panel at the bottom of the screen gets
// it above the icon instead. It is then kept inside the available area (the screen less
// panels) of the screen that holds the anchor.
struct PopoverAnchor
{
    QRect iconGeometry;     // empty when the tray does not tell
    QPoint activationPoint; // meaningful when hasActivationPoint
    bool hasActivationPoint = false;
    QPoint pointer; // where the pointer is
};

QPoint popoverPosition(const QSize &popover, const PopoverAnchor &anchor,
                       const QList<QRect> &availableScreenAreas);

// The gap between the icon and the popover.
inline constexpr int popoverGap = 4;
