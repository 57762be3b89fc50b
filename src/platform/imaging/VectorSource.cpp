#include "platform/imaging/VectorSource.h"

#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/Imaging.h"

#include <QFile>

#include <gio/gio.h>
#include <librsvg/rsvg.h>

using vips::VImage;

namespace {

// Larger SVG files are not drawings a person drops to shrink.
constexpr qint64 maxDocumentBytes = 64 * 1024 * 1024;
constexpr double pointsPerInch = 72.0;

template <typename T> struct GObjectDeleter
{
    void operator()(T *object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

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
    if (pixelSize.isEmpty() || pixelSize.width() > VIPS_MAX_COORD ||
        pixelSize.height() > VIPS_MAX_COORD)
        throw ImagingError(QStringLiteral("bad raster size"));
    // The longest side decides the scale; the other side follows it, as the caller rounded.
    const double scale =
        std::max(pixelSize.width(), pixelSize.height()) / std::max(m_size.width(), m_size.height());
    VipsBlob *blob = vips_blob_copy(m_document.constData(), size_t(m_document.size()));
    try {
        VImage image = VImage::svgload_buffer(
            blob, VImage::option()->set("scale", scale)->set("dpi", pointsPerInch));
        vips_area_unref(VIPS_AREA(blob));
        blob = nullptr;
        // libvips rounds each side on its own; make the result exactly the size asked for.
        if (image.width() > pixelSize.width() || image.height() > pixelSize.height())
            image = image.crop(0, 0, std::min(image.width(), pixelSize.width()),
                               std::min(image.height(), pixelSize.height()));
        if (image.width() < pixelSize.width() || image.height() < pixelSize.height())
            image = image.embed(0, 0, pixelSize.width(), pixelSize.height(),
                                VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND));
        return makeBitmap(image);
    } catch (const vips::VError &error) {
        vips_error_clear();
        if (blob)
            vips_area_unref(VIPS_AREA(blob));
        throw ImagingError(QString::fromUtf8(error.what()).trimmed());
    }
}
