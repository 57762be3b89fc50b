#include "platform/x11/X11DragWatcher.h"

#include "platform/desktop/UriList.h"
#include "platform/logging/LogCategories.h"
#include "platform/x11/X11Connection.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>

#include <climits>
#include <optional>

namespace {

class ReadDragData final : public DragData
{
public:
    std::optional<QList<QUrl>> urls() const override { return m_urls; }
    void set(std::optional<QList<QUrl>> urls) { m_urls = std::move(urls); }

private:
    std::optional<QList<QUrl>> m_urls;
};

} // namespace

struct X11DragWatcher::Private
{
    std::shared_ptr<X11Connection> connection;
    Display *display = nullptr;
    Window root = None;
    int fixesEventBase = 0;
    int inputOpcode = 0;
    Atom dragSelection = None;
    Atom uriListTarget = None;
    Atom incrType = None;
    Atom replyProperty = None;
    // An unmapped window of our own that the drag source writes its answer to.
    Window requestor = None;
    std::unique_ptr<QSocketNotifier> notifier;

    qint64 changeCount = 0;
    Window owner = None;
    Time ownershipTime = CurrentTime;
    // Server times of the latest pointer motions, the newest last: the times a Qt drag
    // source may want to see on a request.
    QList<Time> motionTimes;
    bool primaryButtonDown = false;

    // Read once per change count.
    ReadDragData dragData;
    qint64 dragDataChangeCount = -1;
    bool processingScheduled = false;

    bool queryPrimaryButton() const;
    void rememberMotion(Time time);
    std::optional<QList<QUrl>> readUriList() const;
    std::optional<XSelectionEvent> awaitAnswer(Time requestTime,
                                               const QDeadlineTimer &deadline) const;
    std::optional<QByteArray> takeReply() const;
};

std::unique_ptr<X11DragWatcher> X11DragWatcher::create(std::shared_ptr<X11Connection> connection,
                                                       QObject *parent)
{
    auto d = std::make_unique<Private>();
    Display *display = connection->display();
    d->connection = std::move(connection);
    d->display = display;
    d->root = DefaultRootWindow(display);

    int fixesErrorBase = 0;
    int fixesMajor = 0;
    int fixesMinor = 0;
    if (!XFixesQueryExtension(display, &d->fixesEventBase, &fixesErrorBase) ||
        !XFixesQueryVersion(display, &fixesMajor, &fixesMinor) || fixesMajor < 1) {
        qCWarning(lcX11, "The X server has no XFixes: drags of other programs cannot be seen");
        return nullptr;
    }
    int inputEvent = 0;
    int inputError = 0;
    int inputMajor = 2;
    int inputMinor = 2;
    if (!XQueryExtension(display, "XInputExtension", &d->inputOpcode, &inputEvent, &inputError) ||
        XIQueryVersion(display, &inputMajor, &inputMinor) != Success ||
        (inputMajor == 2 && inputMinor < 1)) {
        qCWarning(lcX11, "The X server has no XInput 2.1: drags of other programs cannot be seen");
        return nullptr;
    }

    d->dragSelection = d->connection->atom("XdndSelection");
    d->uriListTarget = d->connection->atom("text/uri-list");
    d->incrType = d->connection->atom("INCR");
    d->replyProperty = d->connection->atom("DROPKILN_DRAG_URI_LIST");
    XSetWindowAttributes attributes{};
    d->requestor = XCreateWindow(display, d->root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                 CopyFromParent, 0, &attributes);

    XFixesSelectSelectionInput(display, d->root, d->dragSelection,
                               XFixesSetSelectionOwnerNotifyMask);
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawMotion);
    XISetMask(mask, XI_RawButtonPress);
    XISetMask(mask, XI_RawButtonRelease);
    XIEventMask eventMask{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
    XISelectEvents(display, d->root, &eventMask, 1);
    d->primaryButtonDown = d->queryPrimaryButton();

    return std::unique_ptr<X11DragWatcher>(new X11DragWatcher(std::move(d), parent));
}

X11DragWatcher::X11DragWatcher(std::unique_ptr<Private> data, QObject *parent)
    : DragWatcher(parent)
    , d(std::move(data))
{
    d->notifier =
        std::make_unique<QSocketNotifier>(ConnectionNumber(d->display), QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this,
            &X11DragWatcher::processQueuedEvents);
    processQueuedEvents();
}

X11DragWatcher::~X11DragWatcher()
{
    d->notifier.reset();
    XDestroyWindow(d->display, d->requestor);
    XFlush(d->display);
}

qint64 X11DragWatcher::changeCount() const
{
    return d->changeCount;
}

const DragData &X11DragWatcher::dragData() const
{
    if (d->dragDataChangeCount != d->changeCount) {
        d->dragDataChangeCount = d->changeCount;
        d->dragData.set(d->readUriList());
        processQueuedEventsLater();
    }
    return d->dragData;
}

bool X11DragWatcher::isPrimaryButtonDown() const
{
    const bool down = d->queryPrimaryButton();
    processQueuedEventsLater();
    return down;
}

