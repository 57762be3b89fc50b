#pragma once

#include "platform/desktop/DesktopIntegration.h"

// Desktop services that see and do nothing: no drags are watched, no window hints are set,
// there is no compositor. Used on Wayland, offscreen and wherever
// the X11 extensions are missing; everything else of the application works without them.
DesktopIntegration nullDesktopIntegration();
