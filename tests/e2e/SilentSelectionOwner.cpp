/*
 * Takes the given selection on its own X connection and holds it until destruction; without a
 * display it owns nothing.
 */
#include "SilentSelectionOwner.h"

#include <X11/Xlib.h>

SilentSelectionOwner::SilentSelectionOwner(const QString &displayName, const char *selection)
    : m_display(XOpenDisplay(displayName.toLocal8Bit().constData()))
{
    if (!m_display)
        return;
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    const Atom atom = XInternAtom(m_display, selection, False);
    XSetSelectionOwner(m_display, atom, m_window, CurrentTime);
    // This round trip makes the server process the claim before the constructor returns.
    m_owns = XGetSelectionOwner(m_display, atom) == m_window;
    // From here on nothing reads this connection: requests for the selection go unanswered.
}

SilentSelectionOwner::~SilentSelectionOwner()
{
    if (m_display)
        XCloseDisplay(m_display);
}
