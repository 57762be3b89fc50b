#pragma once

#include <QByteArray>

#include <memory>

typedef struct _XDisplay Display;
typedef unsigned long Atom;

// Our own Xlib connection to the display Qt uses, apart from Qt's: what we do on it (grabs
// of no one's, selection requests, extension events) never gets in the way of Qt's event
// handling.
class X11Connection
{
public:
    // Nothing when the display cannot be opened.
    static std::shared_ptr<X11Connection> open();
    ~X11Connection();

    X11Connection(const X11Connection &) = delete;
    X11Connection &operator=(const X11Connection &) = delete;

    Display *display() const { return m_display; }
    Atom atom(const char *name) const;
    // The manager selection of the default screen, e.g. "_NET_WM_CM_S" gives _NET_WM_CM_S0.
    Atom screenSelection(const QByteArray &prefix) const;

private:
    explicit X11Connection(Display *display);
    Display *m_display;
};
