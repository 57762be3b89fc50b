#pragma once

#include "platform/clipboard/ClipboardSource.h"
#include "platform/desktop/DragWatcher.h"
#include "platform/desktop/WindowHints.h"

#include <memory>

// The session's desktop services that the shell and the drag intake use. The X11 room
// provides the real ones; the null room serves Wayland and headless tests.
struct DesktopIntegration
{
    std::unique_ptr<DragWatcher> dragWatcher;
    std::unique_ptr<WindowHints> windowHints;
    std::unique_ptr<ClipboardSource> clipboard;
};
