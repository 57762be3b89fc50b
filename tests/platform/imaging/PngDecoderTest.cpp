/*
 * Checks a PNG decoder against libvips' own loader: where the decoder returns an image, its pixels
 * and resolution must equal what libvips loads from the same file, and a PNG outside its scope
 * must give no image. Test files are put together in memory, written to a temporary directory and
 * decoded through a file descriptor. Most refused cases are small changes to one valid baseline
 * PNG. The last two tests go further, one over a corpus of real files, the other over whole
 * thumbnails made by both routes.
 */
#include "platform/imaging/PngDecoder.h"
#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/RasterSource.h"
#include "platform/imaging/Transparency.h"

#include "support/Fixtures.h"
#include "support/SampleImages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

using Fixtures::pngChunk;
using Fixtures::pngHeader;
using vips::VImage;

namespace {

// Default pixel budget of 64 MiB for decode(). The generated images stay far below it, so their
// size causes no refusal unless a test passes its own limit.
constexpr std::int64_t plentyOfBytes = std::int64_t(64) << 20;

// PNG stores integers most significant byte first, so 300 becomes 00 00 01 2C.
QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Rows of `width` pixels of `bands` bytes, each row's filter byte taken from `filters` in
// turn and its bytes from a fixed hash: any bytes are valid filtered data, so every filter
// is undone on every kind of neighbour.
QByteArray filteredRows(int width, int height, int bands, const QByteArray &filters)
{
    QByteArray rows;
    // The seed must not be zero, because shifts and xors would then yield zeros for ever. It is
    // local, so equal arguments give equal bytes on every run.
    quint32 state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        // `filters` must not be empty, as its size is the divisor. With five filters, row 5 starts
        // again at the first.
        rows.append(filters[y % filters.size()]);
        for (int i = 0; i < width * bands; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            rows.append(char(state >> 24));
        }
    }
    return rows;
}

QByteArray zlib(const QByteArray &bytes)
{
    return qCompress(bytes).mid(4); // qCompress puts the length before zlib's stream
}

// Recipe for a small 8-bit PNG. Untouched, it gives a valid RGBA file that the decoder takes, so a
// test can alter one field and know what made the difference. `bands` is 4 for RGBA or 3 for RGB,
// which selects colour type 6 or 2 in the header.
struct PlainPng
{
    // The refusal test's withHeader repeats 33 and 17 as literals, so these defaults must change
    // together with it.
    int width = 33;
    int height = 17;
    int bands = 4;
    // The length is passed because the literal starts with a zero byte, where a C-string
    // constructor would stop and leave no filters at all.
    QByteArray filters = QByteArray("\0\1\2\3\4", 5);
    QByteArray beforeData;  // chunks between IHDR and IDAT
    QByteArray afterData;   // chunks between IDAT and IEND
    int dataChunks = 3;     // the image data split over this many IDAT chunks
    QByteArray extraRows;   // filtered bytes after the image's rows
    qsizetype cutRows = 0;  // filtered bytes left off the end
    QByteArray betweenData; // a chunk between the first and second IDAT

    QByteArray bytes() const
    {
        // Rows are lengthened or cut before compression, so the zlib stream stays complete with a
        // correct checksum and only the amount of unpacked data is wrong.
        QByteArray rows = filteredRows(width, height, bands, filters) + extraRows;
        rows.chop(cutRows);
        const QByteArray stream = zlib(rows);
        QByteArray file =
            pngHeader(quint32(width), quint32(height), 8, bands == 4 ? 6 : 2, 0) + beforeData;
        // The added 1 keeps the remainder of the division from being lost: 10 bytes in 3 chunks
        // gives pieces of 4, 4 and 2, where a piece of 3 would drop the last byte.
        const qsizetype piece = stream.size() / dataChunks + 1;
        for (int i = 0; i < dataChunks; ++i) {
            file += pngChunk("IDAT", stream.mid(i * piece, piece));
            if (i == 0)
                file += betweenData;
        }
        return file + afterData + pngChunk("IEND", {});
    }
};

class PngDecoderTest : public ::testing::Test
{
protected:
    QString write(const QByteArray &bytes)
    {
        // The counter gives each file its own name, so a test can hold several at once, such as a
        // plain PNG and its marked twin.
        const QString path = m_dir.filePath(QStringLiteral("image-%1.png").arg(++m_files));
        EXPECT_TRUE(Fixtures::writeFile(path, bytes));
        return path;
    }

