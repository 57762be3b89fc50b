// Raster files made to exhaust a decoder: each is refused as unreadable early, or converts
// in bounded time and memory. The files are generated here, small.
#include "platform/imaging/Imaging.h"
#include "platform/imaging/RasterSource.h"
#include "platform/imaging/Transparency.h"

#include "support/Fixtures.h"
#include "support/SampleImages.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <vips/vips8>

namespace {

using Fixtures::pngChunk;
using Fixtures::pngHeader;

void appendLittle16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value & 0xff)).append(char(value >> 8));
}

void appendLittle32(QByteArray &bytes, quint32 value)
{
    appendLittle16(bytes, quint16(value & 0xffff));
    appendLittle16(bytes, quint16(value >> 16));
}

// LZW codes (minimum code size 2) for `pixels` pixels of colour 0: runs that grow by one
// pixel per code until the table is full, then the longest run again and again.
QByteArray gifZeroPixels(qint64 pixels)
{
    QByteArray packed;
    quint32 bits = 0;
    int bitCount = 0;
    auto put = [&](int code, int size) {
        bits |= quint32(code) << bitCount;
        bitCount += size;
        while (bitCount >= 8) {
            packed.append(char(bits & 0xff));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    int size = 3;
    int next = 6; // after clear (4) and end (5)
    put(4, size);
    qint64 run = 1;
    bool first = true;
    while (pixels > 0) {
        const qint64 length = std::min(run, pixels);
        put(length == 1 ? 0 : int(6 + length - 2), size);
        pixels -= length;
        if (next < 4096) {
            if (!first && ++next == (1 << size) && size < 12)
                ++size;
            first = false;
            run = std::min<qint64>(run + 1, 4095 - 6 + 2);
        }
    }
    put(5, size);
    if (bitCount > 0)
        packed.append(char(bits & 0xff));
    QByteArray blocks(1, '\x02');
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const QByteArray block = packed.mid(at, 255);
        blocks.append(char(block.size())).append(block);
    }
    return blocks.append('\0');
}

// A complete GIF: `frames` frames of width x height pixels, all of colour 0.
QByteArray gif(quint16 width, quint16 height, int frames)
{
    QByteArray bytes("GIF89a");
    appendLittle16(bytes, width);
    appendLittle16(bytes, height);
    bytes.append("\x81\0\0", 3).append(QByteArray(6, '\0')).append("\xff\xff\xff\0\0\0", 6);
    const QByteArray pixels = gifZeroPixels(qint64(width) * height);
    for (int i = 0; i < frames; ++i) {
        bytes.append("\x21\xf9\x04\x00\x01\x00\x00\x00", 8).append('\x2c');
        appendLittle32(bytes, 0);
        appendLittle16(bytes, width);
        appendLittle16(bytes, height);
        bytes.append('\0').append(pixels);
    }
    return bytes.append('\x3b');
}

// A little-endian TIFF of `pages` pages, each 1 x 1 grey pixel, sharing one strip.
QByteArray tiff(int pages)
{
    QByteArray bytes("II*\0", 4);
    appendLittle32(bytes, 10);         // first directory
    bytes.append(QByteArray(2, '\0')); // the pixel, then padding
    constexpr int entries = 8;
    const quint16 tags[entries][3] = {// tag, type (3 short, 4 long), value
                                      {256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1},
                                      {262, 3, 1}, {273, 4, 8}, {278, 3, 1}, {279, 4, 1}};
    for (int page = 0; page < pages; ++page) {
        appendLittle16(bytes, entries);
        for (const auto &tag : tags) {
            appendLittle16(bytes, tag[0]);
            appendLittle16(bytes, tag[1]);
            appendLittle32(bytes, 1);
            appendLittle32(bytes, tag[2]);
        }
        const bool last = page == pages - 1;
        appendLittle32(bytes, last ? 0 : quint32(bytes.size() + 4));
    }
    return bytes;
}

struct Outcome
{
    bool converted = false;
    QSize size;
    QString error;
};

Outcome convert(const QString &path, int maxPixelSize = 1280)
{
    try {
        const RasterSource source = RasterSource::open(path);
        return {true, source.thumbnail(maxPixelSize).size(), {}};
    } catch (const ImagingError &error) {
        return {false, {}, error.message()};
    }
}

} // namespace

