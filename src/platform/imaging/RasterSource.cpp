#include "platform/imaging/RasterSource.h"

#include "platform/files/FileDescriptor.h"
#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/ContainerProbe.h"
#include "platform/imaging/EightBitScale.h"
#include "platform/imaging/Imaging.h"
#include "platform/imaging/PngDecoder.h"
#include "platform/imaging/PremultipliedScale.h"
#include "platform/imaging/ResizePlan.h"
#include "platform/imaging/Transparency.h"
#include "platform/imaging/VipsRows.h"
#include "platform/types/UniformTypes.h"

#include <QFile>

#include <array>
#include <cctype>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using vips::VImage;

namespace {

enum class Loader { jpeg, png, webp, gif, tiff, heif, jp2k, jxl, ppm, radiance, magick };

struct KnownLoader
{
    const char *nickname;
    Loader loader;
    const char *type; // the container's MIME name; nullptr: ask the MIME database
};

// Decoders we hand outside files to. Anything else libvips could sniff (matrix and CSV
// text, FITS, its own formats, SVG through the raster path) is refused as unreadable.
// In libvips' order of trying them: ImageMagick, which takes the most, last.
constexpr std::array knownLoaders{
    KnownLoader{"jpegload", Loader::jpeg, "image/jpeg"},
    KnownLoader{"pngload", Loader::png, "image/png"},
    KnownLoader{"webpload", Loader::webp, "image/webp"},
    KnownLoader{"gifload", Loader::gif, "image/gif"},
    KnownLoader{"tiffload", Loader::tiff, "image/tiff"},
    KnownLoader{"heifload", Loader::heif, "image/heic"}, // or AVIF, by its compression
    KnownLoader{"jp2kload", Loader::jp2k, "image/jp2"},
    KnownLoader{"jxlload", Loader::jxl, "image/jxl"},
    KnownLoader{"ppmload", Loader::ppm, nullptr},
    KnownLoader{"radload", Loader::radiance, nullptr},
    KnownLoader{"magickload", Loader::magick, nullptr},
};

// Enough for every loader's check of the first bytes (ImageMagick's looks furthest in).
constexpr qsizetype sniffBytes = 4096;

bool isAv1(const VImage &header)
{
    const char *compression = nullptr;
    return vips_image_get_typeof(header.get_image(), "heif-compression") &&
           !vips_image_get_string(header.get_image(), "heif-compression", &compression) &&
           std::strcmp(compression, "av1") == 0;
}

// Every load of an outside file: in one pass, and a file that ends early fails.
vips::VOption *loadOptions()
{
    return VImage::option()
        ->set("access", VIPS_ACCESS_SEQUENTIAL)
        ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
}

// Whether the file's first bytes are those of a format we hand to one of knownLoaders, asked
// of each loader's own check on those bytes alone (for ImageMagick, also of the MIME
// database's signatures). libvips' sniffing of the whole file asks
// every loader it has, and ImageMagick's reads a file it recognises nothing in to the end
// (twice, with the open): 35 s for 2 GB of zeros.
bool startsLikeKnownImage(const QByteArray &head)
{
    for (const KnownLoader &known : knownLoaders) {
        const QByteArray nickname = known.nickname;
        bool matches = false;
        if (known.loader == Loader::ppm) {
            // No buffer loader for these: ask the source loader about the bytes in memory.
            VipsSource *source = vips_source_new_from_memory(head.constData(), size_t(head.size()));
            matches = source && vips_foreign_is_a_source("ppmload_source", source);
            if (source)
                g_object_unref(source);
        } else {
            matches = vips_foreign_is_a_buffer(nickname + "_buffer", head.constData(),
                                               size_t(head.size()));
        }
        // ImageMagick's own check takes a run of zeros for an image: only an image type
        // whose signature the MIME database finds counts.
        if (matches && known.loader == Loader::magick) {
            const QMimeType type = UniformTypes::contentTypeOfData(head);
            matches = UniformTypes::conformsTo(type, UniformTypes::image) &&
                      !UniformTypes::conformsTo(type, UniformTypes::svg);
        }
        vips_error_clear();
        if (matches)
            return true;
    }
    return false;
}

// libvips' words, without the /proc name it was given for the file.
QString vipsMessage(const vips::VError &error, const QByteArray &vipsPath)
{
    vips_error_clear();
    QString message = QString::fromUtf8(error.what()).simplified();
    return message.remove(QString::fromLatin1(vipsPath + ": "));
}

// gzip data is never a raster image, and libvips 8.14's format sniffing can loop forever
// on damaged gzip data (its SVG check inflates it). Refuse it before sniffing.
bool startsLikeGzip(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(2);
    return head.size() == 2 && quint8(head[0]) == 0x1f && quint8(head[1]) == 0x8b;
}

// Markup (SVG, HTML, ImageMagick's own scripts) starts with a tag, past a byte-order mark
// and blanks; no raster format does. ImageMagick reads it by what it holds, whatever the
// name says, and would draw an SVG here, without the drawing's limits.
bool startsLikeMarkup(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    constexpr qsizetype headBytes = 4096;
    const QByteArray head = file.read(headBytes);
    qsizetype at = head.startsWith("\xef\xbb\xbf") ? 3 : 0;
    while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at])))
        ++at;
    // Nothing but blanks so far is no raster image either.
    return at == head.size() ? head.size() == headBytes : head[at] == '<';
}

