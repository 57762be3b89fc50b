#include "platform/imaging/VectorSource.h"

#include "platform/files/FileDescriptor.h"
#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/HelperProcess.h"
#include "platform/imaging/Imaging.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <fcntl.h>

using vips::VImage;

namespace {

// Larger SVG files are not drawings a person drops to shrink (compressed ones count as
// inflated).
constexpr qint64 maxDocumentBytes = 64 * 1024 * 1024;
constexpr double pointsPerInch = 72.0;
// librsvg's own limit is a million elements, which takes it about 2 GB.
constexpr qint64 maxElements = 200000;
// Turbulence costs each pixel once per octave, and octaves past a couple of dozen add
// nothing visible; librsvg takes any count.
constexpr double maxTurbulenceOctaves = 24;
constexpr int rgbaBands = 4;
// The largest image cairo draws into.
constexpr int maxCanvasSide = 32767;

template <typename T> struct GObjectDeleter
{
    void operator()(T *object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Compressed documents are inflated here, with the size limit applied to what comes out,
// so a small file cannot inflate into gigabytes inside librsvg.
QByteArray inflatedGzip(const QByteArray &compressed)
{
    GObjectPtr<GInputStream> raw(
        g_memory_input_stream_new_from_data(compressed.constData(), compressed.size(), nullptr));
    GObjectPtr<GZlibDecompressor> decompressor(
        g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP));
    GObjectPtr<GInputStream> stream(
        g_converter_input_stream_new(raw.get(), G_CONVERTER(decompressor.get())));
    QByteArray document;
    char buffer[64 * 1024];
    for (;;) {
        GError *error = nullptr;
        const gssize got =
            g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, &error);
        if (got < 0) {
            const QString message = QString::fromUtf8(error ? error->message : "bad gzip data");
            g_clear_error(&error);
            throw ImagingError(message);
        }
        if (got == 0)
            return document;
        if (document.size() + got > maxDocumentBytes)
            throw ImagingError(QStringLiteral("SVG document too large"));
        document.append(buffer, got);
    }
}

// What librsvg would take too long or too much memory for. Only what the markup itself
// shows is checked; a document the scan cannot follow is left to librsvg.
std::optional<QString> documentProblem(const QByteArray &document)
{
    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(false);
    qint64 elements = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (++elements > maxElements)
            return QStringLiteral("SVG document has too many elements");
        if (reader.name() == QLatin1String("feTurbulence")) {
            const double octaves =
                reader.attributes().value(QLatin1String("numOctaves")).toDouble();
            if (octaves > maxTurbulenceOctaves)
                return QStringLiteral("SVG turbulence with too many octaves");
        }
    }
    return std::nullopt;
}

// cairo draws in 24.8 fixed-point coordinates: a drawing scaled much further than this
// loses its shapes, and what comes out would pass off a wrong picture as the drawing.
bool scaleAccepted(double scale)
{
    return scale >= 0.001 && scale <= 100000.0;
}

// The drawing's RGBA rows, as a bitmap that owns them without a copy.
Bitmap bitmapOf(QByteArray pixels, QSize size)
{
    auto *owner = new QByteArray(std::move(pixels));
    VipsImage *image =
        vips_image_new_from_memory(owner->constData(), size_t(owner->size()), size.width(),
                                   size.height(), rgbaBands, VIPS_FORMAT_UCHAR);
    if (!image) {
        delete owner;
        const QString message = QString::fromUtf8(vips_error_buffer()).trimmed();
        vips_error_clear();
        throw ImagingError(message);
    }
    image->Type = VIPS_INTERPRETATION_sRGB;
    g_signal_connect(image, "postclose", G_CALLBACK(+[](VipsImage *, void *bytes) {
                         delete static_cast<QByteArray *>(bytes);
                     }),
                     owner);
    return makeBitmap(VImage(image));
}

QByteArray readDocument(const QByteArray &path)
{
    const FileDescriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.isOpen())
        throw ImagingError(QString::fromLocal8Bit(std::strerror(errno)));
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw ImagingError(file.errorString());
    if (!file.isSequential() && file.size() > maxDocumentBytes)
        throw ImagingError(QStringLiteral("SVG document too large"));
    QByteArray document = file.read(maxDocumentBytes + 1);
    if (document.size() > maxDocumentBytes)
        throw ImagingError(QStringLiteral("SVG document too large"));
    if (document.isEmpty())
        throw ImagingError(QStringLiteral("empty file"));
    if (document.startsWith("\x1f\x8b"))
        document = inflatedGzip(document);
    if (const auto problem = documentProblem(document))
        throw ImagingError(*problem);
    return document;
}

