#include "platform/x11/X11ClipboardSource.h"

#include "platform/logging/LogCategories.h"
#include "platform/x11/X11Connection.h"

#include <QHash>
#include <QMimeDatabase>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <array>
#include <deque>
#include <vector>

namespace {

// An answer: bytes (format 8), or the names of atoms (a TARGETS list).
struct Reply
{
    QByteArray bytes;
    QStringList atomNames;
};

// Each request gets the next of these properties, so that a late answer to a request
// given up on is not taken for the answer to the next.
constexpr std::array<const char *, 4> replyPropertyNames = {
    "DROPKILN_CLIPBOARD_0", "DROPKILN_CLIPBOARD_1", "DROPKILN_CLIPBOARD_2", "DROPKILN_CLIPBOARD_3"};

// The targets worth naming: every image type and the file lists of file managers. Atoms
// are named from this table, never by asking the server: an owner may list atoms that do
// not exist, and Xlib's answer to naming one of those is to end the program.
QByteArrayList namedTargets()
{
    QByteArrayList names{"text/uri-list", "x-special/gnome-copied-files"};
    for (const QMimeType &type : QMimeDatabase().allMimeTypes()) {
        if (type.name().startsWith(QLatin1String("image/")))
            names.append(type.name().toUtf8());
    }
    return names;
}

} // namespace

struct X11ClipboardSource::Private
{
    X11ClipboardSource *self = nullptr;
    std::shared_ptr<X11Connection> connection;
    Display *display = nullptr;
    int fixesEventBase = 0;
    Atom clipboard = None;
    Atom targets = None;
    Atom incrType = None;
    std::array<Atom, replyPropertyNames.size()> replyProperties{};
    std::size_t nextProperty = 0;
    QHash<Atom, QString> targetNames;
    // An unmapped window of our own that owners write their answers to.
    Window requestor = None;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer answerTimer;
    QTimer transferTimer;

    struct Request
    {
        Atom target = None;
        qsizetype maxBytes = 0;
        std::function<void(std::optional<Reply>)> done;
        Atom property = None;
        bool receivingPieces = false;
        QByteArray pieces;
    };
    std::deque<Request> queue; // the first one is under way
    bool underWay = false;

    void startNext();
    // Ends the request under way with reply and starts the next.
    void finish(std::optional<Reply> reply);
    void handleAnswer(const XSelectionEvent &answer);
    void handlePiece(const XPropertyEvent &event);

    struct Read
    {
        std::optional<Reply> reply;
        bool comesInPieces = false;
    };
    // Reads and deletes the property (which asks an owner sending pieces for the next one).
    Read takeProperty(Atom property, qsizetype maxBytes) const;
    // The names of the targets among atoms that a paste can use, in their order.
    QStringList namesOf(const std::vector<Atom> &atoms) const;
};

std::unique_ptr<X11ClipboardSource>
X11ClipboardSource::create(std::shared_ptr<X11Connection> connection, QObject *parent)
{
    auto d = std::make_unique<Private>();
    Display *display = connection->display();
    d->connection = std::move(connection);
    d->display = display;
    int fixesErrorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XFixesQueryExtension(display, &d->fixesEventBase, &fixesErrorBase) ||
        !XFixesQueryVersion(display, &major, &minor) || major < 1) {
        qCWarning(lcX11, "The X server has no XFixes: the clipboard is read through Qt");
        return nullptr;
    }
    d->clipboard = d->connection->atom("CLIPBOARD");
    d->targets = d->connection->atom("TARGETS");
    d->incrType = d->connection->atom("INCR");
    for (std::size_t i = 0; i < replyPropertyNames.size(); ++i)
        d->replyProperties[i] = d->connection->atom(replyPropertyNames[i]);
    QByteArrayList names = namedTargets();
    std::vector<char *> nameData;
    for (QByteArray &name : names)
        nameData.push_back(name.data());
    std::vector<Atom> atoms(nameData.size(), None);
    // One round trip for all of them.
    if (XInternAtoms(display, nameData.data(), int(nameData.size()), False, atoms.data())) {
        for (std::size_t i = 0; i < atoms.size(); ++i)
            d->targetNames.insert(atoms[i], QString::fromUtf8(names[qsizetype(i)]));
    }
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    d->requestor = XCreateWindow(display, root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                 CopyFromParent, 0, &attributes);
    // An owner that sends its answer in pieces writes each into the property.
    XSelectInput(display, d->requestor, PropertyChangeMask);
    XFixesSelectSelectionInput(display, root, d->clipboard,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XFlush(display);
    return std::unique_ptr<X11ClipboardSource>(new X11ClipboardSource(std::move(d), parent));
}

