#pragma once

#include "shell/IconContrast.h"

// The desktop's preferred colour scheme from the XDG settings portal
// (org.freedesktop.appearance color-scheme); no preference where no portal answers soon.
IconContrast::ColorScheme desktopColorScheme();