TEST(HostileRaster, SizeRulesRefuseBeforeDecoding)
{
    QTemporaryDir dir;
    // A complete PNG of 16384 x 16385 black pixels (1 MB): one row over the pixel limit.
    const QString complete = dir.filePath(QStringLiteral("complete.png"));
    vips::VImage::black(16384, 16385)
        .pngsave(complete.toUtf8().constData(), vips::VImage::option()
                                                    ->set("compression", 1)
                                                    ->set("filter", VIPS_FOREIGN_PNG_FILTER_NONE));
    // 81 megapixels of 16-bit RGBA, interlaced: libpng would hold 648 MB at once.
    const QString interlaced = dir.filePath(QStringLiteral("interlaced.png"));
    Fixtures::writeFile(interlaced, pngHeader(9000, 9000, 16, 6, 1) +
                                        pngChunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4)) +
                                        pngChunk("IEND", {}));
    // 144 megapixels of GIF in 70 KB: its decoder paints every frame on a full RGBA canvas.
    const QString canvas = dir.filePath(QStringLiteral("canvas.gif"));
    Fixtures::writeFile(canvas, gif(12000, 12000, 1));

    const std::pair<QString, const char *> cases[] = {
        {complete, "image too large (268 megapixels)"},
        {interlaced, "image too large to decode (81 megapixels)"},
        {canvas, "image too large to decode (144 megapixels)"},
    };
    for (const auto &[path, reason] : cases) {
        const Outcome outcome = convert(path);
        EXPECT_FALSE(outcome.converted) << path.toStdString();
        EXPECT_EQ(outcome.error, QLatin1String(reason)) << path.toStdString();
    }
}

// A JPEG whose frame header claims width x height, with no data behind it that decodes: what
// the size rules judge, before any pixel is read.
QByteArray jpegClaiming(quint16 width, quint16 height, bool progressive)
{
    VipsBlob *blob = nullptr;
    vips::VImage::call("jpegsave_buffer", vips::VImage::option()
                                              ->set("in", vips::VImage::black(16, 16))
                                              ->set("interlace", progressive)
                                              ->set("buffer", &blob));
    size_t length = 0;
    const void *data = vips_blob_get(blob, &length);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    // The frame header: marker, length (2), precision (1), height (2), width (2).
    const qsizetype frame = bytes.indexOf(progressive ? "\xff\xc2" : "\xff\xc0");
    if (frame < 0)
        return {};
    qToBigEndian(height, bytes.data() + frame + 5);
    qToBigEndian(width, bytes.data() + frame + 7);
    return bytes;
}

TEST(HostileRaster, JpegsAreJudgedByWhatTheirDecodeCosts)
{
    QTemporaryDir dir;
    // 280 megapixels of baseline JPEG in 3 MB: libjpeg decodes it at an eighth or a quarter
    // of its size, in strips, so it costs little at the usual sizes.
    const QString baseline = dir.filePath(QStringLiteral("baseline.jpg"));
    vips::VImage::black(20000, 14000).jpegsave(QFile::encodeName(baseline).constData());
    // A progressive one of that size keeps every coefficient of the full image in memory,
    // whatever the scale it is decoded at.
    const QString progressive = dir.filePath(QStringLiteral("progressive.jpg"));
    Fixtures::writeFile(progressive, jpegClaiming(20000, 14000, true));

    const Outcome shrunk = convert(baseline);
    EXPECT_TRUE(shrunk.converted) << shrunk.error.toStdString();
    EXPECT_EQ(shrunk.size, QSize(1280, 896));

    const struct
    {
        QString path;
        int maxPixelSize;
        const char *reason;
    } refused[] = {
        // No shrinking left at its own size: all 280 megapixels would be decoded.
        {baseline, 20000, "image too large (280 megapixels)"},
        {progressive, 1280, "image too large (280 megapixels)"},
    };
    for (const auto &c : refused) {
        const Outcome outcome = convert(c.path, c.maxPixelSize);
        EXPECT_FALSE(outcome.converted) << c.path.toStdString() << " at " << c.maxPixelSize;
        EXPECT_EQ(outcome.error, QLatin1String(c.reason)) << c.path.toStdString();
    }
}