    // Returns nothing when the decoder declines the file. The descriptor is opened and closed
    // here, around the call.
    std::optional<VImage> decode(const QString &path, std::int64_t maxPixelBytes = plentyOfBytes)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        std::optional<VImage> image = PngDecoder::decodePlain(fd, maxPixelBytes);
        ::close(fd);
        return image;
    }

    // Same pixels, layout, interpretation and resolution as libvips' loader gives.
    void expectAsLibvipsLoads(const QString &path, const VImage &ours)
    {
        // Sequential access reads the file once from top to bottom, and copy_memory() then holds
        // the pixels so that data() can be compared. A file libvips cannot read throws VError
        // here, which the corpus test catches.
        const VImage theirs =
            VImage::new_from_file(QFile::encodeName(path).constData(),
                                  VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL))
                .copy_memory();
        // These must stop the check on a mismatch, since the memcmp below reads the same number of
        // bytes from both images.
        ASSERT_EQ(ours.width(), theirs.width());
        ASSERT_EQ(ours.height(), theirs.height());
        ASSERT_EQ(ours.bands(), theirs.bands());
        ASSERT_EQ(ours.format(), theirs.format());
        EXPECT_EQ(ours.interpretation(), theirs.interpretation());
        EXPECT_DOUBLE_EQ(ours.xres(), theirs.xres());
        EXPECT_DOUBLE_EQ(ours.yres(), theirs.yres());
        // One byte per sample, which holds for the 8-bit images compared here.
        const size_t bytes =
            size_t(theirs.width()) * size_t(theirs.height()) * size_t(theirs.bands());
        EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), bytes), 0) << "pixels differ";
    }

private:
    QTemporaryDir m_dir;
    int m_files = 0;
};