void X11DragWatcher::processQueuedEvents()
{
    d->processingScheduled = false;
    bool dragged = false;
    while (XPending(d->display) > 0) {
        XEvent event;
        XNextEvent(d->display, &event);
        if (event.type == d->fixesEventBase + XFixesSelectionNotify) {
            const auto &ownerChange = reinterpret_cast<const XFixesSelectionNotifyEvent &>(event);
            if (ownerChange.selection != d->dragSelection)
                continue;
            // GTK gives the selection up when its drag ends: that is no new drag.
            if (ownerChange.owner == None)
                continue;
            ++d->changeCount;
            d->owner = ownerChange.owner;
            d->ownershipTime = ownerChange.selection_timestamp;
            qCDebug(lcX11) << "Drag selection taken by window" << ownerChange.owner << "at"
                           << ownerChange.selection_timestamp << "- change count" << d->changeCount;
        } else if (event.type == GenericEvent && event.xcookie.extension == d->inputOpcode &&
                   XGetEventData(d->display, &event.xcookie)) {
            switch (event.xcookie.evtype) {
            case XI_RawButtonPress:
            case XI_RawButtonRelease:
                // Raw events carry physical button numbers; the pointer's state has the
                // logical ones, so a left-handed mapping is respected.
                d->primaryButtonDown = d->queryPrimaryButton();
                break;
            case XI_RawMotion:
                d->rememberMotion(static_cast<const XIRawEvent *>(event.xcookie.data)->time);
                dragged = dragged || d->primaryButtonDown;
                break;
            default:
                break;
            }
            XFreeEventData(d->display, &event.xcookie);
        }
        // Anything else (a late answer to a request that ran out of time) is dropped.
    }
    // One signal per batch: the receiver only compares a count.
    if (dragged)
        Q_EMIT leftMouseDragged();
}

void X11DragWatcher::processQueuedEventsLater() const
{
    if (d->processingScheduled || XEventsQueued(d->display, QueuedAlready) == 0)
        return;
    d->processingScheduled = true;
    QMetaObject::invokeMethod(const_cast<X11DragWatcher *>(this),
                              &X11DragWatcher::processQueuedEvents, Qt::QueuedConnection);
}

void X11DragWatcher::Private::rememberMotion(Time time)
{
    if (!motionTimes.isEmpty() && motionTimes.constLast() == time)
        return;
    if (motionTimes.size() == 32)
        motionTimes.removeFirst();
    motionTimes.append(time);
}

bool X11DragWatcher::Private::queryPrimaryButton() const
{
    Window rootReturn = None;
    Window child = None;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int buttons = 0;
    XQueryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &windowX, &windowY, &buttons);
    return (buttons & Button1Mask) != 0;
}

std::optional<QList<QUrl>> X11DragWatcher::Private::readUriList() const
{
    if (owner == None)
        return std::nullopt;
    // Sources differ in which request time they answer. GTK answers any. Qt answers only
    // the time of its latest XdndPosition message, which is the ownership time at the very
    // start (when the monitor reads), later the time of the last motion it sent one for:
    // that was over a drop target, possibly a while ago. A refusal comes at once, so each
    // further guess costs one round trip, and the deadline bounds them all.
    QList<Time> requestTimes{ownershipTime};
    requestTimes.append(CurrentTime);
    for (auto time = motionTimes.crbegin(); time != motionTimes.crend(); ++time) {
        if (!requestTimes.contains(*time))
            requestTimes.append(*time);
    }
    // Qt drag sources refuse to list their targets, so the list is asked for directly.
    const QDeadlineTimer deadline(answerDeadline);
    for (const Time requestTime : requestTimes) {
        XConvertSelection(display, dragSelection, uriListTarget, replyProperty, requestor,
                          requestTime);
        const std::optional<XSelectionEvent> answer = awaitAnswer(requestTime, deadline);
        if (!answer) {
            qCWarning(lcX11) << "The drag source did not answer within" << answerDeadline.count()
                             << "ms; taking the drag as offering nothing";
            return std::nullopt;
        }
        if (answer->property == None)
            continue;
        qCDebug(lcX11) << "The drag source answered a request made with time" << requestTime;
        const std::optional<QByteArray> list = takeReply();
        if (!list)
            return std::nullopt;
        return parseUriList(*list);
    }
    qCDebug(lcX11, "The drag source offers no text/uri-list");
    return std::nullopt;
}

std::optional<XSelectionEvent>
X11DragWatcher::Private::awaitAnswer(Time requestTime, const QDeadlineTimer &deadline) const
{
    XEvent event;
    for (;;) {
        // Searches what Xlib holds and what the socket has, without blocking.
        while (XCheckTypedWindowEvent(display, requestor, SelectionNotify, &event)) {
            const XSelectionEvent &answer = event.xselection;
            // An answer to an earlier request that ran out of time carries that
            // request's time.
            if (answer.selection == dragSelection &&
                (answer.time == requestTime || answer.time == CurrentTime))
                return answer;
        }
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            return std::nullopt;
        pollfd socket{ConnectionNumber(display), POLLIN, 0};
        ::poll(&socket, 1, static_cast<int>(remaining));
    }
}

std::optional<QByteArray> X11DragWatcher::Private::takeReply() const
{
    Atom type = None;
    int format = 0;
    unsigned long itemCount = 0;
    unsigned long bytesAfter = 0;
    unsigned char *data = nullptr;
    const int status =
        XGetWindowProperty(display, requestor, replyProperty, 0, LONG_MAX / 4, True,
                           AnyPropertyType, &type, &format, &itemCount, &bytesAfter, &data);
    if (status != Success)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    if (type == incrType)
        qCWarning(lcX11, "The drag source sends its file list in pieces; that is not read");
    else if (format == 8 && data)
        bytes = QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(itemCount));
    else
        qCWarning(lcX11) << "The drag source answered with a list of format" << format;
    if (data)
        XFree(data);
    return bytes;
}