TEST(HostileRaster, ContainersThatWouldExhaustTheDecoderAreRefusedOnOpen)
{
    QTemporaryDir dir;
    // A text chunk claiming 700 MB in a file of a few hundred bytes: libpng would allocate
    // it all before finding the file too short.
    const QString small = dir.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(Fixtures::writeImage(small, 8, 8));
    QFile file(small);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray png = file.readAll();
    png.insert(33, pngChunk("tEXt", "Comment\0x", 700'000'000)); // after the header chunk
    const QString textBomb = dir.filePath(QStringLiteral("text.png"));
    Fixtures::writeFile(textBomb, png);
    // libvips walks every directory of a TIFF each time it opens one.
    const QString manyPages = dir.filePath(QStringLiteral("pages.tif"));
    Fixtures::writeFile(manyPages, tiff(20000));

    const std::pair<QString, const char *> cases[] = {
        {textBomb, "PNG chunk runs past the end of the file"},
        {manyPages, "more than 10000 pages"},
    };
    for (const auto &[path, reason] : cases) {
        EXPECT_EQ(convert(path).error, QLatin1String(reason)) << path.toStdString();
    }
}

namespace {

// A 200 x 150 RGBA PNG whose rows (filter byte first) are compressed as given, in chunks of
// at most 16 KiB as encoders write them.
QByteArray rgbaPng(const QByteArray &compressedRows)
{
    QByteArray png = pngHeader(200, 150, 8, 6, 0);
    for (qsizetype at = 0; at < compressedRows.size(); at += 16384)
        png += pngChunk("IDAT", compressedRows.mid(at, 16384));
    return png + pngChunk("IEND", {});
}

// bytes as a zlib stream of stored (uncompressed) deflate blocks of 64 KiB - 1, so that
// where each block starts is known.
QByteArray storedZlib(const QByteArray &bytes)
{
    QByteArray out("\x78\x01", 2);
    constexpr qsizetype blockBytes = 65535;
    for (qsizetype at = 0; at < bytes.size(); at += blockBytes) {
        const quint16 length = quint16(std::min(blockBytes, bytes.size() - at));
        out.append(char(at + blockBytes >= bytes.size() ? 1 : 0)); // last block?
        appendLittle16(out, length);
        appendLittle16(out, quint16(~length));
        out.append(bytes.mid(at, length));
    }
    quint32 a = 1, b = 0;
    for (const char byte : bytes) {
        a = (a + quint8(byte)) % 65521;
        b = (b + a) % 65521;
    }
    const quint32 adler = (b << 16) | a;
    for (const int shift : {24, 16, 8, 0})
        out.append(char(adler >> shift));
    return out;
}

} // namespace