// libvips 8.14's HEIF loader hands out its ICC profile in memory that libheif frees when
// the loader closes; anything reading the profile later (the encoder does) reads freed
// memory. Give the image its own copy while the loader is still open.
VImage withOwnProfile(VImage image)
{
    const void *data = nullptr;
    size_t length = 0;
    if (vips_image_get_typeof(image.get_image(), VIPS_META_ICC_NAME) &&
        !vips_image_get_blob(image.get_image(), VIPS_META_ICC_NAME, &data, &length))
        vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, data, length);
    return image;
}

// Limits for files from anywhere, judged by what the decode will cost. Decoding time grows
// with the pixel count, so no decode may produce more pixels than the largest square a WebP
// or a 14-bit-wide JPEG can hold.
constexpr qint64 maxDecodedPixels = qint64(16383) * 16383;
// Some decoders hold the whole first image before anything is scaled; that image may take
// at most this much memory, which keeps one conversion well under 1 GiB.
constexpr qint64 maxWholeImageBytes = qint64(512) * 1024 * 1024;
// libvips walks every page of a TIFF on each open; only the first is converted.
constexpr qint64 maxTiffPages = 10000;

bool isInterlaced(const VImage &header)
{
    int interlaced = 0;
    return vips_image_get_typeof(header.get_image(), "interlaced") &&
           !vips_image_get_int(header.get_image(), "interlaced", &interlaced) && interlaced;
}

// Bytes per pixel the decoder keeps for the whole first image at full size, or 0 when it
// decodes in strips (baseline JPEG at reduced size, plain PNG, TIFF strips and tiles).
qint64 wholeImageBytesPerPixel(Loader loader, const VImage &header)
{
    const qint64 samples = header.bands();
    const qint64 sampleBytes = qint64(vips_format_sizeof(header.format()));
    switch (loader) {
    case Loader::gif:
    case Loader::webp:
        return 4; // an RGBA canvas
    case Loader::heif:
        return 2 * samples * sampleBytes; // libheif's planes, then the RGB copy
    case Loader::jp2k:
    case Loader::jxl:
        return 4 * samples; // 32-bit samples
    case Loader::png:
        return isInterlaced(header) ? samples * sampleBytes : 0;
    case Loader::jpeg:
        return isInterlaced(header) ? 2 * samples : 0; // progressive: 16-bit coefficients
    case Loader::magick:
        return 8; // ImageMagick's 16-bit RGBA pixel cache
    case Loader::tiff:
    case Loader::ppm:
    case Loader::radiance:
        return 0;
    }
    return 0;
}

