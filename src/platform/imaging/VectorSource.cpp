#include "platform/imaging/VectorSource.h"

#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/Imaging.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QXmlStreamReader>

#include <chrono>
#include <optional>

#include <gio/gio.h>
#include <librsvg/rsvg.h>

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
// librsvg cannot be interrupted while it draws, but libvips asks it for the picture in
// strips: past this time no further strip is drawn and the drawing counts as unreadable.
constexpr std::chrono::seconds maxRenderTime{30};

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

// The scales libvips' SVG loader takes. Given any other, it warns and draws at scale 1,
// which would pass off a wrong picture as the drawing.
bool scaleAccepted(double scale)
{
    static const GParamSpecDouble *range = [] {
        auto *type = static_cast<GObjectClass *>(
            g_type_class_ref(vips_type_find("VipsOperation", "svgload_buffer")));
        return G_PARAM_SPEC_DOUBLE(g_object_class_find_property(type, "scale"));
    }();
    return scale >= range->minimum && scale <= range->maximum;
}

void stopAfterDeadline(VipsImage *image, VipsProgress *, void *deadline)
{
    if (static_cast<const QDeadlineTimer *>(deadline)->hasExpired())
        vips_image_set_kill(image, true);
}

QByteArray readDocument(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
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
// otherwise the extent of what it draws. libvips renders at exactly this size times the
// scale it is given.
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
    Imaging::initialize();
    QByteArray document = readDocument(path);
    const QSizeF size = intrinsicSize(document);
    if (!(size.width() > 0) || !(size.height() > 0))
        throw ImagingError(QStringLiteral("SVG document has no positive size"));
    return VectorSource(std::move(document), size);
}

Bitmap VectorSource::render(QSize pixelSize) const
{
    return render(pixelSize, maxRenderTime);
}

Bitmap VectorSource::render(QSize pixelSize, std::chrono::milliseconds timeLimit) const
{
    if (pixelSize.isEmpty() || pixelSize.width() > VIPS_MAX_COORD ||
        pixelSize.height() > VIPS_MAX_COORD)
        throw ImagingError(QStringLiteral("bad raster size"));
    // The longest side decides the scale; the other side follows it, as the caller rounded.
    const double scale =
        std::max(pixelSize.width(), pixelSize.height()) / std::max(m_size.width(), m_size.height());
    if (!scaleAccepted(scale))
        throw ImagingError(QStringLiteral("SVG document cannot be drawn at this size"));
    VipsBlob *blob = vips_blob_copy(m_document.constData(), size_t(m_document.size()));
    try {
        VImage image = VImage::svgload_buffer(
            blob, VImage::option()->set("scale", scale)->set("dpi", pointsPerInch));
        vips_area_unref(VIPS_AREA(blob));
        blob = nullptr;
        // Everything built on the loaded image reports its progress here, strip by strip.
        const QDeadlineTimer deadline(timeLimit);
        vips_image_set_progress(image.get_image(), true);
        g_signal_connect(image.get_image(), "eval", G_CALLBACK(stopAfterDeadline),
                         const_cast<QDeadlineTimer *>(&deadline));
        // libvips rounds each side on its own; make the result exactly the size asked for.
        if (image.width() > pixelSize.width() || image.height() > pixelSize.height())
            image = image.crop(0, 0, std::min(image.width(), pixelSize.width()),
                               std::min(image.height(), pixelSize.height()));
        if (image.width() < pixelSize.width() || image.height() < pixelSize.height())
            image = image.embed(0, 0, pixelSize.width(), pixelSize.height(),
                                VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND));
        // Draw now, while the deadline is watched, not later inside the encoder.
        return makeBitmap(image.copy_memory());
    } catch (const vips::VError &error) {
        vips_error_clear();
        if (blob)
            vips_area_unref(VIPS_AREA(blob));
        throw ImagingError(QString::fromUtf8(error.what()).trimmed());
    }
}
