#include "platform/x11/X11DragWatcher.h"

#include "platform/desktop/UriList.h"
#include "platform/logging/LogCategories.h"
#include "platform/x11/X11Connection.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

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

// A source that refuses this many requests offers no file list (a text drag, say).
constexpr int maximumRequests = 48;
// A refused request is repeated this often while the pointer rests: the source may not
// have seen the latest motion yet when it refused.
constexpr std::chrono::milliseconds retryInterval{25};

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
    QTimer answerTimer;
    QTimer retryTimer;

    qint64 changeCount = 0;
    ReadDragData dragData; // of the drag that changeCount counts
    bool primaryButtonDown = false;
    Time latestMotionTime = CurrentTime;
    bool processingScheduled = false;

    // The drag whose file list is being asked for; it is counted once that is settled.
    struct PendingRead
    {
        Time requestTime = CurrentTime;
        bool awaitingAnswer = false;
        bool triedWithoutTime = false;
        bool receivingPieces = false; // an INCR transfer: awaitingAnswer until the last
        QByteArray pieces;
        int requests = 0;
    };
    std::optional<PendingRead> pending;

    bool queryPrimaryButton() const;
    void request(Time time);
    // A drag is settled: count it, with what it offers. Returns whether the pointer is
    // being dragged, so that the caller lets the monitor look at once.
    bool settle(std::optional<QList<QUrl>> urls);
    bool handleAnswer(const XSelectionEvent &answer);
    bool handleMotion(Time time);
    bool handlePiece(const XPropertyEvent &event);

    struct Reply
    {
        std::optional<QByteArray> bytes;
        bool comesInPieces = false;
    };
    // Reads and deletes the answer's property (which tells a source sending pieces to send
    // the next one).
    Reply takeReply() const;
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
    // A source that sends its answer in pieces writes each into the property.
    XSelectInput(display, d->requestor, PropertyChangeMask);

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
    d->answerTimer.setSingleShot(true);
    d->answerTimer.setInterval(answerDeadline);
    connect(&d->answerTimer, &QTimer::timeout, this, &X11DragWatcher::giveUpOnSilentSource);
    d->retryTimer.setSingleShot(true);
    d->retryTimer.setInterval(retryInterval);
    connect(&d->retryTimer, &QTimer::timeout, this, [this] {
        if (d->pending && !d->pending->awaitingAnswer)
            d->request(d->latestMotionTime);
    });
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
            // GTK gives the selection up when its drag ends: that is no new drag.
            if (ownerChange.selection != d->dragSelection || ownerChange.owner == None)
                continue;
            qCDebug(lcX11) << "Drag selection taken by window" << ownerChange.owner << "at"
                           << ownerChange.selection_timestamp;
            // A drag still being asked about is superseded; its late answer is dropped.
            d->pending.emplace();
            d->request(ownerChange.selection_timestamp);
        } else if (event.type == SelectionNotify && event.xselection.requestor == d->requestor) {
            dragged = d->handleAnswer(event.xselection) || dragged;
        } else if (event.type == PropertyNotify && event.xproperty.window == d->requestor) {
            dragged = d->handlePiece(event.xproperty) || dragged;
        } else if (event.type == GenericEvent && event.xcookie.extension == d->inputOpcode &&
                   XGetEventData(d->display, &event.xcookie)) {
            const auto *raw = static_cast<const XIRawEvent *>(event.xcookie.data);
            switch (event.xcookie.evtype) {
            case XI_RawButtonPress:
            case XI_RawButtonRelease:
                // Raw events carry physical button numbers; the pointer's state has the
                // logical ones, so a left-handed mapping is respected.
                d->primaryButtonDown = d->queryPrimaryButton();
                // A drag that ended before its source answered offers nothing.
                if (!d->primaryButtonDown && d->pending && !d->pending->awaitingAnswer)
                    d->settle(std::nullopt);
                break;
            case XI_RawMotion:
                dragged = d->handleMotion(raw->time) || dragged;
                break;
            default:
                break;
            }
            XFreeEventData(d->display, &event.xcookie);
        }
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

