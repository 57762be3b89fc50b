#pragma once

#include "XTypes.h"

#include <QByteArrayList>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

// What a top-level or docked window is looked up by; empty fields match anything.
struct WindowQuery
{
    QString wmClass; // matches either part of WM_CLASS (instance or class)
    QString title;   // _NET_WM_NAME, else WM_NAME
    bool viewableOnly = false;

    static WindowQuery withClass(const QString &wmClass) { return {wmClass, {}, false}; }
    static WindowQuery withTitle(const QString &title) { return {{}, title, false}; }
    static WindowQuery anyViewable() { return {{}, {}, true}; }
    WindowQuery viewable() const { return {wmClass, title, true}; }
};

// A window found on screen, for messages after a failure.
struct WindowSummary
{
    XWindow id = 0;
    QString wmClass;
    QString title;
    QRect geometry;
};

// The test's own connection to the session's X server: looks windows up and reads their
// state the way a user would see it. Windows may vanish at any moment; every query then
// answers "nothing" instead of failing.
class X11Client
{
public:
    // Opens a connection to displayName; isOpen() is false when the server does not answer.
    explicit X11Client(const QString &displayName);
    ~X11Client();
    X11Client(const X11Client &) = delete;
    X11Client &operator=(const X11Client &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    _XDisplay *display() const { return m_display; }
    XWindow root() const;

    // Searches the whole tree, so docked tray icons (children of the tray) are found too.
    QList<XWindow> findWindows(const WindowQuery &query) const;
    std::optional<XWindow> findWindow(const WindowQuery &query) const;
    // Every viewable window that has a WM_CLASS or a title.
    QList<WindowSummary> viewableWindows() const;

    bool exists(XWindow window) const;
    bool isViewable(XWindow window) const;
    // In root coordinates; empty when the window is gone.
    QRect geometry(XWindow window) const;
    std::optional<XWindow> parent(XWindow window) const;
    bool isAncestorOrSelf(XWindow ancestor, XWindow window) const;

    std::optional<QByteArrayList> atomListProperty(XWindow window, const char *name) const;
    std::optional<QList<quint32>> cardinalProperty(XWindow window, const char *name) const;
    // UTF8_STRING or Latin-1 STRING.
    std::optional<QString> stringProperty(XWindow window, const char *name) const;
    std::optional<QString> wmClass(XWindow window) const; // "instance/class"
    std::optional<QString> title(XWindow window) const;

    // The window the window manager says is active, and the one with the keyboard focus.
    std::optional<XWindow> activeWindow() const;
    std::optional<XWindow> inputFocus() const;
    // Owner of a selection ("CLIPBOARD", "XdndSelection", "_NET_SYSTEM_TRAY_S0" ...).
    std::optional<XWindow> selectionOwner(const char *selection) const;

    // What is on screen: the whole root window, or one window's contents.
    QImage grab(std::optional<XWindow> window = std::nullopt) const;
    std::optional<QColor> pixel(XWindow window, QPoint position) const;

    unsigned long atom(const char *name) const;

    // Asks the window manager to minimise a client window, as a taskbar or "show desktop"
    // does (ICCCM WM_CHANGE_STATE).
    void requestIconic(XWindow window);

    // A small window of the test's own, mapped at once; for round trips through the
    // window manager.
    XWindow mapProbeWindow();
    void destroyWindow(XWindow window);

private:
    void collect(XWindow window, const WindowQuery &query, QList<XWindow> &found) const;
    bool matches(XWindow window, const WindowQuery &query) const;

    _XDisplay *m_display = nullptr;
};
