/*
 * Makes test images and hand-built file bytes in memory, and saves images to disk. Functions
 * returning a VImage can be chained: picture() makes the pixels, another function turns, converts
 * or tags them, and save() has libvips encode the result by suffix. Metadata is set on a fresh
 * image, because VImage handles share one underlying image and the caller's would change too. The
 * PNG functions build up from big-endian numbers and checksummed chunks to a whole file.
 */
#include "support/SampleImages.h"
#include "support/Fixtures.h"

#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <libdeflate.h>

#include <memory>

using vips::VImage;

namespace Fixtures {

VImage picture(int width, int height, int bands)
{
    // Band 0 of xyz holds each pixel's column and band 1 its row, so the planes are arithmetic on
    // x and y. Red stays below 200 + 22 and blue peaks at 96 * 2 + 20 = 212, inside 8 bits.
    const VImage xy = VImage::xyz(width, height);
    const VImage x = xy[0], y = xy[1];
    // Smooth ramps that run differently across and down, and fine detail on top.
    const VImage red = x * (200.0 / width) + (x * y) % 23;
    const VImage green = y * (200.0 / height) + (x / 5 % 2) * 30;
    const VImage blue = (x + 2 * y) % 97 * 2 + 20;
    std::vector<VImage> planes{red, green, blue};
    planes.resize(bands >= 3 ? 3 : 1);
    if (bands == 2 || bands == 4)
        planes.push_back((x + y) * (255.0 / (width + height)));
    VImage image = VImage::bandjoin(planes).cast(VIPS_FORMAT_UCHAR);
    return image.copy(VImage::option()->set(
        "interpretation", bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
}

VImage pages(int width, int height, int count, int bands)
{
    std::vector<VImage> frames;
    // Each page is 20 levels brighter than the one before, so page 2 adds 40; the cast clips sums
    // above 255 instead of wrapping.
    for (int page = 0; page < count; ++page)
        frames.push_back((picture(width, height, bands) + page * 20).cast(VIPS_FORMAT_UCHAR));
    VImage stack =
        VImage::arrayjoin(frames, VImage::option()->set("across", 1))
            .copy(VImage::option()->set("interpretation", bands >= 3 ? VIPS_INTERPRETATION_sRGB
                                                                     : VIPS_INTERPRETATION_B_W));
    // The stack is one tall image: 3 pages of 50 rows make 150. The page height tells savers where
    // to cut, so it must divide the total exactly.
    stack.set(VIPS_META_PAGE_HEIGHT, height);
    stack.set(VIPS_META_N_PAGES, count);
    stack.set("delay", std::vector<int>(size_t(count), 100));
    stack.set("loop", 0);
    return stack;
}

VImage storedWithOrientation(const VImage &upright, int orientation)
{
    // The inverse of what a viewer does for each tag (EXIF 2.32, Orientation).
    VImage stored = upright;
    switch (orientation) {
    case 2:
        stored = upright.flip(VIPS_DIRECTION_HORIZONTAL);
        break;
    case 3:
        stored = upright.rot180();
        break;
    case 4:
        stored = upright.flip(VIPS_DIRECTION_VERTICAL);
        break;
    case 5: // transpose: its own inverse
        // The clockwise turn sends (x, y) to (height - 1 - y, x), and the flip then gives (y, x).
        stored = upright.rot90().flip(VIPS_DIRECTION_HORIZONTAL);
        break;
    case 6:
        stored = upright.rot270();
        break;
    case 7: // transverse: its own inverse
        stored = upright.rot270().flip(VIPS_DIRECTION_HORIZONTAL);
        break;
    case 8:
        stored = upright.rot90();
        break;
    default:
        break;
    }
    // Where no case turned the pixels, `stored` still shares its image with `upright`, and the tag
    // would land on the caller's picture.
    stored = stored.copy();
    stored.set(VIPS_META_ORIENTATION, orientation);
    // libvips writes the tag into an EXIF block it holds, and makes one only for JPEG:
    // take that block along, so that WebP, PNG and the rest carry the tag too.
    VipsBlob *jpeg = nullptr;
    VImage tagged = VImage::black(1, 1).copy();
    tagged.set(VIPS_META_ORIENTATION, orientation);
    tagged.jpegsave_buffer(VImage::option()->set("buffer", &jpeg));
    {
        size_t length = 0;
        const void *data = vips_blob_get(jpeg, &length);
        // Read from the blob's memory: gone before the blob is.
        const VImage withExif = VImage::new_from_buffer(data, length, "");
        size_t exifLength = 0;
        const void *exif = withExif.get_blob(VIPS_META_EXIF_NAME, &exifLength);
        // Copies the block, because `exif` points into withExif, which ends with this scope.
        vips_image_set_blob_copy(stored.get_image(), VIPS_META_EXIF_NAME, exif, exifLength);
    }
    vips_area_unref(VIPS_AREA(jpeg));
    return stored;
}

VImage inDisplayP3(const VImage &srgb, bool d65Header)
{
    VImage p3 =
        srgb.icc_transform("p3", VImage::option()->set("input_profile", "srgb")).copy_memory();
    if (d65Header) {
        size_t length = 0;
        const void *data = p3.get_blob(VIPS_META_ICC_NAME, &length);
        // A deep copy, so that the patch does not write into memory the image owns. The illuminant
        // is three 4-byte numbers from byte 68, which puts Z at 68 + 8 = 76.
        QByteArray profile(static_cast<const char *>(data), qsizetype(length));
        // The header's illuminant Z as 0.8249 rather than D50's 0.82491 (0xd32d).
        qToBigEndian<quint32>(0xd32c, profile.data() + 76);
        vips_image_set_blob_copy(p3.get_image(), VIPS_META_ICC_NAME, profile.constData(),
                                 size_t(profile.size()));
    }
    return p3;
}

namespace {

QByteArray bigEndian32(quint32 value);

// An ICC.1 (version 2) tag: its type signature, four reserved bytes, the data, padded to
// four bytes.
QByteArray iccTag(const char *type, const QByteArray &data)
{
    QByteArray tag = QByteArray(type, 4) + QByteArray(4, '\0') + data;
    // The outer % 4 turns a pad of 4 into none: 20 bytes stay 20, while 14 become 16.
    tag.append(QByteArray((4 - tag.size() % 4) % 4, '\0'));
    return tag;
}

// A monitor profile for grey pixels: a white point (D50) and a gamma curve, as lcms reads
// them, and a description.
QByteArray greyProfile(double gamma)
{
    const QByteArray d50 = bigEndian32(0xf6d6) + bigEndian32(0x10000) + bigEndian32(0xd32d);
    const QByteArray name = "Grey gamma " + QByteArray::number(gamma);
    QByteArray description = bigEndian32(quint32(name.size() + 1)) + name + '\0';
    description += QByteArray(8, '\0') + QByteArray(3, '\0') + QByteArray(67, '\0');
    // A count of 1 means a single gamma in 8.8 fixed point. 2.2 gives the bytes 2 and 51 (0.2 *
    // 256 = 51.2, cut), read back as about 2.199.
    QByteArray curve = bigEndian32(1);
    curve.append(char(int(gamma)));
    curve.append(char(int((gamma - int(gamma)) * 256)));
    const std::pair<const char *, QByteArray> tags[] = {
        {"desc", iccTag("desc", description)},
        {"wtpt", iccTag("XYZ ", d50)},
        {"kTRC", iccTag("curv", curve)},
    };
    QByteArray table = bigEndian32(std::size(tags));
    QByteArray data;
    // Offsets count from the start of the profile, here 128 + 4 + 36 = 168. For gamma 2.2 the
    // padded description takes 108 bytes, so the white point starts at 276, the curve at 296, and
    // the profile ends at 312.
    const quint32 dataStart = 128 + 4 + 12 * quint32(std::size(tags));
    for (const auto &[signature, tag] : tags) {
        table += QByteArray(signature, 4) + bigEndian32(dataStart + quint32(data.size())) +
                 bigEndian32(quint32(tag.size()));
        data += tag;
    }
    QByteArray header(128, '\0');
    const quint32 size = 128 + quint32(table.size() + data.size());
    header.replace(0, 4, bigEndian32(size));
    header.replace(8, 4, bigEndian32(0x02100000));
    header.replace(12, 4, "mntr");
    header.replace(16, 4, "GRAY");
    header.replace(20, 4, "XYZ ");
    header.replace(36, 4, "acsp");
    header.replace(68, 12, d50);
    return header + table + data;
}

} // namespace

VImage withGreyProfile(const VImage &grey, double gamma)
{
    VImage tagged = grey.copy();
    const QByteArray profile = greyProfile(gamma);
    vips_image_set_blob_copy(tagged.get_image(), VIPS_META_ICC_NAME, profile.constData(),
                             size_t(profile.size()));
    return tagged;
}

VImage inCmyk(const VImage &srgb, bool keepProfile)
{
    VImage cmyk =
        srgb.icc_transform("cmyk", VImage::option()->set("input_profile", "srgb")).copy_memory();
    if (!keepProfile)
        cmyk.remove(VIPS_META_ICC_NAME);
    return cmyk;
}

bool save(const VImage &image, const QString &path, const QString &options)
{
    // libvips reads save options in brackets after the name: a.jpg with Q=90 becomes a.jpg[Q=90].
    const QString target =
        options.isEmpty() ? path : path + QLatin1Char('[') + options + QLatin1Char(']');
    try {
        image.write_to_file(target.toUtf8().constData());
        return true;
    } catch (const vips::VError &) {
        return false;
    }
}

bool saveWithQt(const QString &path, int width, int height, int format)
{
    // Painted in 32 bits first, since setPixel() takes a palette index, not a colour, in 1-bit and
    // 8-bit indexed images. The conversion to `format` comes last.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 255 / width, y * 255 / height, (x + y) % 97, 255));
    }
    return QImageWriter(path).write(image.convertToFormat(QImage::Format(format)));
}

QByteArray pngSignature()
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8);
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        // The term 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

namespace {

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

} // namespace

QByteArray pngChunk(const char *type, const QByteArray &data, quint32 claimedLength)
{
    // The checksum covers the type and the data but not the length, so it stays right when
    // claimedLength is false.
    const QByteArray body = QByteArray(type) + data;
    return bigEndian32(claimedLength) + body + bigEndian32(crc32(body));
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    return pngChunk(type, data, quint32(data.size()));
}

QByteArray pngHeader(quint32 width, quint32 height, char depth, char colourType, char interlace)
{
    const QByteArray header = bigEndian32(width) + bigEndian32(height) + depth + colourType +
                              QByteArray(2, '\0') + interlace;
    return pngSignature() + pngChunk("IHDR", header);
}

QByteArray pngClaiming(quint32 width, quint32 height)
{
    // Four rows of filter byte 0 and black pixels; qCompress puts a length before zlib's
    // stream.
    const QByteArray rows(4 * (1 + qsizetype(width) * 3), '\0');
    // Only the header depends on `height`. For a width of 100 the rows come to 4 * 301 = 1204
    // bytes before compression, whatever height is claimed.
    return pngHeader(width, height, 8, 2, 0) + pngChunk("IDAT", qCompress(rows).mid(4)) +
           pngChunk("IEND", {});
}

QByteArray gzip(const QByteArray &bytes)
{
    const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> compressor(
        libdeflate_alloc_compressor(6), libdeflate_free_compressor);
    // The bound is the worst case for this input size, so the stream fits; truncate() then cuts
    // the buffer to what was written.
    QByteArray out(
        qsizetype(libdeflate_gzip_compress_bound(compressor.get(), size_t(bytes.size()))), '\0');
    const size_t length = libdeflate_gzip_compress(
        compressor.get(), bytes.constData(), size_t(bytes.size()), out.data(), size_t(out.size()));
    out.truncate(qsizetype(length));
    return out;
}

} // namespace Fixtures