void X11DragWatcher::giveUpOnSilentSource()
{
    if (!d->pending || !d->pending->awaitingAnswer)
        return;
    qCWarning(lcX11) << "The drag source did not answer within" << answerDeadline.count()
                     << "ms; taking the drag as offering nothing";
    if (d->settle(std::nullopt))
        Q_EMIT leftMouseDragged();
}

void X11DragWatcher::Private::request(Time time)
{
    // Qt drag sources refuse to list their targets, so the list is asked for directly.
    qCDebug(lcX11) << "Asking the drag source for its file list with time" << time;
    XConvertSelection(display, dragSelection, uriListTarget, replyProperty, requestor, time);
    XFlush(display);
    pending->requestTime = time;
    pending->awaitingAnswer = true;
    ++pending->requests;
    answerTimer.start();
}

bool X11DragWatcher::Private::settle(std::optional<QList<QUrl>> urls)
{
    answerTimer.stop();
    retryTimer.stop();
    pending.reset();
    ++changeCount;
    dragData.set(std::move(urls));
    qCDebug(lcX11) << "Drag" << changeCount << "offers"
                   << dragData.urls().value_or(QList<QUrl>()).size() << "URLs";
    return primaryButtonDown;
}

bool X11DragWatcher::Private::handleAnswer(const XSelectionEvent &answer)
{
    // Answers carry their request's time; any other is late, for a superseded request.
    if (!pending || !pending->awaitingAnswer || answer.selection != dragSelection ||
        answer.time != pending->requestTime)
        return false;
    pending->awaitingAnswer = false;
    answerTimer.stop();
    if (answer.property != None) {
        const Reply reply = takeReply();
        if (reply.comesInPieces) {
            // Deleting the INCR property asked for the first piece.
            pending->awaitingAnswer = true;
            pending->receivingPieces = true;
            answerTimer.start();
            return false;
        }
        return settle(reply.bytes ? std::optional(parseUriList(*reply.bytes)) : std::nullopt);
    }
    // Sources differ in which request time they answer. GTK answers any. Qt answers only
    // the time of its latest XdndPosition message: the ownership time at the very start,
    // later the time of the motion it last sent one for. So a refusal is followed by a
    // request without a time, then by one for the latest motion, again at each motion or
    // shortly, until one is answered, the button is up or the source has refused too often.
    if (!pending->triedWithoutTime) {
        pending->triedWithoutTime = true;
        request(CurrentTime);
        return false;
    }
    if (!primaryButtonDown || pending->requests >= maximumRequests) {
        qCDebug(lcX11, "The drag source offers no text/uri-list");
        return settle(std::nullopt);
    }
    if (latestMotionTime != answer.time)
        request(latestMotionTime);
    else
        retryTimer.start();
    return false;
}

bool X11DragWatcher::Private::handlePiece(const XPropertyEvent &event)
{
    if (!pending || !pending->receivingPieces || event.atom != replyProperty ||
        event.state != PropertyNewValue)
        return false;
    const Reply piece = takeReply();
    if (!piece.bytes || piece.comesInPieces) {
        qCWarning(lcX11, "The drag source sent a piece of its file list that cannot be read");
        return settle(std::nullopt);
    }
    // An empty piece is the last.
    if (piece.bytes->isEmpty())
        return settle(parseUriList(pending->pieces));
    if (pending->pieces.size() + piece.bytes->size() > maximumFileListBytes) {
        qCWarning(lcX11) << "The drag's file list is larger than" << maximumFileListBytes
                         << "bytes; taking the drag as offering nothing";
        return settle(std::nullopt);
    }
    pending->pieces += *piece.bytes;
    answerTimer.start();
    return false;
}

bool X11DragWatcher::Private::handleMotion(Time time)
{
    latestMotionTime = time;
    if (pending && !pending->awaitingAnswer) {
        retryTimer.stop();
        request(time);
    }
    return primaryButtonDown;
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

X11DragWatcher::Private::Reply X11DragWatcher::Private::takeReply() const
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
        return {};
    Reply reply;
    if (type == incrType)
        reply.comesInPieces = true;
    else if (format == 8)
        reply.bytes = data ? QByteArray(reinterpret_cast<const char *>(data),
                                        static_cast<qsizetype>(itemCount))
                           : QByteArray();
    else
        qCWarning(lcX11) << "The drag source answered with a list of format" << format;
    if (data)
        XFree(data);
    return reply;
}