// The size librsvg gives the document at 72 dpi: its width and height when it has them,
// otherwise the extent of what it draws. The drawing is laid out in a viewport of this size
// and scaled from there.
QSizeF intrinsicSize(const QByteArray &document)
{
    GObjectPtr<GInputStream> stream(
        g_memory_input_stream_new_from_data(document.constData(), document.size(), nullptr));
    GError *error = nullptr;
    GObjectPtr<RsvgHandle> handle(rsvg_handle_new_from_stream_sync(
        stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error));
    if (!handle) {
        const QString message = QString::fromUtf8(error ? error->message : "not an SVG document");
        g_clear_error(&error);
        throw ImagingError(message);
    }
    rsvg_handle_set_dpi(handle.get(), pointsPerInch);

    double width = 0;
    double height = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height))
        return {width, height};

    RsvgRectangle viewport{0, 0, 1, 1};
    RsvgRectangle ink{};
    RsvgRectangle logical{};
    if (!rsvg_handle_get_geometry_for_layer(handle.get(), nullptr, &viewport, &ink, &logical,
                                            &error)) {
        const QString message = QString::fromUtf8(error ? error->message : "no size");
        g_clear_error(&error);
        throw ImagingError(message);
    }
    // With a viewBox only, librsvg sizes the document by it; with nothing, by what it draws.
    gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
    RsvgLength w{}, h{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &hasWidth, &w, &hasHeight, &h, &hasViewBox,
                                         &viewBox);
    if (hasViewBox)
        return {viewBox.width, viewBox.height};
    return {ink.x + ink.width, ink.y + ink.height};
}

} // namespace

VectorSource VectorSource::open(const QString &path)
{
    return open(QFile::encodeName(path));
}

VectorSource VectorSource::open(const QByteArray &path)
{
    Imaging::initialize();
    QByteArray document = readDocument(path);
    const QSizeF size = intrinsicSize(document);
    if (!(size.width() > 0) || !(size.height() > 0))
        throw ImagingError(QStringLiteral("SVG document has no positive size"));
    return VectorSource(std::move(document), size);
}

Bitmap VectorSource::render(QSize pixelSize, DrawingLimits limits) const
{
    if (pixelSize.isEmpty() || pixelSize.width() > maxCanvasSide ||
        pixelSize.height() > maxCanvasSide)
        throw ImagingError(QStringLiteral("SVG document cannot be drawn at this size"));
    // The longest side decides the scale; the other side follows it, as the caller rounded.
    const double scale =
        std::max(pixelSize.width(), pixelSize.height()) / std::max(m_size.width(), m_size.height());
    if (!scaleAccepted(scale))
        throw ImagingError(QStringLiteral("SVG document cannot be drawn at this size"));

    const qsizetype pixelBytes = qsizetype(pixelSize.width()) * pixelSize.height() * rgbaBands;
    // The canvas alone would not fit in the helper's memory.
    if (pixelBytes >= limits.memoryBytes)
        throw ImagingError(QStringLiteral("SVG document cannot be drawn at this size"));
    const QStringList arguments{QString::number(pixelSize.width()),
                                QString::number(pixelSize.height()),
                                QString::number(scale, 'g', 17),
                                QString::number(m_size.width(), 'g', 17),
                                QString::number(m_size.height(), 'g', 17),
                                QString::number(std::max<qint64>(limits.cpuTime.count(), 1)),
                                QString::number(limits.memoryBytes)};
    // Waiting for a core on a busy machine does not count against the drawing.
    const auto timeLimit = 2 * limits.cpuTime + std::chrono::seconds(5);
    HelperRun run = HelperProcess::run(HelperProcess::path(QStringLiteral("dropkiln-draw-svg")),
                                       arguments, m_document, pixelBytes, timeLimit);
    switch (run.ending) {
    case HelperRun::Ending::exited:
        if (run.code == 0 && run.output.size() == pixelBytes)
            return bitmapOf(std::move(run.output), pixelSize);
        if (run.code != 0 && !run.errors.trimmed().isEmpty())
            throw ImagingError(QString::fromUtf8(run.errors.trimmed().split('\n').constLast()));
        throw ImagingError(QStringLiteral("SVG drawing ended early"));
    case HelperRun::Ending::signalled:
        if (run.code == SIGXCPU || run.code == SIGKILL)
            throw ImagingError(QStringLiteral("SVG drawing took too long"));
        throw ImagingError(QStringLiteral("SVG drawing failed (%1); it may need too much memory")
                               .arg(QString::fromLocal8Bit(strsignal(run.code))));
    case HelperRun::Ending::timedOut:
        throw ImagingError(QStringLiteral("SVG drawing took too long"));
    case HelperRun::Ending::overflowed:
        break;
    }
    throw ImagingError(QStringLiteral("SVG drawing gave more pixels than asked for"));
}