TEST_F(PngDecoderTest, GivesThePixelsOfLibvipsLoaderForEveryFilterAndSize)
{
    struct Case
    {
        int width, height, bands;
        QByteArray filters;
    };
    const QByteArray all("\0\1\2\3\4", 5);
    // The narrow and low sizes reach pixels with no left or upper neighbour, which filters must
    // treat as zero. The 9 x 1 case uses Paeth (4) on a first row, and 257 x 6 alternates Paeth
    // with Average (3).
    const Case cases[] = {
        {1, 1, 3, all},
        {1, 9, 4, all},
        {9, 1, 4, QByteArray(1, 4)},
        {33, 17, 3, all},
        {33, 17, 4, all},
        {257, 6, 4, QByteArray("\4\3", 2)},
        {64, 64, 3, QByteArray(1, 1)},
        {5, 40, 4, QByteArray("\2\4\3\1\0", 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << 'x' << c.height << " bands " << c.bands);
        PlainPng png;
        png.width = c.width;
        png.height = c.height;
        png.bands = c.bands;
        png.filters = c.filters;
        const QString path = write(png.bytes());
        const std::optional<VImage> image = decode(path);
        ASSERT_TRUE(image);
        expectAsLibvipsLoads(path, *image);
    }
}

TEST_F(PngDecoderTest, GivesTheResolutionOfLibvipsLoader)
{
    // A pHYs chunk holds the horizontal and vertical density and a unit byte, 1 for the metre and
    // 0 for unknown. 3937 per metre is about 100 per inch, and 11811 about 300. The two axes
    // differ so that swapping them would show.
    const QByteArray perMetre = bigEndian32(3937) + bigEndian32(11811) + char(1);
    const QByteArray noUnit = bigEndian32(300) + bigEndian32(600) + char(0);
    for (const QByteArray &before :
         {QByteArray(), pngChunk("pHYs", perMetre), pngChunk("pHYs", noUnit)}) {
        PlainPng png;
        png.beforeData = before;
        const QString path = write(png.bytes());
        const std::optional<VImage> image = decode(path);
        ASSERT_TRUE(image);
        expectAsLibvipsLoads(path, *image);
    }
}

TEST_F(PngDecoderTest, ReadsPastChunksThatChangeNoPixels)
{
    const QByteArray text = QByteArray("Software") + '\0' + "Kiln";
    // A lower-case first letter marks a chunk as ancillary, so a reader may skip even the unknown
    // prVt. The unknown QUUX in the refusal test is critical.
    const QByteArray beforeData = pngChunk("gAMA", bigEndian32(45455)) +
                                  pngChunk("sRGB", QByteArray(1, '\0')) +
                                  pngChunk("bKGD", QByteArray(6, '\x7f')) + pngChunk("tEXt", text) +
                                  pngChunk("prVt", "anything");
    PlainPng png;
    png.beforeData = beforeData;
    png.afterData = pngChunk("tIME", QByteArray(7, '\1')) +
                    pngChunk("zTXt", QByteArray("c\0\0", 3) + zlib("x"));
    const QString path = write(png.bytes());
    const std::optional<VImage> image = decode(path);
    ASSERT_TRUE(image);
    expectAsLibvipsLoads(path, *image);
}

// Each of these is left to libvips' loader, which reads it its own way or fails on it.
TEST_F(PngDecoderTest, LeavesEveryOtherPngToLibvipsLoader)
{
    // Replaces the signature and IHDR only; the image data stays that of the 8-bit RGBA baseline.
    const auto withHeader = [](int depth, int colourType, int interlace) {
        QByteArray bytes = PlainPng().bytes();
        const QByteArray header = pngHeader(33, 17, char(depth), char(colourType), char(interlace));
        return header + bytes.mid(header.size());
    };
    QByteArray badCrc = PlainPng().bytes();
    // IEND has no data and takes 12 bytes (length, type, CRC), so size - 13 is the byte just
    // before it.
    badCrc[badCrc.size() - 13] = char(badCrc[badCrc.size() - 13] ^ 1); // the last IDAT's CRC
    PlainPng shortData;
    // Leaves 2251 of the 17 * (1 + 33 * 4) = 2261 filtered bytes, so the last row is incomplete.
    shortData.cutRows = 10;
    PlainPng longData;
    longData.extraRows = QByteArray(1, '\0');
    PlainPng splitData;
    splitData.betweenData = pngChunk("tEXt", QByteArray("a\0b", 3));
    PlainPng lateResolution;
    lateResolution.afterData = pngChunk("pHYs", bigEndian32(1) + bigEndian32(1) + char(1));
    PlainPng badFilter;
    // PNG's filter types end at 4.
    badFilter.filters = QByteArray(1, 5);
    const QByteArray plain = PlainPng().bytes();
    // The 8-byte signature, then IHDR: 4 for length, 4 for type, 13 of data and 4 for the CRC.
    const qsizetype afterHeader = 8 + 25;
    const auto before = [&](const QByteArray &chunk) {
        return plain.left(afterHeader) + chunk + plain.mid(afterHeader);
    };

    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"palette", withHeader(8, 3, 0)},
        {"grey", withHeader(8, 0, 0)},
        {"grey and alpha", withHeader(8, 4, 0)},
        {"16-bit", withHeader(16, 6, 0)},
        {"interlaced", withHeader(8, 6, 1)},
        {"transparency chunk", before(pngChunk("tRNS", QByteArray(6, '\0')))},
        {"colour profile", before(pngChunk("iCCP", QByteArray("icc\0\0", 5) + zlib("x")))},
        {"EXIF", before(pngChunk("eXIf", "MM\0*"))},
        {"animation", before(pngChunk("acTL", bigEndian32(1) + bigEndian32(0)))},
        {"unknown critical chunk", before(pngChunk("QUUX", "?"))},
        {"two resolutions", before(pngChunk("pHYs", bigEndian32(1) + bigEndian32(1) + char(1)) +
                                   pngChunk("pHYs", bigEndian32(2) + bigEndian32(2) + char(1)))},
        {"resolution after the data", lateResolution.bytes()},
        {"bad checksum", badCrc},
        {"image data too short", shortData.bytes()},
        {"image data too long", longData.bytes()},
        {"image data split by another chunk", splitData.bytes()},
        {"unknown filter", badFilter.bytes()},
        {"no IEND", plain.left(plain.size() - 12)},
        {"cut short", plain.left(plain.size() / 2)},
        {"not a PNG", QByteArray("GIF89a") + plain.mid(6)},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(decode(write(c.bytes)));
    }
    // And one whose pixels would take more than it may hold.
    const PlainPng png;
    // The limit is inclusive and counts pixels without filter bytes: 33 * 17 * 4 = 2244 is
    // accepted and 2243 refused.
    EXPECT_FALSE(decode(write(png.bytes()), std::int64_t(png.width) * png.height * png.bands - 1));
    EXPECT_TRUE(decode(write(png.bytes()), std::int64_t(png.width) * png.height * png.bands));
}

