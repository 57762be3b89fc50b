#include "shell/PopoverPlacement.h"

#include <algorithm>

namespace {

QRect anchorRect(const PopoverAnchor &anchor)
{
    if (!anchor.iconGeometry.isEmpty())
        return anchor.iconGeometry;
    const QPoint point = anchor.hasActivationPoint ? anchor.activationPoint : anchor.pointer;
    return QRect(point, QSize(1, 1));
}

// The area of the screen holding the anchor's centre, else the one nearest to it.
QRect areaFor(const QRect &anchor, const QList<QRect> &areas)
{
    const QPoint centre = anchor.center();
    for (const QRect &area : areas) {
        if (area.contains(centre))
            return area;
    }
    const QRect *nearest = nullptr;
    int nearestDistance = 0;
    for (const QRect &area : areas) {
        const QPoint inside(std::clamp(centre.x(), area.left(), area.right()),
                            std::clamp(centre.y(), area.top(), area.bottom()));
        const int distance = (inside - centre).manhattanLength();
        if (!nearest || distance < nearestDistance) {
            nearest = &area;
            nearestDistance = distance;
        }
    }
    return nearest ? *nearest : QRect();
}

} // namespace

QPoint popoverPosition(const QSize &popover, const PopoverAnchor &anchor,
                       const QList<QRect> &availableScreenAreas)
{
    const QRect icon = anchorRect(anchor);
    int x = icon.x() + icon.width() / 2 - popover.width() / 2;
    int y = icon.bottom() + 1 + popoverGap;

    const QRect area = areaFor(icon, availableScreenAreas);
    if (area.isEmpty())
        return {x, y};
    // A panel at the bottom: open upwards rather than cover the icon.
    if (y + popover.height() > area.bottom() + 1 &&
        icon.top() - popoverGap - popover.height() >= area.top())
        y = icon.top() - popoverGap - popover.height();
    x = std::min(std::max(x, area.left()), area.right() + 1 - popover.width());
    y = std::min(std::max(y, area.top()), area.bottom() + 1 - popover.height());
    // Larger than the screen: its top left corner stays visible.
    x = std::max(x, area.left());
    y = std::max(y, area.top());
    return {x, y};
}
