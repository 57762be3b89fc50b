#include "platform/desktop/WindowPlacement.h"

#include <QProcessEnvironment>
#include <QStringList>

bool compositorPlacesWindows(const QProcessEnvironment &environment)
{
    // Only a Wayland session has such a bridge; sway names itself by its socket, and in the
    // desktop list its sessions set.
    if (environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return false;
    if (!environment.value(QStringLiteral("SWAYSOCK")).isEmpty())
        return true;
    const QStringList desktops =
        environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'));
    return desktops.contains(QStringLiteral("sway"), Qt::CaseInsensitive);
}
