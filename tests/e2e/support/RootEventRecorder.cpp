/*
 * Opens its own X connection, selects raw pointer events and XdndSelection owner changes on the
 * root window, and turns them into counters. The constructor stops at the first missing piece and
 * leaves the recorder not listening, which makes polling a no-op. Nothing is counted in the
 * background: events queue on the connection until a poll drains them.
 */
#include "RootEventRecorder.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

RootEventRecorder::RootEventRecorder(const QString &displayName)
{
    m_display = XOpenDisplay(displayName.toLocal8Bit().constData());
    if (!m_display)
        return;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(m_display, "XInputExtension", &m_xinputOpcode, &event, &error))
        return;
    // From 2.1 on, raw events reach the root window even while another client (a drag
    // source) grabs the pointer; a 2.0 client gets none during the grab.
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(m_display, &major, &minor) != Success)
        return;
    int fixesError = 0;
    if (!XFixesQueryExtension(m_display, &m_xfixesEventBase, &fixesError))
        return;

    const Window root = DefaultRootWindow(m_display);
    // One bit per event type, zeroed first so that only the three set below are selected.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(m_display, root, &mask, 1);
    XFixesSelectSelectionInput(m_display, root, XInternAtom(m_display, "XdndSelection", False),
                               XFixesSetSelectionOwnerNotifyMask);
    // Waits until the server has handled the selections, so input sent after the constructor
    // returns is not missed.
    XSync(m_display, False);
    m_listening = true;
}

RootEventRecorder::~RootEventRecorder()
{
    // Closes the connection also when setup stopped halfway and m_listening stayed false.
    if (m_display)
        XCloseDisplay(m_display);
}

void RootEventRecorder::poll()
{
    if (!m_listening)
        return;
    // XPending returns 0 on an empty queue, which keeps XNextEvent from blocking.
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        // XFixes events are numbered from a base the server assigns; XInput2 events arrive as
        // GenericEvent and are told apart by the extension opcode.
        if (event.type == m_xfixesEventBase + XFixesSelectionNotify) {
            const auto *notify = reinterpret_cast<XFixesSelectionNotifyEvent *>(&event);
            if (notify->owner == None) {
                m_dragSelectionOwner.reset();
            } else {
                m_dragSelectionOwner = notify->owner;
                ++m_dragSelectionTakes;
            }
            continue;
        }
        // XGetEventData comes last in the condition, so data is fetched only for XInput2 events
        // and each successful fetch meets the XFreeEventData below.
        if (event.type != GenericEvent || event.xcookie.extension != m_xinputOpcode ||
            !XGetEventData(m_display, &event.xcookie))
            continue;
        switch (event.xcookie.evtype) {
        case XI_RawMotion:
            ++m_rawMotions;
            break;
        case XI_RawButtonPress:
            ++m_rawButtonPresses;
            break;
        case XI_RawButtonRelease:
            ++m_rawButtonReleases;
            break;
        default:
            break;
        }
        XFreeEventData(m_display, &event.xcookie);
    }
}
