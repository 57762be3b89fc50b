#include "platform/x11/X11WindowHints.h"

#include "platform/desktop/WindowPlacement.h"
#include "platform/x11/X11Connection.h"

#include <QList>
#include <QProcessEnvironment>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

X11WindowHints::X11WindowHints(std::shared_ptr<X11Connection> connection)
    : m_connection(std::move(connection))
{}

void X11WindowHints::setSkipTaskbarAndPager(QWindow &window)
{
    Display *display = m_connection->display();
    const auto id = static_cast<Window>(window.winId());
    const Atom property = m_connection->atom("_NET_WM_STATE");
    // Qt merges the states it manages itself with the ones already on an unmapped window;
    // ours are added once however often a window is shown.
    QList<Atom> states;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, id, property, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &remaining, &data) == Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            const auto *atoms = reinterpret_cast<const Atom *>(data);
            states = QList<Atom>(atoms, atoms + count);
        }
        XFree(data);
    }
    for (const char *name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const Atom state = m_connection->atom(name);
        if (!states.contains(state))
            states.append(state);
    }
    XChangeProperty(display, id, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(states.constData()),
                    static_cast<int>(states.size()));
    // A round trip: Qt reads the property on its own connection right after this, and
    // requests of two connections are not ordered otherwise.
    XSync(display, False);
}

void X11WindowHints::setRole(QWindow &window, const QString &role)
{
    Display *display = m_connection->display();
    const QByteArray name = role.toLatin1();
    XChangeProperty(display, static_cast<Window>(window.winId()),
                    m_connection->atom("WM_WINDOW_ROLE"), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(name.constData()),
                    static_cast<int>(name.size()));
    XSync(display, False);
}

void X11WindowHints::setOnAllDesktops(QWindow &window)
{
    Display *display = m_connection->display();
    const unsigned long allDesktops = 0xFFFFFFFF;
    XChangeProperty(display, static_cast<Window>(window.winId()),
                    m_connection->atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&allDesktops), 1);
    // A round trip: Qt reads the property on its own connection right after this, and
    // requests of two connections are not ordered otherwise.
    XSync(display, False);
}

bool X11WindowHints::isCompositing() const
{
    Display *display = m_connection->display();
    return XGetSelectionOwner(display, m_connection->screenSelection("_NET_WM_CM_S")) != None;
}

bool X11WindowHints::placesWindowsItself() const
{
    static const bool places = compositorPlacesWindows(QProcessEnvironment::systemEnvironment());
    return places;
}
