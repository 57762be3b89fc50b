/*
 * Looks up windows, properties and pixels over a private Xlib connection and turns Xlib's results
 * into Qt values. Searches walk the window tree from the root and test each window against the
 * query, while property getters share one raw reader and then decode by type or format. An error
 * handler that ignores X errors lets failed queries come back as empty results, so callers handle
 * a vanished window as a normal answer. The methods use the connection without checking it, so
 * isOpen() must be true before they are called.
 */
#include "X11Client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace {

// Windows come and go while the test looks at them; a BadWindow from a query is an
// answer ("gone"), not a reason to end the test process as Xlib's default handler would.
int ignoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

// Lets unique_ptr own memory that Xlib allocated, which must go back through XFree rather than
// delete.
struct XFreeDeleter
{
    void operator()(void *data) const
    {
        if (data)
            XFree(data);
    }
};

// One property as the server returned it. format is the item size in bits (8, 16 or 32) and count
// is in items, not bytes.
struct Property
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    std::unique_ptr<unsigned char, XFreeDeleter> data;
};

// The length is counted in 32-bit units, so 1 << 20 reads at most 4 MiB; a longer value comes back
// cut to that.
std::optional<Property> readProperty(Display *display, Window window, Atom name)
{
    Property property;
    unsigned long bytesAfter = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, name, 0, 1 << 20, False, AnyPropertyType,
                           &property.type, &property.format, &property.count, &bytesAfter,
                           &data) != Success)
        return std::nullopt;
    // Owned before the type is looked at, so the early return below frees it too.
    property.data.reset(data);
    // A property the window does not have still yields Success, with type 0 (None).
    if (property.type == 0)
        return std::nullopt;
    return property;
}

// Xlib hands 32-bit property items over as longs.
QList<unsigned long> longItems(const Property &property)
{
    QList<unsigned long> items;
    // Smaller formats are packed as chars or shorts; reading them as longs would run past the
    // buffer.
    if (property.format != 32)
        return items;
    const auto *values = reinterpret_cast<const unsigned long *>(property.data.get());
    for (unsigned long i = 0; i < property.count; ++i)
        items.append(values[i]);
    return items;
}

// Copies the pixels, so the result does not depend on the XImage. Only depth 32 keeps its alpha;
// other depths come out opaque.
QImage toQImage(XImage *image, int depth)
{
    // This layout matches a QImage row on a little-endian machine, so whole rows can be copied.
    // Anything else goes pixel by pixel through XGetPixel.
    const bool direct32 = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
                          image->green_mask == 0xff00 && image->blue_mask == 0xff &&
                          image->byte_order == LSBFirst;
    const QImage::Format format =
        depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    QImage result(image->width, image->height, format);
    for (int y = 0; y < image->height; ++y) {
        auto *row = reinterpret_cast<quint32 *>(result.scanLine(y));
        if (direct32) {
            // Rows may be padded in the XImage: each starts at y * bytes_per_line, but only width
            // * 4 bytes are pixels.
            std::memcpy(row, image->data + qsizetype(y) * image->bytes_per_line,
                        size_t(image->width) * 4);
            continue;
        }
        for (int x = 0; x < image->width; ++x)
            row[x] = quint32(XGetPixel(image, x, y)) | (depth == 32 ? 0u : 0xff000000u);
    }
    if (depth != 32) {
        // The unused byte of a 24-bit visual may hold anything.
        for (int y = 0; y < result.height(); ++y) {
            auto *row = reinterpret_cast<quint32 *>(result.scanLine(y));
            for (int x = 0; x < result.width(); ++x)
                row[x] |= 0xff000000u;
        }
    }
    return result;
}

} // namespace

X11Client::X11Client(const QString &displayName)
{
    // Xlib keeps one error handler for the whole process, so this also covers other Xlib
    // connections, not just this one.
    XSetErrorHandler(ignoreXErrors);
    m_display = XOpenDisplay(displayName.toLocal8Bit().constData());
}

X11Client::~X11Client()
{
    if (m_display)
        XCloseDisplay(m_display);
}

XWindow X11Client::root() const
{
    return DefaultRootWindow(m_display);
}

unsigned long X11Client::atom(const char *name) const
{
    // False means the atom is created when the server does not know it, so a name never used
    // before still gives a valid atom.
    return XInternAtom(m_display, name, False);
}

