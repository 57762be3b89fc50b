/*
 * Claims CLIPBOARD over its own X connection, then serves requests whenever that connection's
 * socket becomes readable in the Qt event loop. The constructor prepares the target list that
 * answerRequests() later reads. If the display cannot be opened, nothing is claimed and no
 * notifier exists, so answerRequests() never runs with a null display.
 */
#include "ScriptedClipboardOwner.h"

#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Atoms are 29-bit ids handed out from 1 upwards; these are far past any a server made.
constexpr Atom madeUpAtoms[] = {0x1ffffff0, 0x1ffffff1};

} // namespace

ScriptedClipboardOwner::ScriptedClipboardOwner(const QString &displayName,
                                               const QByteArrayList &targets,
                                               const QByteArray &bytes, bool withMadeUpAtoms)
    : m_display(XOpenDisplay(displayName.toLocal8Bit().constData()))
    , m_bytes(bytes)
{
    if (!m_display)
        return;
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    m_targets.append(XInternAtom(m_display, "TARGETS", False));
    for (const QByteArray &name : targets) {
        if (withMadeUpAtoms)
            m_targets.append(madeUpAtoms[m_targets.size() % 2]);
        m_targets.append(XInternAtom(m_display, name.constData(), False));
    }
    const Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    XSetSelectionOwner(m_display, clipboard, m_window, CurrentTime);
    // Asking the server back waits for its reply, so the claim has been processed before the
    // constructor returns.
    m_owns = XGetSelectionOwner(m_display, clipboard) == m_window;
    m_notifier =
        std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { answerRequests(); });
}

ScriptedClipboardOwner::~ScriptedClipboardOwner()
{
    // The notifier watches the connection's socket, so it goes before XCloseDisplay closes that
    // descriptor.
    m_notifier.reset();
    if (m_display)
        XCloseDisplay(m_display);
}

void ScriptedClipboardOwner::answerRequests()
{
    // Drains Xlib's queue completely: events already read into it would not make the socket
    // readable again.
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type != SelectionRequest)
            continue;
        const XSelectionRequestEvent &request = event.xselectionrequest;
        XSelectionEvent answer{};
        answer.type = SelectionNotify;
        answer.display = m_display;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.time = request.time;
        answer.property = request.property;
        if (request.target == m_targets.first()) {
            // Xlib takes format 32 data as an array of long, even where long has 64 bits, and
            // counts items, not bytes: TARGETS plus one name is 2.
            const std::vector<long> atoms(m_targets.begin(), m_targets.end());
            XChangeProperty(m_display, request.requestor, request.property, XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char *>(atoms.data()),
                            int(atoms.size()));
        } else {
            XChangeProperty(
                m_display, request.requestor, request.property, request.target, 8, PropModeReplace,
                reinterpret_cast<const unsigned char *>(m_bytes.constData()), int(m_bytes.size()));
        }
        // Sent after the property is written, because the requestor reads the property on this
        // event.
        XSendEvent(m_display, request.requestor, False, NoEventMask,
                   reinterpret_cast<XEvent *>(&answer));
        XSync(m_display, False);
    }
}
