/*
 * Turns a source file into an encoded image in memory. resizeImage() gets a bitmap from
 * makeThumbnail(), settles the output type from the chosen format and the source's type, then
 * encodes. SVG files are drawn and other files go through the raster decoder; an ImagingError on
 * either path becomes an ImageResizerError that carries the url. estimatedCost() follows the same
 * split without making a bitmap. The list functions at the end filter urls by content type alone.
 */
#include "engine/ImageConverter.h"

#include "platform/desktop/DragData.h"
#include "platform/files/LocalPath.h"
#include "platform/imaging/ImageEncoder.h"
#include "platform/imaging/Imaging.h"
#include "platform/imaging/RasterSource.h"
#include "platform/imaging/VectorSource.h"
#include "platform/types/UniformTypes.h"

#include <limits>

namespace ImageConverter {

namespace {

// renderSVG, with the reason when it cannot.
Bitmap drawSVG(const QUrl &url, qint64 maxPixelSize)
{
    if (!url.isLocalFile())
        throw ImagingError(QStringLiteral("not a local file"));
    if (maxPixelSize <= 0)
        throw ImagingError(QStringLiteral("bad size"));
    // draw() takes an int, so a larger value must be refused before the cast below.
    if (maxPixelSize > std::numeric_limits<int>::max())
        throw ImagingError(QStringLiteral("SVG document cannot be drawn at this size"));
    return VectorSource::open(LocalPath::fromUrl(url)).draw(int(maxPixelSize)).bitmap;
}

bool isImageFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    // A file whose content type cannot be told is not an image. No decoder is opened here, so a
    // file accepted now can still fail in makeThumbnail().
    const auto type = UniformTypes::contentType(url);
    return type && UniformTypes::conformsTo(*type, UniformTypes::image);
}

} // namespace

ResizedImage resizeImage(const QUrl &url, const ConversionOptions &options)
{
    // Only a JPEG output is known to drop transparency before the source is decoded.
    const Transparency transparency =
        options.format == OutputFormat::jpeg ? Transparency::flattenOntoWhite : Transparency::keep;
    const Thumbnail thumbnail = makeThumbnail(url, options.maxPixelSize, transparency);
    // An SVG has no source type identifier, so with the original format it comes out as PNG.
    const QMimeType outputType = resolveOutputType(options.format, thumbnail.sourceTypeIdentifier);
    try {
        // Only encoding is inside this try: makeThumbnail() already throws ImageResizerError, with
        // its own reason for an unreadable source.
        QByteArray data =
            ImageEncoder::encode(thumbnail.bitmap, outputType.name(), options.quality);
        return {std::move(data), outputType, thumbnail.bitmap.size()};
    } catch (const ImagingError &error) {
        throw ImageResizerError::encodingFailed(url, error.message());
    }
}

// With maxPixelSize 1280, a 4000x3000 photo gets bound 1280 and an 800x600 one keeps 800, while an
// SVG is drawn at 1280 whatever its own size.
Thumbnail makeThumbnail(const QUrl &url, qint64 maxPixelSize, Transparency transparency)
{
    if (isSVG(url)) {
        try {
            return {drawSVG(url, maxPixelSize), std::nullopt};
        } catch (const ImagingError &error) {
            throw ImageResizerError::unreadable(url, error.message());
        }
    }
    if (!url.isLocalFile())
        throw ImageResizerError::unreadable(url, QStringLiteral("not a local file"));
    try {
        const RasterSource source = RasterSource::open(LocalPath::fromUrl(url));
        const std::optional<qint64> longest = longestPixelSide(source);
        if (!longest)
            throw ImageResizerError::unreadable(url, QStringLiteral("no pixel size"));
        // Never enlarge: the bound is at most the image's own longest side.
        const qint64 bound = std::min(*longest, maxPixelSize);
        // Catches a zero or negative side as well as a zero or negative maxPixelSize, since bound
        // is the smaller of the two, and keeps the int cast below in range.
        if (bound <= 0 || bound > std::numeric_limits<int>::max())
            throw ImageResizerError::unreadable(url, QStringLiteral("bad size"));
        return {source.thumbnail(int(bound), transparency), source.typeIdentifier()};
    } catch (const ImagingError &error) {
        throw ImageResizerError::unreadable(url, error.message());
    }
}