// Every field that is set must match. The viewable check comes last, which spares a round trip for
// windows already ruled out.
bool X11Client::matches(XWindow window, const WindowQuery &query) const
{
    if (!query.wmClass.isEmpty()) {
        XClassHint hint{};
        if (!XGetClassHint(m_display, window, &hint))
            return false;
        const bool classMatches =
            (hint.res_name && query.wmClass == QLatin1String(hint.res_name)) ||
            (hint.res_class && query.wmClass == QLatin1String(hint.res_class));
        // Xlib gave both strings to the caller, so they are freed before the early return for a
        // mismatch.
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (!classMatches)
            return false;
    }
    // A window without a title gives an empty optional, which differs from any string and so does
    // not match.
    if (!query.title.isEmpty() && title(window) != query.title)
        return false;
    return !query.viewableOnly || isViewable(window);
}

// Depth first, adding a window before its children. Siblings come in the order XQueryTree gives,
// bottom of the stack first.
void X11Client::collect(XWindow window, const WindowQuery &query, QList<XWindow> &found) const
{
    if (matches(window, query))
        found.append(window);
    Window rootReturn = 0;
    Window parentReturn = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    // A window that vanished since its parent was listed ends only this branch; the rest of the
    // walk goes on.
    if (!XQueryTree(m_display, window, &rootReturn, &parentReturn, &children, &count))
        return;
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    for (unsigned int i = 0; i < count; ++i)
        collect(children[i], query, found);
}

QList<XWindow> X11Client::findWindows(const WindowQuery &query) const
{
    QList<XWindow> found;
    collect(root(), query, found);
    // The walk starts at the root, which can match too: anyViewable() does so, as the root is
    // always mapped.
    found.removeAll(root());
    return found;
}

std::optional<XWindow> X11Client::findWindow(const WindowQuery &query) const
{
    const QList<XWindow> found = findWindows(query);
    if (found.isEmpty())
        return std::nullopt;
    // Parents precede children in the list, so when a top-level window and its child both match,
    // the top-level one is returned.
    return found.first();
}

QList<WindowSummary> X11Client::viewableWindows() const
{
    QList<WindowSummary> summaries;
    const QList<XWindow> windows = findWindows(WindowQuery::anyViewable());
    for (XWindow window : windows) {
        // Each value is a separate query. A window that vanishes before them has neither class nor
        // title and is dropped below.
        WindowSummary summary{window, wmClass(window).value_or(QString()),
                              title(window).value_or(QString()), geometry(window)};
        if (!summary.wmClass.isEmpty() || !summary.title.isEmpty())
            summaries.append(summary);
    }
    return summaries;
}

bool X11Client::exists(XWindow window) const
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(m_display, window, &attributes) != 0;
}

bool X11Client::isViewable(XWindow window) const
{
    XWindowAttributes attributes{};
    // IsViewable needs every ancestor mapped as well, so a mapped window inside an unmapped parent
    // gives false.
    return XGetWindowAttributes(m_display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

QRect X11Client::geometry(XWindow window) const
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child = 0;
    // The attributes hold a position relative to the parent, which may be a window manager's
    // frame. Translating the window's own origin gives root coordinates: at 4,24 in a borderless
    // frame at 100,100 it yields 104,124.
    if (!XTranslateCoordinates(m_display, window, root(), 0, 0, &x, &y, &child))
        return {};
    return QRect(x, y, attributes.width, attributes.height);
}

std::optional<XWindow> X11Client::parent(XWindow window) const
{
    Window rootReturn = 0;
    Window parentReturn = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, window, &rootReturn, &parentReturn, &children, &count))
        return std::nullopt;
    if (children)
        XFree(children);
    // Only the root has no parent; Xlib reports that as 0.
    if (parentReturn == 0)
        return std::nullopt;
    return parentReturn;
}

bool X11Client::isAncestorOrSelf(XWindow ancestor, XWindow window) const
{
    // Climbs until parent() is empty, which happens at the root or when a window on the way has
    // gone.
    for (std::optional<XWindow> current = window; current; current = parent(*current)) {
        if (*current == ancestor)
            return true;
    }
    return false;
}

std::optional<QByteArrayList> X11Client::atomListProperty(XWindow window, const char *name) const
{
    const std::optional<Property> property = readProperty(m_display, window, atom(name));
    if (!property || property->type != XA_ATOM)
        return std::nullopt;
    QByteArrayList names;
    for (unsigned long item : longItems(*property)) {
        std::unique_ptr<char, XFreeDeleter> atomName(XGetAtomName(m_display, item));
        // An atom without a readable name adds an empty entry, so positions in the list still
        // agree with the property.
        names.append(atomName ? QByteArray(atomName.get()) : QByteArray());
    }
    return names;
}