// How many times smaller than stored thumbnail() decodes the first image for a bound of
// maxPixelSize. libjpeg scales a baseline JPEG by 1/2, 1/4 or 1/8 while decoding it, in
// strips; libvips takes the smallest scale that still leaves a factor of two for its own
// resize on the axis it shrinks less (which keeps a side of one pixel). A progressive JPEG
// is read whole at full size before any scaling, and every other decoder here makes the
// full image: for those the stored size is what it costs.
int jpegShrink(const VImage &header, int maxPixelSize)
{
    if (maxPixelSize <= 0)
        return 1;
    const auto [hshrink, vshrink] = ResizePlan::thumbnailShrinks(header, maxPixelSize);
    const double shrink = std::min(hshrink, vshrink);
    return shrink >= 16 ? 8 : shrink >= 8 ? 4 : shrink >= 4 ? 2 : 1;
}

qint64 decodeShrink(Loader loader, const VImage &header, int maxPixelSize)
{
    if (loader != Loader::jpeg || isInterlaced(header))
        return 1;
    return jpegShrink(header, maxPixelSize);
}

// thumbnail() turns CMYK into sRGB through the profile at the decoded size, before
// scaling: a colour transform per decoded pixel where the output needs a tenth of them.
// Scaling the inks first and converting at the output size gives the same picture (a
// third of a level apart on average, the differences along hard edges; bench/README.md).
//
// Below two decoded megapixels the transform costs little, and scaling small images
// makes much of them edge, where the two orders part (about 1.5 levels on average for a
// 500 px photo reduced to a third): those keep thumbnail()'s order.
bool scalesCmykFirst(Loader loader, const VImage &header, int maxPixelSize)
{
    if (header.interpretation() != VIPS_INTERPRETATION_CMYK || header.bands() != 4 ||
        header.format() != VIPS_FORMAT_UCHAR)
        return false;
    const qint64 shrink = loader == Loader::jpeg ? jpegShrink(header, maxPixelSize) : 1;
    return (header.width() / shrink) * (header.height() / shrink) >= qint64(2000000);
}

// Scaled as thumbnail() scales: the longest side to maxPixelSize, never enlarged. 8-bit
// bands by EightBitScale, libvips' bytes in a fraction of the time, unless a side would
// shrink below a pixel.
VImage scaled(const VImage &image, int maxPixelSize)
{
    const double shrink =
        std::max(1.0, double(std::max(image.width(), image.height())) / maxPixelSize);
    if (EightBitScale::applies(image) && shrink <= std::min(image.width(), image.height()))
        return EightBitScale::scaled(image, shrink, shrink);
    return image.resize(1.0 / shrink);
}

// libvips' thumbnail() turns 16-bit samples into 8-bit sRGB. A 16-bit PNG or TIFF, or a
// HEIC or AVIF of 10 or 12 bits (which libheif hands over as 16-bit samples), is scaled
// here instead and keeps its depth: the PNG and TIFF encoders write it as it is, the others
// reduce it to 8 bits themselves.
bool keepsSixteenBits(Loader loader, const VImage &header)
{
    if ((loader != Loader::png && loader != Loader::tiff && loader != Loader::heif) ||
        header.format() != VIPS_FORMAT_USHORT)
        return false;
    const VipsInterpretation interpretation = header.interpretation();
    return (interpretation == VIPS_INTERPRETATION_GREY16 && header.bands() <= 2) ||
           (interpretation == VIPS_INTERPRETATION_RGB16 && header.bands() >= 3 &&
            header.bands() <= 4);
}

// A 16-bit image scaled as thumbnail() scales, premultiplied where it has alpha.
VImage scaledSixteenBit(const VImage &image, int maxPixelSize)
{
    if (!image.has_alpha())
        return scaled(image, maxPixelSize);
    return scaled(image.premultiply(), maxPixelSize).unpremultiply().cast(VIPS_FORMAT_USHORT);
}

// Decoders that thumbnail() runs at full size (no shrink while decoding): for those, an
// 8-bit RGBA image with transparency is scaled by PremultipliedScale instead, the same
// pixels within a level in a fraction of the time.
bool decodesAtFullSize(Loader loader)
{
    return loader == Loader::png || loader == Loader::gif || loader == Loader::tiff ||
           loader == Loader::heif || loader == Loader::magick;
}

// In memory first: the decode is sequential, and a turn reads across it.
VImage upright(const VImage &image)
{
    return image.copy_memory().autorot();
}