// The result only ranks files against each other. At maxPixelSize 1280 an SVG costs 4 * 1280 *
// 1280 = 6,553,600, and a PNG whose decoder makes 1,000,000 pixels costs 1,300,000.
qint64 estimatedCost(const QUrl &url, const ConversionOptions &options)
{
    if (!url.isLocalFile() || options.maxPixelSize <= 0)
        return 0;
    // A drawing is drawn at the output size, at several times a decoded pixel's cost.
    if (isSVG(url))
        return 4 * options.maxPixelSize * options.maxPixelSize;
    try {
        const RasterSource source = RasterSource::open(LocalPath::fromUrl(url));
        const std::optional<qint64> longest = longestPixelSide(source);
        if (!longest || *longest <= 0)
            return 0;
        // The minimum is taken in 64 bits before the cast, and both sizes are known to be positive
        // here, so bound lies between 1 and the int maximum.
        const int bound = int(
            std::min<qint64>({*longest, options.maxPixelSize, std::numeric_limits<int>::max()}));
        // Per decoded pixel, relative to baseline JPEG (measured on this project's corpus):
        // HEVC and AV1 take about half as much again, PNG a third more, plain TIFF half.
        const QString type = source.typeIdentifier().value_or(QString());
        // A source without a type identifier compares as an empty string and gets the baseline
        // 100.
        const qint64 percent =
            type == QLatin1String("image/heic") || type == QLatin1String("image/avif") ? 160
            : type == QLatin1String("image/png")                                       ? 130
            : type == QLatin1String("image/tiff")                                      ? 50
                                                                                       : 100;
        // Multiplied before dividing, because 130 / 100 in integers would drop to 1 and lose the
        // weight.
        return source.decodedPixelCount(bound) * percent / 100;
    } catch (const ImagingError &) {
        // The error is dropped because this is only an estimate: resizeImage() opens the file
        // itself and reports any failure.
        return 0;
    }
}

bool isSVG(const QUrl &url)
{
    const auto type = UniformTypes::contentType(url);
    // Compressed SVG (.svgz) is the same drawing; it takes the same path.
    return type && (UniformTypes::conformsTo(*type, UniformTypes::svg) ||
                    UniformTypes::conformsTo(*type, UniformTypes::svgCompressed));
}

// Runs the same drawing as makeThumbnail(), for callers that need no reason: each ImagingError,
// including a bad size or a url that is not local, becomes nullopt.
std::optional<Bitmap> renderSVG(const QUrl &url, qint64 maxPixelSize)
{
    try {
        return drawSVG(url, maxPixelSize);
    } catch (const ImagingError &) {
        return std::nullopt;
    }
}

// A 3000x4000 image gives 4000. The value may be zero or less if the source reports such a size,
// so callers check it before use.
std::optional<qint64> longestPixelSide(const RasterSource &source)
{
    const std::optional<QSize> size = source.pixelSize();
    if (!size)
        return std::nullopt;
    return std::max(size->width(), size->height());
}

QMimeType resolveOutputType(OutputFormat format, const std::optional<QString> &sourceType)
{
    switch (format) {
    case OutputFormat::jpeg:
        return UniformTypes::typeForIdentifier(UniformTypes::jpeg);
    case OutputFormat::png:
        return UniformTypes::typeForIdentifier(UniformTypes::png);
    case OutputFormat::heic:
        return UniformTypes::typeForIdentifier(UniformTypes::heic);
    case OutputFormat::tiff:
        return UniformTypes::typeForIdentifier(UniformTypes::tiff);
    case OutputFormat::webp:
        return UniformTypes::typeForIdentifier(UniformTypes::webp);
    case OutputFormat::avif:
        return UniformTypes::typeForIdentifier(UniformTypes::avif);
    case OutputFormat::jxl:
        return UniformTypes::typeForIdentifier(UniformTypes::jxl);
    // Leaves the switch, since the answer depends on the source's type.
    case OutputFormat::original:
        break;
    }
    // The source's type is kept only if it is known, listed as writable and resolves to a valid
    // MIME type. Failing any of these, the output is PNG.
    if (sourceType && Imaging::writableTypeIdentifiers().contains(*sourceType)) {
        const QMimeType type = UniformTypes::typeForIdentifier(*sourceType);
        if (type.isValid())
            return type;
    }
    return UniformTypes::typeForIdentifier(UniformTypes::png);
}

// Order and duplicates are kept: a url given twice comes out twice.
QList<QUrl> imageFileURLs(const QList<QUrl> &urls)
{
    QList<QUrl> images;
    std::copy_if(urls.begin(), urls.end(), std::back_inserter(images), isImageFile);
    return images;
}

QList<QUrl> pasteboardImageURLs(const DragData &pasteboard)
{
    // No url list at all and a list without image files both give an empty result.
    const std::optional<QList<QUrl>> urls = pasteboard.urls();
    if (!urls)
        return {};
    return imageFileURLs(*urls);
}

} // namespace ImageConverter