std::optional<QList<quint32>> X11Client::cardinalProperty(XWindow window, const char *name) const
{
    const std::optional<Property> property = readProperty(m_display, window, atom(name));
    // Only the format is checked, not the type, so 32-bit properties of other types, such as
    // window ids, can be read too.
    if (!property || property->format != 32)
        return std::nullopt;
    QList<quint32> values;
    for (unsigned long item : longItems(*property))
        values.append(quint32(item));
    return values;
}

std::optional<QString> X11Client::stringProperty(XWindow window, const char *name) const
{
    const std::optional<Property> property = readProperty(m_display, window, atom(name));
    if (!property || property->format != 8)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const char *>(property->data.get());
    const auto length = qsizetype(property->count);
    if (property->type == atom("UTF8_STRING"))
        return QString::fromUtf8(bytes, length);
    return QString::fromLatin1(bytes, length);
}

std::optional<QString> X11Client::wmClass(XWindow window) const
{
    XClassHint hint{};
    if (!XGetClassHint(m_display, window, &hint))
        return std::nullopt;
    QString result = QString::fromLocal8Bit(hint.res_name ? hint.res_name : "") + QLatin1Char('/') +
                     QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
    XFree(hint.res_name);
    XFree(hint.res_class);
    return result;
}

std::optional<QString> X11Client::title(XWindow window) const
{
    // A _NET_WM_NAME that is set but empty still wins; WM_NAME is read only when the first is
    // missing or not 8-bit.
    if (std::optional<QString> name = stringProperty(window, "_NET_WM_NAME"))
        return name;
    return stringProperty(window, "WM_NAME");
}

std::optional<XWindow> X11Client::activeWindow() const
{
    const std::optional<Property> property =
        readProperty(m_display, root(), atom("_NET_ACTIVE_WINDOW"));
    if (!property)
        return std::nullopt;
    const QList<unsigned long> items = longItems(*property);
    // Window 0 in this property means that no window is active.
    if (items.isEmpty() || items.first() == 0)
        return std::nullopt;
    return items.first();
}

std::optional<XWindow> X11Client::inputFocus() const
{
    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(m_display, &focus, &revertTo);
    // Both are special values rather than windows: no focus at all, and focus that follows the
    // pointer.
    if (focus == None || focus == PointerRoot)
        return std::nullopt;
    return focus;
}

std::optional<XWindow> X11Client::selectionOwner(const char *selection) const
{
    const Window owner = XGetSelectionOwner(m_display, atom(selection));
    if (owner == None)
        return std::nullopt;
    return owner;
}

QImage X11Client::grab(std::optional<XWindow> window) const
{
    const Window target = window.value_or(root());
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, target, &attributes) || attributes.width <= 0 ||
        attributes.height <= 0)
        return {};
    XImage *image = XGetImage(m_display, target, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    // The server can refuse the request, for example for a window that is not viewable; the
    // ignored error then shows up as a null image.
    if (!image)
        return {};
    QImage result = toQImage(image, attributes.depth);
    XDestroyImage(image);
    return result;
}

std::optional<QColor> X11Client::pixel(XWindow window, QPoint position) const
{
    // Fetches the whole window for one pixel, so for many pixels call grab() once. position is
    // relative to the window; a failed grab has no valid positions and gives an empty result.
    const QImage image = grab(window);
    if (!image.valid(position))
        return std::nullopt;
    return image.pixelColor(position);
}

XWindow X11Client::mapProbeWindow()
{
    const Window window = XCreateSimpleWindow(m_display, root(), 0, 0, 16, 16, 0, 0, 0);
    XMapWindow(m_display, window);
    // The server has the request now, but a window manager may map the window later; poll
    // isViewable() before relying on it.
    XSync(m_display, False);
    return window;
}

void X11Client::requestIconic(XWindow window)
{
    // This only sends a message to the window manager, so the window may still be viewable on
    // return.
    XIconifyWindow(m_display, window, DefaultScreen(m_display));
    XSync(m_display, False);
}

void X11Client::destroyWindow(XWindow window)
{
    XDestroyWindow(m_display, window);
    XSync(m_display, False);
}