// Upright as thumbnail() turns it: only where the orientation asks for a turn, so that an
// orientation of 1 stays in the metadata, as thumbnail() leaves it.
VImage uprightAsThumbnail(const VImage &image)
{
    return vips_image_get_orientation(image.get_image()) > 1 ? upright(image) : image;
}

// The largest decode held whole in memory: to look at its alpha before scaling, to read a
// plain PNG with PngDecoder (which reads its file whole too), to finish a decode before
// libvips scales it. Anything larger streams as before.
constexpr qint64 maxHeldDecodeBytes = qint64(128) * 1024 * 1024;

qint64 decodedBytes(const VImage &header)
{
    return qint64(header.width()) * header.height() * header.bands() *
           qint64(vips_format_sizeof(header.format()));
}

bool mayCheckAlpha(const VImage &image)
{
    return image.has_alpha() && image.format() == VIPS_FORMAT_UCHAR &&
           decodedBytes(image) <= maxHeldDecodeBytes;
}

// Whether every pixel of an 8-bit image in memory is fully opaque. Screenshots and
// exported graphics often carry an alpha channel that is 255 everywhere; scaling those
// as plain 8-bit bands gives the same picture as scaling them premultiplied, in floats,
// in half the time (bench/README.md).
bool isOpaque(const VImage &image)
{
    const int bands = image.bands();
    const auto *samples = static_cast<const unsigned char *>(image.data());
    const qint64 count = qint64(image.width()) * image.height() * bands;
    for (qint64 i = bands - 1; i < count; i += bands) {
        if (samples[i] != 255)
            return false;
    }
    return true;
}

bool topRowsOpaque(const VImage &image)
{
    return isOpaque(image.crop(0, 0, image.width(), std::min(image.height(), 16)).copy_memory());
}

// Most transparent images show it in their first rows (cut-outs, icons, logos): a
// glance there spares them the copy of the whole decode that the opaque check needs.
// `decoded` where the image is in memory already; otherwise the file is opened again for
// the glance, as its own decode is read once, top to bottom.
bool topRowsAreOpaque(Loader loader, const QByteArray &vipsPath,
                      const std::optional<VImage> &decoded)
{
    if (decoded)
        return topRowsOpaque(*decoded);
    if (loader != Loader::png && loader != Loader::tiff)
        return false;
    const VImage image = loader == Loader::tiff
                             ? VImage::tiffload(vipsPath.constData(), loadOptions()->set("page", 0))
                             : VImage::new_from_file(vipsPath.constData(), loadOptions());
    // An interlaced PNG would be decoded whole for its first row.
    if (isInterlaced(image))
        return false;
    return topRowsOpaque(image);
}

// Whether a decode of this file is finished into memory before libvips' resize reads it.
// Between a sequential PNG decode and the threads that read it, libvips 8.14 puts a line
// cache, which takes a decode error met by one of them for a warning: with four threads or
// more (one per core), a damaged PNG came out as a picture blank below the damage,
// reported as converted, through a resize and even through copy_memory(). Decoded here,
// in one thread, it fails where the file is damaged. Larger images stream as before.
// (TIFF decode errors reach the caller as they are.)
bool finishedFirst(Loader loader, const VImage &header)
{
    return loader == Loader::png && decodedBytes(header) <= maxHeldDecodeBytes;
}

// The image decoded into memory by this thread, top to bottom (see finishedFirst).
VImage decodedHere(const VImage &image)
{
    VImage copy = VipsRows::newLike(image, image.width(), image.height());
    int y = 0;
    VipsRows::forEach(image, [&](const uint8_t *samples) { VipsRows::write(copy, y++, samples); });
    return copy;
}

