/*
 * Opens an Xlib connection, owns it until destruction and looks up atoms on it.
 */
#include "platform/x11/X11Connection.h"

#include <X11/Xlib.h>

std::shared_ptr<X11Connection> X11Connection::open()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    return std::shared_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(Display *display)
    : m_display(display)
{}

X11Connection::~X11Connection()
{
    XCloseDisplay(m_display);
}

// False lets the server create an atom that does not exist yet, so an unused name still yields
// one.
Atom X11Connection::atom(const char *name) const
{
    return XInternAtom(m_display, name, False);
}

Atom X11Connection::screenSelection(const QByteArray &prefix) const
{
    const QByteArray name = prefix + QByteArray::number(DefaultScreen(m_display));
    return atom(name.constData());
}
