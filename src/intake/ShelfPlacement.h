#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where the drop shelf goes: centred just below the tray icon, kept inside the screen
// that holds the icon. Coordinates are Qt's: device-independent pixels, y growing down.
namespace ShelfPlacement {

struct Screen
{
    QRect geometry;
    QRect availableGeometry; // without panels and docks
};

// Space between the icon and the shelf, and between the shelf and the screen's sides.
constexpr int gap = 6;

// The top-left corner for a shelf of size shelfSize below anchor (the icon's rectangle).
// The first of screens that intersects anchor keeps the shelf gap pixels inside its sides,
// the right side winning where it is too narrow for both, and puts it above the icon when
// there is no room below (a panel at the bottom); without one, nothing is clamped.
QPoint position(const QRect &anchor, const QSize &shelfSize, const QList<Screen> &screens);

// Where a StatusNotifierItem host's icon is, from the point it was clicked at (all such a
// host tells): the strip across the panel at that point, from the screen's edge to where
// the panel ends (the available area's edge), so that what hangs from it clears the panel.
// A point inside the available area (a panel that reserves no room) gives the strip from
// the nearest screen edge to the point. Without a screen holding it, the point itself.
QRect panelAnchorAt(const QPoint &point, const QList<Screen> &screens);

// The best guess of where tray icons are before the host has told anything: the end of the
// first screen's panel where trays sit (the right end of a top or bottom panel, the bottom
// end of a side panel), found from the room panels reserve; the top right corner when
// none does. Empty without screens.
QRect trayCornerGuess(const QList<Screen> &screens);

// The screens of the running application, in Qt's order (the primary screen first).
QList<Screen> currentScreens();

} // namespace ShelfPlacement
