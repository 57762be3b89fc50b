#include "platform/imaging/ImageEncoder.h"

#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/HeifEncoder.h"
#include "platform/imaging/Imaging.h"
#include "platform/imaging/MetadataScrubber.h"
#include "platform/imaging/PngEncoder.h"
#include "platform/imaging/Transparency.h"
#include "platform/imaging/VipsSave.h"

#include <glib.h>

#include <cmath>
#include <cstring>

namespace ImageEncoder {

namespace {

using vips::VImage;

// A copy of the image that carries no metadata but its colour profile. Savers write what
// they find on the image, so anything left here would end up in the file.
VImage withProfileOnly(const VImage &image)
{
    VImage copy = image.copy();
    gchar **fields = vips_image_get_fields(copy.get_image());
    for (int i = 0; fields[i]; ++i) {
        const char *name = fields[i];
        const bool pixelDescription = std::strcmp(name, VIPS_META_ICC_NAME) == 0;
        // Built-in header fields (width, bands, ...) cannot be removed and are no metadata.
        if (!pixelDescription && vips_image_get_typeof(copy.get_image(), name) &&
            std::strncmp(name, "vips-", 5) != 0)
            vips_image_remove(copy.get_image(), name);
    }
    g_strfreev(fields);
    return copy;
}

VImage toEightBit(const VImage &image)
{
    if (image.format() == VIPS_FORMAT_UCHAR)
        return image;
    const bool colour = image.bands() >= 3;
    return image.colourspace(colour ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W);
}

// Encoder effort, the libraries' defaults (bench/README.md): libwebp's method, 0 to 6, and
// libjxl's effort, 3 to 9 in libvips. Both encode a 1280 px photo in a tenth to a third of
// HEIC's time; the next step up costs 2 to 19 times as much for a few percent fewer bytes
// at a lower SSIM.
constexpr int webpEffort = 4;
constexpr int jxlEffort = 7;

int qualityPercent(double quality)
{
    return std::clamp(int(std::lround(quality * 100.0)), 1, 100);
}

bool hasProfile(const VImage &image)
{
    return image.get_typeof(VIPS_META_ICC_NAME) != 0;
}

// Whether the attached profile is one for pixels like these, by the colour space its header
// names (ICC.1, 7.2.6). A CMYK source's profile stays attached after the decoder has turned
// its pixels into sRGB; it describes nothing here, and no file type would carry it.
bool profileDescribesPixels(const VImage &image)
{
    const void *data = nullptr;
    size_t length = 0;
    if (vips_image_get_blob(image.get_image(), VIPS_META_ICC_NAME, &data, &length) != 0) {
        vips_error_clear();
        return false;
    }
    if (length < 20)
        return false;
    const char *space = static_cast<const char *>(data) + 16;
    const int colourBands = image.has_alpha() ? image.bands() - 1 : image.bands();
    switch (colourBands) {
    case 1:
        return std::memcmp(space, "GRAY", 4) == 0;
    case 3:
        return std::memcmp(space, "RGB ", 4) == 0;
    case 4:
        return std::memcmp(space, "CMYK", 4) == 0;
    default:
        return false;
    }
}

// Whether the file came out with a colour profile for its pixels, read from its header.
// Some savers store grey as RGB and keep the grey profile on it (libvips' WebP saver, and
// HEIF, which has no grey here), which describes nothing the file holds.
bool carriesProfileForItsPixels(const QByteArray &encoded)
{
    try {
        const VImage header =
            VImage::new_from_buffer(encoded.constData(), size_t(encoded.size()), "");
        return hasProfile(header) && profileDescribesPixels(header);
    } catch (const vips::VError &) {
        vips_error_clear();
        return false;
    }
}

// The pixels turned into sRGB by their own profile, which is what a file without a profile
// is taken to hold; with the sRGB profile, for a file that can carry that one.
VImage inSrgb(const VImage &image)
{
    return image.icc_transform("srgb",
                               VImage::option()
                                   ->set("embedded", true)
                                   ->set("intent", VIPS_INTENT_RELATIVE)
                                   ->set("depth", image.format() == VIPS_FORMAT_USHORT ? 16 : 8));
}

// The image in a file of the given type; throws vips::VError, and ImagingError when the
// type has no encoder.
QByteArray encodeAs(VImage image, const QString &type, int q)
{
    if (type == QLatin1String("image/jpeg")) {
        image = toEightBit(flattenOntoWhite(image));
        return MetadataScrubber::withoutExif(
            savedToBuffer(image, "jpegsave_buffer", VImage::option()->set("Q", q)), type);
    }
    if (type == QLatin1String("image/png")) {
        if (image.format() != VIPS_FORMAT_UCHAR && image.format() != VIPS_FORMAT_USHORT)
            image = toEightBit(image);
        if (std::optional<QByteArray> encoded = PngEncoder::encode(image))
            return *encoded;
        return MetadataScrubber::withoutExif(
            savedToBuffer(image, "pngsave_buffer", VImage::option()->set("Q", q)), type);
    }
    if (type == QLatin1String("image/webp")) {
        return MetadataScrubber::withoutExif(
            savedToBuffer(toEightBit(image), "webpsave_buffer",
                          VImage::option()->set("Q", q)->set("effort", webpEffort)),
            type);
    }
    if (type == QLatin1String("image/heic") || type == QLatin1String("image/heif") ||
        type == QLatin1String("image/avif")) {
        image = toEightBit(image);
        if (image.bands() < 3)
            image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        return HeifEncoder::encode(image, q,
                                   type == QLatin1String("image/avif") ? HeifEncoder::Codec::av1
                                                                       : HeifEncoder::Codec::hevc);
    }
    if (type == QLatin1String("image/tiff")) {
        if (image.format() != VIPS_FORMAT_UCHAR && image.format() != VIPS_FORMAT_USHORT)
            image = toEightBit(image);
        return savedToBuffer(image, "tiffsave_buffer",
                             VImage::option()
                                 ->set("Q", q)
                                 ->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW)
                                 ->set("predictor", VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL));
    }
    if (type == QLatin1String("image/gif"))
        return savedToBuffer(toEightBit(image), "gifsave_buffer", VImage::option());
    if (type == QLatin1String("image/jp2"))
        return savedToBuffer(toEightBit(image), "jp2ksave_buffer", VImage::option()->set("Q", q));
    if (type == QLatin1String("image/jxl"))
        return savedToBuffer(toEightBit(image), "jxlsave_buffer",
                             VImage::option()->set("Q", q)->set("effort", jxlEffort));
    throw ImagingError(QStringLiteral("no encoder for %1").arg(type));
}

} // namespace

QByteArray encode(const Bitmap &bitmap, const QString &type, double quality)
{
    Imaging::initialize();
    const int q = qualityPercent(quality);
    try {
        VImage image = withProfileOnly(bitmap.data().image);
        if (hasProfile(image) && !profileDescribesPixels(image))
            image.remove(VIPS_META_ICC_NAME);
        QByteArray encoded = encodeAs(image, type, q);
        // Some types, or their libraries, cannot carry every profile (libpng refuses one
        // whose header gives another illuminant than D50; GIF has none; WebP and HEIF
        // store grey as RGB). Without it the pixels would be taken as sRGB and shown in the
        // wrong colours: turn them into sRGB instead.
        if (hasProfile(image) && !carriesProfileForItsPixels(encoded)) {
            try {
                encoded = encodeAs(inSrgb(image), type, q);
            } catch (const vips::VError &) {
                // A profile the colour engine cannot read: no viewer can use it either.
                vips_error_clear();
            }
        }
        return encoded;
    } catch (const vips::VError &error) {
        vips_error_clear();
        throw ImagingError(QString::fromUtf8(error.what()).trimmed());
    }
}

} // namespace ImageEncoder
