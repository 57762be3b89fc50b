#pragma once

#include "platform/desktop/DesktopIntegration.h"

#include <optional>

// The desktop services of an X11 session, on a connection of their own. Nothing when the
// application does not run on the xcb platform or the display cannot be opened.
std::optional<DesktopIntegration> x11DesktopIntegration();