// Non-interlaced PNGs are decoded in strips as they are scaled: damage anywhere in the image
// data fails the whole conversion, on every path a PNG takes, never leaving a picture that is
// partly blank.
TEST(HostileRaster, DamagedPngImageDataFailsAsUnreadable)
{
    Imaging::initialize();
    const vips::VImage transparent = Fixtures::picture(200, 150, 4);
    // Opaque in its alpha, it takes the path that checks every alpha sample first.
    const vips::VImage opaque =
        transparent.extract_band(0, vips::VImage::option()->set("n", 3)).bandjoin_const({255});
    for (const auto &[label, picture] : {std::pair{QStringLiteral("transparent-"), transparent},
                                         std::pair{QStringLiteral("opaque-"), opaque}}) {
        size_t length = 0;
        void *pixels = picture.write_to_memory(&length);
        const QByteArray samples(static_cast<const char *>(pixels), qsizetype(length));
        g_free(pixels);
        QByteArray rows;
        constexpr int rowBytes = 200 * 4;
        for (qsizetype at = 0; at < samples.size(); at += rowBytes)
            rows.append('\0').append(samples.mid(at, rowBytes));
        const auto compressed = [](const QByteArray &bytes) { return qCompress(bytes).mid(4); };

        const QByteArray whole = rgbaPng(compressed(rows));
        QByteArray badFilter = rows;
        badFilter[90 * (rowBytes + 1)] = '\x09';
        QByteArray badBlock = storedZlib(rows);
        badBlock[2 + 5 + 65535] = '\x07'; // the second block's type: one deflate does not have
        // The start of the fourth chunk of image data.
        const qsizetype fourthChunk = whole.indexOf("IDAT", 3 * 16384) - 4;
        ASSERT_GT(fourthChunk, 0);
        QTemporaryDir dir;
        const std::pair<const char *, QByteArray> cases[] = {
            // The file ends after the first chunks of image data.
            {"cut-short.png", whole.left(fourthChunk)},
            // Every chunk complete, but the compressed rows end after 100 of 150.
            {"rows-missing.png", rgbaPng(compressed(rows.left(100 * (rowBytes + 1))))},
            {"bad-filter.png", rgbaPng(compressed(badFilter))},
            {"bad-deflate-block.png", rgbaPng(badBlock)},
            // Image data of another chunk type where the rows go on.
            {"foreign-chunk.png",
             pngHeader(200, 150, 8, 6, 0) + pngChunk("IDAT", compressed(rows).left(3000)) +
                 pngChunk("tEXt", QByteArray("Comment\0x", 9)) + pngChunk("IEND", {})},
        };
        for (const auto &[name, bytes] : cases) {
            const QString path = dir.filePath(label + QLatin1String(name));
            ASSERT_TRUE(Fixtures::writeFile(path, bytes));
            for (const Transparency transparency :
                 {Transparency::keep, Transparency::flattenOntoWhite}) {
                for (const int maxPixelSize : {64, 200}) {
                    SCOPED_TRACE(label.toStdString() + name + " at " +
                                 std::to_string(maxPixelSize) +
                                 (transparency == Transparency::keep ? ", kept" : ", flattened"));
                    try {
                        const Bitmap bitmap =
                            RasterSource::open(path).thumbnail(maxPixelSize, transparency);
                        ADD_FAILURE() << "converted to " << bitmap.size().width() << "x"
                                      << bitmap.size().height();
                    } catch (const ImagingError &) {
                    }
                }
            }
            // libvips' own loader refuses each of them too, read in one thread: with several,
            // libvips 8.14 can take the decode error for a warning.
            const int threads = vips_concurrency_get();
            vips_concurrency_set(1);
            EXPECT_THROW(vips::VImage::pngload(
                             QFile::encodeName(path).constData(),
                             vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED))
                             .copy_memory(),
                         vips::VError)
                << name;
            vips_concurrency_set(threads);
            vips_error_clear();
        }
        // The same rows, undamaged, convert.
        const QString intact = dir.filePath(label + QStringLiteral("intact.png"));
        ASSERT_TRUE(Fixtures::writeFile(intact, whole));
        EXPECT_EQ(convert(intact).size, QSize(200, 150));
    }
}

TEST(HostileRaster, ManyFramesOrPagesStillConvertTheFirst)
{
    QTemporaryDir dir;
    const QString frames = dir.filePath(QStringLiteral("frames.gif"));
    Fixtures::writeFile(frames, gif(3, 2, 30000));
    const QString pages = dir.filePath(QStringLiteral("pages.tif"));
    Fixtures::writeFile(pages, tiff(5000));
    for (const QString &path : {frames, pages}) {
        const Outcome outcome = convert(path);
        EXPECT_TRUE(outcome.converted) << path.toStdString() << ": " << outcome.error.toStdString();
    }
    EXPECT_EQ(convert(frames).size, QSize(3, 2));
    EXPECT_EQ(convert(pages).size, QSize(1, 1));
}

namespace {

// Bytes this process has read from files and pipes so far.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

TEST(HostileRaster, AFileThatStartsLikeNoImageFailsWithoutBeingRead)
{
    if (bytesRead() < 0)
        GTEST_SKIP() << "no /proc/self/io to count the bytes read";
    QTemporaryDir dir;
    constexpr qint64 size = qint64(1) << 30; // sparse: no disk is used
    const struct
    {
        const char *name;
        QByteArray start;
    } cases[] = {
        {"zeros.jpg", {}},
        {"zeros.png", {}},
        {"text.tif", "nothing to see here\n"},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.start);
        ASSERT_TRUE(file.resize(size));
        file.close();

        const qint64 before = bytesRead();
        const Outcome outcome = convert(path);
        EXPECT_FALSE(outcome.converted) << c.name;
        EXPECT_EQ(outcome.error, QLatin1String("not a known image format")) << c.name;
        EXPECT_LT(bytesRead() - before, 1024 * 1024) << c.name;
    }
}