// The image decoded as thumbnail() decodes it, where thumbnail() would do no more than
// resize it and turn it upright (8-bit sRGB or grey without alpha), for EightBitScale to
// resize instead: the same bytes in a fraction of the time. `full` where we decode the
// image ourselves (PNG, TIFF, HEIF); a JPEG at thumbnail()'s DCT scale. Nothing where
// thumbnail() does more, or decodes the image its own way.
std::optional<VImage> decodedToScaleHere(Loader loader, const VImage &header,
                                         const QByteArray &vipsPath,
                                         const std::optional<VImage> &full, bool flatten,
                                         int maxPixelSize)
{
    if (maxPixelSize <= 0)
        return std::nullopt;
    if (full) {
        const VImage image = flatten ? flattenOntoWhite(*full) : *full;
        return EightBitScale::thumbnailOnlyResizes(image) ? std::optional(image) : std::nullopt;
    }
    if (!EightBitScale::thumbnailOnlyResizes(header))
        return std::nullopt;
    if (loader == Loader::jpeg)
        return VImage::jpegload(vipsPath.constData(),
                                loadOptions()->set("shrink", jpegShrink(header, maxPixelSize)));
    return std::nullopt;
}

std::optional<QString> exceedsDecodeLimits(Loader loader, const VImage &header, int maxPixelSize)
{
    const qint64 pixels = qint64(header.width()) * header.height();
    const qint64 shrink = decodeShrink(loader, header, maxPixelSize);
    const qint64 decoded =
        ((header.width() + shrink - 1) / shrink) * ((header.height() + shrink - 1) / shrink);
    if (decoded > maxDecodedPixels)
        return QStringLiteral("image too large (%1 megapixels)").arg(pixels / 1000000);
    if (pixels * wholeImageBytesPerPixel(loader, header) > maxWholeImageBytes)
        return QStringLiteral("image too large to decode (%1 megapixels)").arg(pixels / 1000000);
    return std::nullopt;
}

// What the container's structure alone shows to be hostile, before a decoder sees it.
std::optional<QString> containerProblem(Loader loader, const QString &path)
{
    if (loader != Loader::png && loader != Loader::tiff)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (loader == Loader::png)
        return ContainerProbe::pngStructureProblem(file);
    const std::optional<qint64> pages = ContainerProbe::tiffPageCount(file, maxTiffPages);
    if (pages && *pages > maxTiffPages)
        return QStringLiteral("more than %1 pages").arg(maxTiffPages);
    return std::nullopt;
}

std::optional<QString> contentTypeOf(const QByteArray &path)
{
    const auto type = UniformTypes::contentTypeOfFile(path);
    if (!type)
        return std::nullopt;
    return type->name();
}

} // namespace

// The source file stays open while its pixels may still be decoded, and libvips reads it
// through /proc/self/fd: a file renamed or replaced after the drop cannot switch images
// midway, and names that look like libvips load options ("photo[1]") stay plain names.
class OpenFile
{
public:
    explicit OpenFile(const QByteArray &path)
        // Non-blocking, so that a FIFO given as a source cannot hang the open.
        : m_fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK))
    {
        struct stat status;
        if (m_fd.isOpen() && (::fstat(m_fd.get(), &status) != 0 || !S_ISREG(status.st_mode))) {
            m_fd.reset();
            errno = EISDIR;
        }
    }

    bool isOpen() const { return m_fd.isOpen(); }
    // Up to the first maxBytes of the file.
    QByteArray head(qsizetype maxBytes) const
    {
        QByteArray bytes(maxBytes, Qt::Uninitialized);
        qsizetype filled = 0;
        while (filled < maxBytes) {
            const ssize_t count =
                ::pread(m_fd.get(), bytes.data() + filled, size_t(maxBytes - filled), filled);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            filled += count;
        }
        bytes.truncate(filled);
        return bytes;
    }
    QByteArray vipsPath() const { return "/proc/self/fd/" + QByteArray::number(m_fd.get()); }
    int descriptor() const { return m_fd.get(); }

private:
    FileDescriptor m_fd;
};

namespace {

// The plainest PNGs, 8-bit RGB and RGBA without interlacing, decoded whole with a faster
// inflate than libpng's (PngDecoder.h); nothing for every other PNG.
std::optional<VImage> plainPng(const VImage &header, const OpenFile &file)
{
    if (header.format() != VIPS_FORMAT_UCHAR || (header.bands() != 3 && header.bands() != 4) ||
        isInterlaced(header))
        return std::nullopt;
    return PngDecoder::decodePlain(file.descriptor(), maxHeldDecodeBytes);
}

} // namespace

