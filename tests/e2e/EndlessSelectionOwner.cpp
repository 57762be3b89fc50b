/*
 * Owns XdndSelection on an X connection of its own and answers a request for text/uri-list with an
 * INCR transfer that lacks the zero-length piece that would end it. The constructor sets
 * everything up on the caller's thread and then leaves the connection to serve(), which handles
 * requests and property deletions until the destructor sets m_stop. While the thread runs, the two
 * sides talk through the atomics m_stop and m_sent.
 */
#include "EndlessSelectionOwner.h"

#include <QByteArray>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

EndlessSelectionOwner::EndlessSelectionOwner(const QString &displayName)
    : m_display(XOpenDisplay(displayName.toLocal8Bit().constData()))
{
    if (!m_display)
        return;
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(m_display, "XdndSelection", False);
    XSetSelectionOwner(m_display, selection, m_window, CurrentTime);
    // XSetSelectionOwner returns no result of its own, so ownership is read back. m_owns is
    // written before the thread starts and so needs no lock.
    m_owns = XGetSelectionOwner(m_display, selection) == m_window;
    // Only the thread uses the connection from here on.
    m_thread = std::thread([this] { serve(); });
}

EndlessSelectionOwner::~EndlessSelectionOwner()
{
    // The order matters: serve() uses the connection until it returns, so it must be joined before
    // the display is closed.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_display)
        XCloseDisplay(m_display);
}

void EndlessSelectionOwner::serve()
{
    const Atom uriList = XInternAtom(m_display, "text/uri-list", False);
    const Atom incr = XInternAtom(m_display, "INCR", False);
    QByteArray piece;
    // One entry is 96 bytes, so the loop stops at 2731 entries or 262176 bytes; the truncation
    // then drops 32 bytes and leaves the last URI cut short.
    while (piece.size() < pieceBytes)
        piece += "file:///tmp/endless/" + QByteArray(70, 'a') + ".png\r\n";
    piece.truncate(pieceBytes);

    // The transfer under way: the requestor asks for each piece by deleting the last.
    Window requestor = None;
    Atom property = None;
    while (!m_stop) {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == SelectionRequest) {
                const XSelectionRequestEvent &request = event.xselectionrequest;
                XSelectionEvent answer{};
                answer.type = SelectionNotify;
                answer.requestor = request.requestor;
                answer.selection = request.selection;
                answer.target = request.target;
                answer.time = request.time;
                // None tells the requestor it was refused, and it stays so for targets other than
                // text/uri-list.
                answer.property = None;
                if (request.target == uriList && request.property != None) {
                    requestor = request.requestor;
                    property = request.property;
                    // Selected before the INCR property is written, or the requestor's first
                    // deletion could go unnoticed and the transfer would never start.
                    XSelectInput(m_display, requestor, PropertyChangeMask);
                    // Xlib takes format 32 data as an array of long, whatever the width of long.
                    const long announced = pieceBytes;
                    XChangeProperty(m_display, requestor, property, incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char *>(&announced), 1);
                    answer.property = property;
                }
                XSendEvent(m_display, request.requestor, False, NoEventMask,
                           reinterpret_cast<XEvent *>(&answer));
            } else if (event.type == PropertyNotify && event.xproperty.window == requestor &&
                       event.xproperty.atom == property &&
                       event.xproperty.state == PropertyDelete) {
                XChangeProperty(m_display, requestor, property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(piece.constData()),
                                int(piece.size()));
                m_sent += piece.size();
            }
        }
        // Replies still in the buffer must go out before the sleep, whose 20 ms limit also bounds
        // how long an idle thread takes to notice m_stop.
        XFlush(m_display);
        pollfd connection{ConnectionNumber(m_display), POLLIN, 0};
        ::poll(&connection, 1, 20);
    }
}
