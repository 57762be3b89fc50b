#pragma once

class QString;
class QWindow;

// What a window asks of the window manager beyond Qt's flags, and what the desktop can
// draw. Call the setters before the window is first shown.
class WindowHints
{
public:
    virtual ~WindowHints() = default;

    // Keeps the window out of taskbars and pagers.
    virtual void setSkipTaskbarAndPager(QWindow &window) = 0;
    // Names what the window is for (WM_WINDOW_ROLE), for window rules.
    virtual void setRole(QWindow &window, const QString &role) = 0;
    // Shows the window on every virtual desktop.
    virtual void setOnAllDesktops(QWindow &window) = 0;
    // Whether a compositing manager runs right now: only then do translucent windows and
    // opacity fades show as such.
    virtual bool isCompositing() const = 0;
    // Whether the window manager places every managed window itself, so that a window
    // which must appear at a given place has to bypass it.
    virtual bool placesWindowsItself() const = 0;
};