struct RasterSource::Data
{
    std::unique_ptr<OpenFile> file;
    Loader loader;
    VImage header;
    std::optional<QString> typeIdentifier;
};

RasterSource RasterSource::open(const QString &path)
{
    return open(QFile::encodeName(path));
}

RasterSource RasterSource::open(const QByteArray &path)
{
    Imaging::initialize();
    auto file = std::make_unique<OpenFile>(path);
    if (!file->isOpen())
        throw ImagingError(errno == EISDIR ? QStringLiteral("not a regular file")
                                           : QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray nativePath = file->vipsPath();
    if (startsLikeGzip(QString::fromLatin1(nativePath)))
        throw ImagingError(QStringLiteral("compressed data, not an image"));
    if (!startsLikeKnownImage(file->head(sniffBytes)))
        throw ImagingError(QStringLiteral("not a known image format"));

    const char *typeName = vips_foreign_find_load(nativePath.constData());
    if (!typeName) {
        vips_error_clear();
        throw ImagingError(QStringLiteral("not a known image format"));
    }
    const char *nickname = vips_nickname_find(g_type_from_name(typeName));
    const auto known = std::find_if(knownLoaders.begin(), knownLoaders.end(), [&](auto entry) {
        return nickname && std::strcmp(entry.nickname, nickname) == 0;
    });
    if (known == knownLoaders.end())
        throw ImagingError(QStringLiteral("not a supported image format"));

    std::optional<QString> type;
    if (known->loader == Loader::magick || known->loader == Loader::ppm ||
        known->loader == Loader::radiance) {
        // ImageMagick reads far more than images (and some of it through helpers);
        // only let it decode what the MIME database calls a raster image.
        type = contentTypeOf(path);
        const QMimeType mime = type ? UniformTypes::typeForIdentifier(*type) : QMimeType();
        if (!UniformTypes::conformsTo(mime, UniformTypes::image) ||
            UniformTypes::conformsTo(mime, UniformTypes::svg) ||
            startsLikeMarkup(QString::fromLatin1(nativePath)))
            throw ImagingError(QStringLiteral("not a supported image format"));
    }

    if (const auto problem = containerProblem(known->loader, QString::fromLatin1(nativePath)))
        throw ImagingError(*problem);

    try {
        VImage header = VImage::new_from_file(nativePath.constData(), loadOptions());
        if (!type && known->type)
            type = QLatin1String(known->type);
        if (known->loader == Loader::heif && isAv1(header))
            type = QStringLiteral("image/avif");
        return RasterSource(std::make_shared<const Data>(
            Data{std::move(file), known->loader, std::move(header), std::move(type)}));
    } catch (const vips::VError &error) {
        throw ImagingError(vipsMessage(error, nativePath));
    }
}

std::optional<QSize> RasterSource::pixelSize() const
{
    const QSize size(d->header.width(), d->header.height());
    if (size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    return size;
}

std::optional<QString> RasterSource::typeIdentifier() const
{
    return d->typeIdentifier;
}

qint64 RasterSource::decodedPixelCount(int maxPixelSize) const
{
    const qint64 shrink = decodeShrink(d->loader, d->header, maxPixelSize);
    return ((d->header.width() + shrink - 1) / shrink) *
           ((d->header.height() + shrink - 1) / shrink);
}

Bitmap RasterSource::thumbnail(int maxPixelSize, Transparency transparency) const
{
    if (const auto tooLarge = exceedsDecodeLimits(d->loader, d->header, maxPixelSize))
        throw ImagingError(*tooLarge);
    const QByteArray nativePath = d->file->vipsPath();
    // Flattening before scaling gives the same pixels as scaling with premultiplied alpha
    // and flattening after (both are weighted sums), but scales three 8-bit bands instead
    // of four bands of floats: a transparent PNG to JPEG takes about half the time.
    const bool flatten = transparency == Transparency::flattenOntoWhite && d->header.has_alpha();
    try {
        // The first image at full size where we load it ourselves; otherwise thumbnail()
        // loads and scales in one go, at reduced size where the decoder can (JPEG, WebP).
        std::optional<VImage> full;
        // A plain PNG, decoded whole into memory already.
        std::optional<VImage> inMemory;
        switch (d->loader) {
        case Loader::heif:
            // thumbnail() would take an embedded preview when it is large enough; decode
            // the primary image itself.
            full = withOwnProfile(
                VImage::heifload(nativePath.constData(), loadOptions()->set("thumbnail", false)));
            break;
        case Loader::tiff:
            // thumbnail() may take a half-size second page for a pyramid level; only the
            // first page is ever converted.
            full = VImage::tiffload(nativePath.constData(), loadOptions()->set("page", 0));
            break;
        case Loader::png:
            // No decoding at reduced size: loading it ourselves costs nothing.
            inMemory = plainPng(d->header, *d->file);
            full = inMemory;
            if (!full)
                full = VImage::new_from_file(nativePath.constData(), loadOptions());
            break;
        case Loader::gif:
            if (flatten)
                full = VImage::new_from_file(nativePath.constData(), loadOptions());
            break;
        default:
            break;
        }
        // Where libvips' resize reads a decode straight from the file, a damaged file can come
        // out as a partly blank picture (see finishedFirst): those decodes are finished first.
        // A plain PNG is in memory already.
        const auto finished = [&](const VImage &image) {
            return !inMemory && finishedFirst(d->loader, d->header) ? decodedHere(image) : image;
        };
        if (keepsSixteenBits(d->loader, d->header)) {
            const VImage decoded = finished(
                full ? *full : VImage::new_from_file(nativePath.constData(), loadOptions()));
            return makeBitmap(upright(
                scaledSixteenBit(flatten ? flattenOntoWhite(decoded) : decoded, maxPixelSize)));
        }
        if (scalesCmykFirst(d->loader, d->header, maxPixelSize)) {
            const VImage cmyk =
                full ? finished(*full)
                     : VImage::new_from_file(
                           nativePath.constData(),
                           d->loader == Loader::jpeg
                               ? loadOptions()->set("shrink", jpegShrink(d->header, maxPixelSize))
                               : loadOptions());
            // As thumbnail(): sRGB through the embedded profile, or libvips' own CMYK
            // profile when there is none; only now at the output size.
            return makeBitmap(
                upright(scaled(cmyk, maxPixelSize).colourspace(VIPS_INTERPRETATION_sRGB)));
        }
        if (!flatten && mayCheckAlpha(d->header) &&
            topRowsAreOpaque(d->loader, nativePath, inMemory)) {
            const VImage decoded =
                finished(full ? *full
                              : VImage::new_from_file(nativePath.constData(), loadOptions()))
                    .copy_memory();
            if (isOpaque(decoded))
                return makeBitmap(upright(scaled(decoded, maxPixelSize)));
            full = decoded;
        }
        if (!flatten && decodesAtFullSize(d->loader) &&
            PremultipliedScale::applies(d->header, maxPixelSize)) {
            const VImage decoded =
                full ? *full : VImage::new_from_file(nativePath.constData(), loadOptions());
            return makeBitmap(upright(PremultipliedScale::scaled(decoded, maxPixelSize)));
        }
        // thumbnail() decodes a JPEG at the smallest DCT scale that still leaves a factor of
        // two for Lanczos3; a smaller scale saves a fifth of the time but costs a decibel of
        // PSNR (bench/README.md).
        if (const auto plain =
                decodedToScaleHere(d->loader, d->header, nativePath, full, flatten, maxPixelSize))
            return makeBitmap(uprightAsThumbnail(EightBitScale::thumbnail(*plain, maxPixelSize)));
        if (full)
            full = flatten ? flattenOntoWhite(finished(*full)) : finished(*full);
        // Made last: the call it is given to frees it, and nothing may throw before.
        auto size = VImage::option()->set("size", VIPS_SIZE_DOWN);
        const VImage image = full ? full->thumbnail_image(maxPixelSize, size)
                                  : VImage::thumbnail(nativePath.constData(), maxPixelSize,
                                                      size->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
        // Decode now, inside the caller's worker: a damaged file fails here, as unreadable,
        // and the source file is closed as soon as this returns.
        return makeBitmap(image.copy_memory());
    } catch (const vips::VError &error) {
        throw ImagingError(vipsMessage(error, nativePath));
    }
}
