#include "platform/desktop/WindowPlacement.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// Only sway's X11 bridge counts: an X session, or another Wayland desktop's bridge (whose
// window manager places windows where they ask), keeps the managed windows.
TEST(WindowPlacementTest, OnlySwaysX11BridgePlacesWindowsItself)
{
    struct PlacementCase
    {
        const char *waylandDisplay;
        const char *swaySocket;
        const char *currentDesktop;
        bool places;
    };
    const PlacementCase cases[] = {
        {"wayland-1", "/run/user/1000/sway-ipc.1000.42.sock", "", true},
        {"wayland-1", "", "sway", true},
        {"wayland-1", "", "Sway:wlroots", true},
        {"wayland-0", "", "KDE", false},
        {"wayland-0", "", "GNOME", false},
        {"", "", "XFCE", false},
        // A sway socket left in the environment of an X session.
        {"", "/run/user/1000/sway-ipc.1000.42.sock", "sway", false},
        {"wayland-1", "", "swaywm-like", false},
    };
    for (const PlacementCase &c : cases) {
        QProcessEnvironment environment;
        for (const auto &[name, value] :
             {std::pair{"WAYLAND_DISPLAY", c.waylandDisplay}, std::pair{"SWAYSOCK", c.swaySocket},
              std::pair{"XDG_CURRENT_DESKTOP", c.currentDesktop}}) {
            if (*value)
                environment.insert(QLatin1String(name), QLatin1String(value));
        }
        EXPECT_EQ(compositorPlacesWindows(environment), c.places)
            << c.waylandDisplay << " " << c.swaySocket << " " << c.currentDesktop;
    }
}

} // namespace