X11ClipboardSource::X11ClipboardSource(std::unique_ptr<Private> data, QObject *parent)
    : ClipboardSource(parent)
    , d(std::move(data))
{
    d->self = this;
    d->notifier =
        std::make_unique<QSocketNotifier>(ConnectionNumber(d->display), QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this,
            &X11ClipboardSource::processEvents);
    d->answerTimer.setSingleShot(true);
    d->answerTimer.setInterval(answerDeadline);
    d->transferTimer.setSingleShot(true);
    d->transferTimer.setInterval(transferDeadline);
    const auto giveUp = [this](const char *what) {
        if (!d->underWay)
            return;
        qCWarning(lcX11, "The clipboard's owner did not %s in time; taking it as offering nothing",
                  what);
        d->finish(std::nullopt);
    };
    connect(&d->answerTimer, &QTimer::timeout, this, [giveUp] { giveUp("answer"); });
    connect(&d->transferTimer, &QTimer::timeout, this, [giveUp] { giveUp("finish its answer"); });
    processEvents();
}

X11ClipboardSource::~X11ClipboardSource()
{
    d->notifier.reset();
    XDestroyWindow(d->display, d->requestor);
    XFlush(d->display);
}

void X11ClipboardSource::requestTargets(TargetsHandler handler)
{
    Private::Request request;
    request.target = d->targets;
    request.maxBytes = 1024 * 1024;
    request.done = [handler = std::move(handler)](const std::optional<Reply> &reply) {
        handler(reply ? reply->atomNames : QStringList());
    };
    d->queue.push_back(std::move(request));
    d->startNext();
}

void X11ClipboardSource::requestData(const QString &target, qsizetype maxBytes, DataHandler handler)
{
    const QByteArray name = target.toUtf8();
    Private::Request request;
    request.target = d->connection->atom(name.constData());
    request.maxBytes = maxBytes;
    request.done = [handler = std::move(handler)](const std::optional<Reply> &reply) {
        handler(reply ? std::optional(reply->bytes) : std::nullopt);
    };
    d->queue.push_back(std::move(request));
    d->startNext();
}

void X11ClipboardSource::processEvents()
{
    while (XPending(d->display) > 0) {
        XEvent event;
        XNextEvent(d->display, &event);
        if (event.type == d->fixesEventBase + XFixesSelectionNotify) {
            if (reinterpret_cast<const XFixesSelectionNotifyEvent &>(event).selection ==
                d->clipboard)
                Q_EMIT changed();
        } else if (event.type == SelectionNotify && event.xselection.requestor == d->requestor) {
            d->handleAnswer(event.xselection);
        } else if (event.type == PropertyNotify && event.xproperty.window == d->requestor) {
            d->handlePiece(event.xproperty);
        }
    }
}

