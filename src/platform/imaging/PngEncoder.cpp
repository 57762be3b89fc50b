#include "platform/imaging/PngEncoder.h"

#include "platform/imaging/Imaging.h"

#include <QtEndian>

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace PngEncoder {

namespace {

using vips::VImage;

// The rows and their zlib stream are both held whole (libdeflate does not stream): 64 MiB
// is a 4096 x 4096 RGBA image. Larger ones go to libvips' saver, which writes as it
// computes.
constexpr size_t maximumPixelBytes = size_t(64) << 20;

// libdeflate's level 6: a little smaller than zlib's default on these images, at half the
// time (bench/README.md).
constexpr int deflateLevel = 6;

// Any size is valid; at 32 KiB the chunks' own bytes are lost in the data.
constexpr qsizetype idatChunkSize = 32 * 1024;

constexpr quint32 largestPngInteger = 0x7fffffff;

struct CompressorDeleter
{
    void operator()(libdeflate_compressor *compressor) const
    {
        libdeflate_free_compressor(compressor);
    }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// PNG colour type for a band count (PNG 11.2.2).
int colourType(int bands)
{
    switch (bands) {
    case 1:
        return 0; // grey
    case 2:
        return 4; // grey and alpha
    case 3:
        return 2; // RGB
    default:
        return 6; // RGBA
    }
}

bool takes(const VImage &image)
{
    if (image.coding() != VIPS_CODING_NONE || image.bands() < 1 || image.bands() > 4)
        return false;
    // Only the pairs of sample format and interpretation that libvips' saver writes as they
    // are; it converts the others first (16-bit samples tagged sRGB hold 0 to 255, say, and
    // written as they are would come out near black).
    const VipsInterpretation interpretation = image.interpretation();
    bool grey = false;
    bool rgb = false;
    if (image.format() == VIPS_FORMAT_UCHAR) {
        grey = interpretation == VIPS_INTERPRETATION_B_W;
        rgb = interpretation == VIPS_INTERPRETATION_sRGB;
    } else if (image.format() == VIPS_FORMAT_USHORT) {
        grey = interpretation == VIPS_INTERPRETATION_GREY16;
        rgb = interpretation == VIPS_INTERPRETATION_RGB16;
    }
    if (!(grey && image.bands() <= 2) && !(rgb && image.bands() >= 3))
        return false;
    const size_t rowBytes = size_t(VIPS_IMAGE_SIZEOF_LINE(image.get_image()));
    return quint32(image.width()) <= largestPngInteger &&
           quint32(image.height()) <= largestPngInteger &&
           (rowBytes + 1) * size_t(image.height()) <= maximumPixelBytes;
}

void appendUint32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void appendChunk(QByteArray &out, const char type[4], const char *data, qsizetype length)
{
    appendUint32(out, quint32(length));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, length);
    appendUint32(out, libdeflate_crc32(0, out.constData() + start, size_t(4 + length)));
}

QByteArray zlibCompressed(libdeflate_compressor *compressor, const void *data, size_t length)
{
    QByteArray out(qsizetype(libdeflate_zlib_compress_bound(compressor, length)),
                   Qt::Uninitialized);
    const size_t written =
        libdeflate_zlib_compress(compressor, data, length, out.data(), size_t(out.size()));
    if (written == 0)
        throw ImagingError(QStringLiteral("PNG compression failed"));
    out.truncate(qsizetype(written));
    return out;
}

// Rows as PNG stores them: each behind a filter-type byte of 0 (none, as libvips writes by
// default), samples of 16 bits in network order. Filled as libvips' threads compute the
// image, in order, without a second copy of the pixels.
struct Scanlines
{
    QByteArray bytes;
    size_t rowBytes = 0;
    bool sixteenBit = false;
};

int appendRows(VipsRegion *region, VipsRect *area, void *target)
{
    auto *scanlines = static_cast<Scanlines *>(target);
    for (int y = area->top; y < VIPS_RECT_BOTTOM(area); ++y) {
        const VipsPel *in = VIPS_REGION_ADDR(region, 0, y);
        char *out = scanlines->bytes.data() + size_t(y) * (scanlines->rowBytes + 1);
        *out++ = 0;
        if (scanlines->sixteenBit)
            qToBigEndian<quint16>(in, qsizetype(scanlines->rowBytes / 2), out);
        else
            std::memcpy(out, in, scanlines->rowBytes);
    }
    return 0;
}

// The zlib stream of the image's rows; throws vips::VError when they cannot be computed.
QByteArray compressedRows(const VImage &image, libdeflate_compressor *compressor)
{
    Scanlines scanlines;
    scanlines.sixteenBit = image.format() == VIPS_FORMAT_USHORT;
    scanlines.rowBytes = size_t(VIPS_IMAGE_SIZEOF_LINE(image.get_image()));
    scanlines.bytes =
        QByteArray(qsizetype((scanlines.rowBytes + 1) * size_t(image.height())), Qt::Uninitialized);
    if (vips_sink_disc(image.get_image(), appendRows, &scanlines) != 0)
        throw vips::VError();
    return zlibCompressed(compressor, scanlines.bytes.constData(), size_t(scanlines.bytes.size()));
}

// Pixels per metre from libvips' pixels per millimetre, rounded as libvips' saver does.
quint32 pixelsPerMetre(double pixelsPerMillimetre)
{
    const double value = std::rint(pixelsPerMillimetre * 1000.0);
    return value > 0 ? quint32(std::min(value, double(largestPngInteger))) : 0;
}

} // namespace

std::optional<QByteArray> encode(const VImage &image)
{
    if (!takes(image))
        return std::nullopt;

    const bool sixteenBit = image.format() == VIPS_FORMAT_USHORT;
    const Compressor compressor(libdeflate_alloc_compressor(deflateLevel));
    if (!compressor)
        throw ImagingError(QStringLiteral("PNG compression failed: out of memory"));
    const QByteArray idat = compressedRows(image, compressor.get());

    QByteArray out;
    out.reserve(idat.size() + idat.size() / idatChunkSize * 12 + 1024);
    out.append("\x89PNG\r\n\x1a\n", 8);

    QByteArray header;
    appendUint32(header, quint32(image.width()));
    appendUint32(header, quint32(image.height()));
    const char depthAndType[] = {char(sixteenBit ? 16 : 8), char(colourType(image.bands())),
                                 0 /* deflate */, 0 /* adaptive filters */, 0 /* no interlace */};
    header.append(depthAndType, 5);
    appendChunk(out, "IHDR", header.constData(), header.size());

    const void *profile = nullptr;
    size_t profileLength = 0;
    if (image.get_typeof(VIPS_META_ICC_NAME) &&
        vips_image_get_blob(image.get_image(), VIPS_META_ICC_NAME, &profile, &profileLength) == 0) {
        // The profile's name, as libvips names it, then the compression method.
        QByteArray iccp("icc\0\0", 5);
        iccp += zlibCompressed(compressor.get(), profile, profileLength);
        appendChunk(out, "iCCP", iccp.constData(), iccp.size());
    }

    QByteArray physical;
    appendUint32(physical, pixelsPerMetre(image.xres()));
    appendUint32(physical, pixelsPerMetre(image.yres()));
    physical.append(char(1)); // the unit is the metre
    appendChunk(out, "pHYs", physical.constData(), physical.size());

    for (qsizetype at = 0; at < idat.size(); at += idatChunkSize)
        appendChunk(out, "IDAT", idat.constData() + at, std::min(idatChunkSize, idat.size() - at));
    appendChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace PngEncoder
