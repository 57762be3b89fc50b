#include "platform/x11/X11WindowHints.h"

#include "platform/x11/X11Connection.h"

#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

X11WindowHints::X11WindowHints(std::shared_ptr<X11Connection> connection)
    : m_connection(std::move(connection))
{}

void X11WindowHints::setSkipTaskbarAndPager(QWindow &window)
{
    Display *display = m_connection->display();
    // Qt merges the states it manages itself with the ones already on an unmapped window.
    const Atom states[] = {m_connection->atom("_NET_WM_STATE_SKIP_TASKBAR"),
                           m_connection->atom("_NET_WM_STATE_SKIP_PAGER")};
    XChangeProperty(display, static_cast<Window>(window.winId()),
                    m_connection->atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char *>(states), 2);
    XFlush(display);
}

void X11WindowHints::setOnAllDesktops(QWindow &window)
{
    Display *display = m_connection->display();
    const unsigned long allDesktops = 0xFFFFFFFF;
    XChangeProperty(display, static_cast<Window>(window.winId()),
                    m_connection->atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&allDesktops), 1);
    XFlush(display);
}

bool X11WindowHints::isCompositing() const
{
    Display *display = m_connection->display();
    return XGetSelectionOwner(display, m_connection->screenSelection("_NET_WM_CM_S")) != None;
}