// Every PNG the decoder takes from real files gives libvips' pixels; whatever libvips'
// loader cannot read, it does not take either.
TEST_F(PngDecoderTest, OnCorpusTakesOnlyWhatLibvipsReadsAndGivesItsPixels)
{
    SKIP_WITHOUT_CORPUS(QStringLiteral("png"), QStringLiteral("corrupt"));
    int taken = 0;
    for (const QString &folder :
         {QStringLiteral("png"), QStringLiteral("corrupt"), QStringLiteral("bomb")}) {
        const QDir dir(Fixtures::corpus(folder));
        for (const QString &name : dir.entryList(QDir::Files)) {
            const QString path = dir.filePath(name);
            SCOPED_TRACE(path.toStdString());
            const std::optional<VImage> ours = decode(path);
            // Declining a file is no failure here; the count at the end catches a decoder that
            // declines nearly everything.
            if (!ours)
                continue;
            ++taken;
            // Turns libvips' exception into a failure for this file, so the loop goes on to the
            // next.
            try {
                expectAsLibvipsLoads(path, *ours);
            } catch (const vips::VError &error) {
                ADD_FAILURE() << "libvips cannot read what the decoder took: " << error.what();
            }
        }
    }
    // PngSuite's plain 8-bit RGB and RGBA files at least.
    EXPECT_GE(taken, 4);
}

// A conversion gives the same bytes whether the PNG is read here or by libvips' loader:
// each route a PNG takes (plain RGB, transparent RGBA scaled premultiplied or flattened for
// JPEG, opaque RGBA) against the same file with an sBIT chunk, which libvips ignores and
// which sends the file to libvips' loader.
TEST_F(PngDecoderTest, AConversionGivesTheBytesOfLibvipsLoader)
{
    const VImage xy = VImage::xyz(301, 203);
    // The arithmetic may leave the 8-bit range; the cast clips it to 0..255.
    const VImage rgb = (xy[0] * 0.7 + (xy[1] / 8 % 2) * 60)
                           .bandjoin(xy[1] * 0.9 + (xy[0] * xy[1]) % 31)
                           .bandjoin((xy[0] + xy[1]) % 97 * 2.5)
                           .cast(VIPS_FORMAT_UCHAR);
    // Opaque at x = 150 and falling by 2 a column: 1 at x = 23, and -1, clipped to 0, at x = 22.
    // Both sides of the image are thus fully transparent.
    const VImage feathered = (255 - (xy[0] - 150).abs() * 2).cast(VIPS_FORMAT_UCHAR);
    const VImage opaque = (xy[0] * 0 + 255).cast(VIPS_FORMAT_UCHAR);
    const struct
    {
        const char *what;
        VImage pixels;
        Transparency transparency;
    } cases[] = {
        {"RGB", rgb, Transparency::keep},
        {"transparent", rgb.bandjoin(feathered), Transparency::keep},
        {"transparent, flattened", rgb.bandjoin(feathered), Transparency::flattenOntoWhite},
        {"opaque alpha", rgb.bandjoin(opaque), Transparency::keep},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        void *buffer = nullptr;
        size_t length = 0;
        // The computed bands carry no colour meaning, so they are tagged sRGB before saving.
        // Allowing all filters lets the file mix them between rows.
        c.pixels.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .write_to_buffer(".png", &buffer, &length,
                             VImage::option()->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL));
        // QByteArray copies the bytes, so libvips' buffer can be freed straight after.
        const QByteArray plain(static_cast<const char *>(buffer), qsizetype(length));
        g_free(buffer);
        // sBIT has one byte per channel; 8 declares all bits of an 8-bit sample significant.
        const QByteArray significantBits(c.pixels.bands(), '\x08');
        const QByteArray marked =
            plain.left(33) + pngChunk("sBIT", significantBits) + plain.mid(33);
        const QString plainPath = write(plain);
        // Proves that the two files really take different routes; otherwise the comparison below
        // would set one loader against itself.
        ASSERT_TRUE(decode(plainPath));
        ASSERT_FALSE(decode(write(marked)));
        const VImage ours =
            RasterSource::open(plainPath).thumbnail(120, c.transparency).data().image;
        const VImage theirs =
            RasterSource::open(write(marked)).thumbnail(120, c.transparency).data().image;
        ASSERT_EQ(ours.width(), theirs.width());
        ASSERT_EQ(ours.height(), theirs.height());
        ASSERT_EQ(ours.bands(), theirs.bands());
        EXPECT_DOUBLE_EQ(ours.xres(), theirs.xres());
        EXPECT_EQ(std::memcmp(ours.data(), theirs.data(),
                              size_t(ours.width()) * size_t(ours.height()) * size_t(ours.bands())),
                  0);
    }
}

} // namespace