void X11ClipboardSource::Private::startNext()
{
    if (underWay || queue.empty())
        return;
    Request &request = queue.front();
    request.property = replyProperties[nextProperty];
    nextProperty = (nextProperty + 1) % replyProperties.size();
    // Whatever a late answer left there must not pass for this one.
    XDeleteProperty(display, requestor, request.property);
    XConvertSelection(display, clipboard, request.target, request.property, requestor, CurrentTime);
    // XFlush was seen to leave the request unsent until the next round trip.
    XSync(display, False);
    underWay = true;
    // The round trip may have left events in Xlib's queue, where the socket notifier no
    // longer sees them.
    if (XEventsQueued(display, QueuedAlready) > 0) {
        QMetaObject::invokeMethod(self, &X11ClipboardSource::processEvents, Qt::QueuedConnection);
    }
    answerTimer.start();
    transferTimer.start();
}

void X11ClipboardSource::Private::finish(std::optional<Reply> reply)
{
    answerTimer.stop();
    transferTimer.stop();
    Request request = std::move(queue.front());
    queue.pop_front();
    underWay = false;
    startNext();
    request.done(std::move(reply));
}

void X11ClipboardSource::Private::handleAnswer(const XSelectionEvent &answer)
{
    if (!underWay || answer.selection != clipboard)
        return;
    Request &request = queue.front();
    if (answer.property == None) {
        // A refusal names no property: it is ours when it names our target.
        if (answer.target == request.target)
            finish(std::nullopt);
        return;
    }
    if (answer.property != request.property || request.receivingPieces)
        return; // late, for a request given up on
    Read read = takeProperty(request.property, request.maxBytes);
    if (read.comesInPieces) {
        // Deleting the INCR property asked for the first piece.
        request.receivingPieces = true;
        answerTimer.start();
        return;
    }
    finish(std::move(read.reply));
}

void X11ClipboardSource::Private::handlePiece(const XPropertyEvent &event)
{
    if (!underWay || event.state != PropertyNewValue)
        return;
    Request &request = queue.front();
    if (!request.receivingPieces || event.atom != request.property)
        return;
    const Read piece = takeProperty(request.property, request.maxBytes - request.pieces.size());
    if (!piece.reply || piece.comesInPieces) {
        qCWarning(lcX11, "The clipboard's owner sent a piece that cannot be read or is too large");
        finish(std::nullopt);
        return;
    }
    // An empty piece is the last.
    if (piece.reply->bytes.isEmpty()) {
        finish(Reply{std::move(request.pieces), {}});
        return;
    }
    request.pieces += piece.reply->bytes;
    answerTimer.start();
}

X11ClipboardSource::Private::Read
X11ClipboardSource::Private::takeProperty(Atom property, qsizetype maxBytes) const
{
    Atom type = None;
    int format = 0;
    unsigned long itemCount = 0;
    unsigned long bytesAfter = 0;
    unsigned char *data = nullptr;
    // A little more than allowed is asked for, so that a larger answer shows as one.
    const long length = long(maxBytes / 4 + 1);
    const int status =
        XGetWindowProperty(display, requestor, property, 0, length, True, AnyPropertyType, &type,
                           &format, &itemCount, &bytesAfter, &data);
    if (status != Success)
        return {};
    Read read;
    if (type == incrType) {
        read.comesInPieces = true;
    } else if (bytesAfter > 0) {
        XDeleteProperty(display, requestor, property);
    } else if (type == XA_ATOM && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const auto *atoms = reinterpret_cast<const long *>(data);
        read.reply = Reply{{}, namesOf(std::vector<Atom>(atoms, atoms + itemCount))};
    } else if (format == 8 && qsizetype(itemCount) <= maxBytes) {
        read.reply = Reply{data ? QByteArray(reinterpret_cast<const char *>(data),
                                             static_cast<qsizetype>(itemCount))
                                : QByteArray(),
                           {}};
    }
    if (data)
        XFree(data);
    return read;
}

QStringList X11ClipboardSource::Private::namesOf(const std::vector<Atom> &atoms) const
{
    QStringList names;
    for (const Atom atom : atoms) {
        const auto name = targetNames.constFind(atom);
        if (name != targetNames.cend() && !names.contains(*name))
            names.append(*name);
    }
    return names;
}
