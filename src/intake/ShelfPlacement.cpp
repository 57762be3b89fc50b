/*
 * Computes where the shelf goes relative to a panel icon, and stands in for the icon's rectangle
 * when only a point, or nothing, is known. currentScreens supplies the screen list; panelAnchorAt
 * and trayCornerGuess produce an anchor from such a list, and position turns an anchor into the
 * shelf's top left corner. Apart from currentScreens, the functions depend only on their
 * arguments. A panel is recognised by the difference between a screen's full and available
 * geometry.
 */
#include "intake/ShelfPlacement.h"

#include "platform/desktop/SwayUsableArea.h"
#include "platform/desktop/WindowPlacement.h"

#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QScreen>

#include <algorithm>

namespace ShelfPlacement {

QPoint position(const QRect &anchor, const QSize &shelfSize, const QList<Screen> &screens)
{
    // Centres the shelf under the anchor: an icon at 1800, 24 wide, and a shelf 240 wide give 1800
    // + 12 - 120 = 1692.
    int x = qRound(anchor.x() + anchor.width() / 2.0 - shelfSize.width() / 2.0);
    int y = anchor.y() + anchor.height() + gap;
    // The first screen in the list that overlaps the anchor wins. With no overlap, the position is
    // returned without being kept inside a screen.
    const auto holder = std::find_if(screens.begin(), screens.end(), [&](const Screen &screen) {
        return screen.geometry.intersects(anchor);
    });
    if (holder != screens.end()) {
        const QRect &available = holder->availableGeometry;
        // The left limit is applied before the right one, so a shelf too wide for both keeps its
        // right gap and runs over on the left.
        x = std::max(x, available.x() + gap);
        x = std::min(x, available.x() + available.width() - shelfSize.width() - gap);
        // A panel at the bottom of the screen: below its icon there is no room.
        if (y + shelfSize.height() > available.y() + available.height())
            y = anchor.y() - gap - shelfSize.height();
    }
    return {x, y};
}

QRect panelAnchorAt(const QPoint &point, const QList<Screen> &screens)
{
    const auto holder = std::find_if(screens.begin(), screens.end(), [&](const Screen &screen) {
        return screen.geometry.contains(point);
    });
    // A point on no known screen becomes an anchor of one pixel.
    if (holder == screens.end())
        return QRect(point, QSize(1, 1));
    const QRect &screen = holder->geometry;
    const QRect &available = holder->availableGeometry;
    // The side whose panel holds the point; else the nearest screen edge.
    const bool onTopPanel = point.y() < available.top();
    // QRect's bottom and right are the last pixels inside, so these comparisons are strict. A
    // point in a corner shared by two panels goes to the first match in the order top, bottom,
    // left, right.
    const bool onBottomPanel = point.y() > available.bottom();
    const bool onLeftPanel = point.x() < available.left();
    const bool onRightPanel = point.x() > available.right();
    enum class Edge { top, bottom, left, right } edge = Edge::top;
    if (onTopPanel)
        edge = Edge::top;
    else if (onBottomPanel)
        edge = Edge::bottom;
    else if (onLeftPanel)
        edge = Edge::left;
    else if (onRightPanel)
        edge = Edge::right;
    else {
        const int distances[] = {point.y() - screen.top(), screen.bottom() - point.y(),
                                 point.x() - screen.left(), screen.right() - point.x()};
        // The index is cast straight to Edge, so the distances must stay in the order of its
        // enumerators. On a tie the first one wins.
        edge = Edge(std::min_element(std::begin(distances), std::end(distances)) -
                    std::begin(distances));
    }
    // The anchor is a strip one pixel thick, from the screen edge across the panel. With a top
    // panel 32 high, the point (1800, 10) gives x 1800 and y 0 to 31, so the shelf clears the
    // whole panel and not just the point.
    switch (edge) {
    case Edge::top:
        return QRect(QPoint(point.x(), screen.top()),
                     QPoint(point.x(), std::max(point.y(), available.top() - 1)));
    case Edge::bottom:
        return QRect(QPoint(point.x(), std::min(point.y(), available.bottom() + 1)),
                     QPoint(point.x(), screen.bottom()));
    case Edge::left:
        return QRect(QPoint(screen.left(), point.y()),
                     QPoint(std::max(point.x(), available.left() - 1), point.y()));
    case Edge::right:
        return QRect(QPoint(std::min(point.x(), available.right() + 1), point.y()),
                     QPoint(screen.right(), point.y()));
    }
    return QRect(point, QSize(1, 1));
}

QRect trayCornerGuess(const QList<Screen> &screens)
{
    // Without screens the result is a null rectangle.
    if (screens.isEmpty())
        return {};
    const QRect &screen = screens.front().geometry;
    const QRect &available = screens.front().availableGeometry;
    const int trayInset = 1; // the outermost pixel of the panel's end
    // A side counts only if the opposite one is free. On a 1920 by 1080 screen with a bottom panel
    // 40 high, the guess covers y 1040 to 1079 at the right end.
    if (available.bottom() < screen.bottom() && available.top() == screen.top())
        return QRect(QPoint(screen.right() - trayInset, available.bottom() + 1),
                     screen.bottomRight());
    if (available.left() > screen.left() && available.right() == screen.right())
        return QRect(QPoint(screen.left(), screen.bottom() - trayInset),
                     QPoint(available.left() - 1, screen.bottom()));
    if (available.right() < screen.right() && available.left() == screen.left())
        return QRect(QPoint(available.right() + 1, screen.bottom() - trayInset),
                     screen.bottomRight());
    // A top panel, or none: the top right corner.
    return QRect(QPoint(screen.right() - trayInset, screen.top()),
                 QPoint(screen.right(), std::max(screen.top(), available.top() - 1)));
}

QList<Screen> currentScreens()
{
    // Under sway's X11 bridge the X server knows nothing of sway's bars; sway does.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // When this condition is false the list stays empty, and Qt's available geometry is used
    // unchanged.
    const QList<QRect> swayAreas =
        compositorPlacesWindows(environment)
            ? SwayUsableArea::query(environment.value(QStringLiteral("SWAYSOCK")),
                                    std::chrono::milliseconds(200))
            : QList<QRect>();
    QList<Screen> screens;
    for (const QScreen *screen : QGuiApplication::screens()) {
        QRect available = screen->availableGeometry();
        for (const QRect &area : swayAreas) {
            // An area belongs to the screen that holds its centre. Intersecting can only shrink
            // what Qt reported, so panels Qt already knows of stay excluded.
            if (screen->geometry().contains(area.center()))
                available &= area;
        }
        screens.append({screen->geometry(), available});
    }
    return screens;
}

} // namespace ShelfPlacement
