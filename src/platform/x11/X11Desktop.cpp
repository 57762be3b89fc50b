#include "platform/x11/X11Desktop.h"

#include "platform/logging/LogCategories.h"
#include "platform/null/NullDesktop.h"
#include "platform/x11/X11ClipboardSource.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11DragWatcher.h"
#include "platform/x11/X11WindowHints.h"

#include <QGuiApplication>

std::optional<DesktopIntegration> x11DesktopIntegration()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    auto connection = X11Connection::open();
    if (!connection) {
        qCWarning(lcX11, "Cannot open a second connection to the X display");
        return std::nullopt;
    }
    DesktopIntegration desktop = nullDesktopIntegration();
    desktop.windowHints = std::make_unique<X11WindowHints>(connection);
    // The watcher reads every event of its connection, so it gets one of its own.
    if (auto watcherConnection = X11Connection::open()) {
        if (auto watcher = X11DragWatcher::create(std::move(watcherConnection)))
            desktop.dragWatcher = std::move(watcher);
    }
    // Qt's own clipboard stops the event loop while it waits for the owner; ours does not.
    if (auto clipboardConnection = X11Connection::open()) {
        if (auto clipboard = X11ClipboardSource::create(std::move(clipboardConnection)))
            desktop.clipboard = std::move(clipboard);
    }
    return desktop;
}
