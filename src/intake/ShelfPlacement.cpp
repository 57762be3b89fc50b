#include "intake/ShelfPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace ShelfPlacement {

QPoint position(const QRect &anchor, const QSize &shelfSize, const QList<Screen> &screens)
{
    int x = qRound(anchor.x() + anchor.width() / 2.0 - shelfSize.width() / 2.0);
    int y = anchor.y() + anchor.height() + gap;
    const auto holder = std::find_if(screens.begin(), screens.end(), [&](const Screen &screen) {
        return screen.geometry.intersects(anchor);
    });
    if (holder != screens.end()) {
        const QRect &available = holder->availableGeometry;
        x = std::max(x, available.x() + gap);
        x = std::min(x, available.x() + available.width() - shelfSize.width() - gap);
        // A panel at the bottom of the screen: below its icon there is no room.
        if (y + shelfSize.height() > available.y() + available.height())
            y = anchor.y() - gap - shelfSize.height();
    }
    return {x, y};
}

QList<Screen> currentScreens()
{
    QList<Screen> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->availableGeometry()});
    return screens;
}

} // namespace ShelfPlacement
