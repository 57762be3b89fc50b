#include "platform/imaging/RasterSource.h"
#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/ImageEncoder.h"
#include "platform/imaging/Imaging.h"
#include "platform/imaging/Transparency.h"

#include "support/Fixtures.h"
#include "support/SampleImages.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>

TEST(RasterSource, NamesTheContainerType)
{
    QTemporaryDir dir;
    const vips::VImage image = Fixtures::picture(40, 30);
    const auto made = [&](const char *name, const QString &options = {}) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(Fixtures::save(image, path, options)) << name;
        return path;
    };
    const QString bmp = dir.filePath(QStringLiteral("picture.bmp"));
    ASSERT_TRUE(Fixtures::saveWithQt(bmp, 40, 30, QImage::Format_RGB888));
    const std::pair<QString, const char *> cases[] = {
        {made("picture.jpg", QStringLiteral("interlace")), "image/jpeg"},
        {made("picture.png"), "image/png"},
        {made("picture.gif"), "image/gif"},
        {made("picture.tif"), "image/tiff"},
        {made("picture.heic"), "image/heic"},
        {made("picture.avif", QStringLiteral("compression=av1")), "image/avif"},
        {made("picture.webp"), "image/webp"},
        {bmp, "image/bmp"},
    };
    for (const auto &[path, type] : cases) {
        const RasterSource source = RasterSource::open(path);
        EXPECT_EQ(source.typeIdentifier().value_or(QString()), QLatin1String(type)) << type;
    }
}

TEST(RasterSourceOnCorpus, NamesTheContainerType)
{
    const std::pair<const char *, const char *> cases[] = {
        {"jpeg/progressive-cat.jpg", "image/jpeg"},
        {"png/basn2c08.png", "image/png"},
        {"gif/hopper.gif", "image/gif"},
        {"tiff/tiff_16bit_RGB.tiff", "image/tiff"},
        {"heic/cheers_1440x960.heic", "image/heic"},
        {"avif/fox.profile0.8bpc.yuv420.avif", "image/avif"},
        {"bmp/rgb24.bmp", "image/bmp"},
    };
    QStringList files;
    for (const auto &c : cases)
        files.append(QLatin1String(c.first));
    SKIP_WITHOUT_CORPUS(files);
    for (const auto &[file, type] : cases) {
        const RasterSource source = RasterSource::open(Fixtures::corpus(QLatin1String(file)));
        EXPECT_EQ(source.typeIdentifier().value_or(QString()), QLatin1String(type)) << file;
    }
}

TEST(RasterSource, ReadsThePixelSizeFromTheHeaderAlone)
{
    QTemporaryDir dir;
    // 10 gigapixels declared in a few hundred bytes: decoding it would take half a minute.
    const QString path = dir.filePath(QStringLiteral("bomb.png"));
    ASSERT_TRUE(Fixtures::writeFile(path, Fixtures::pngClaiming(100000, 100000)));
    const RasterSource bomb = RasterSource::open(path);
    EXPECT_EQ(bomb.pixelSize(), QSize(100000, 100000));
    // Its data ends after four rows: a truncated image fails rather than turning black.
    EXPECT_THROW(bomb.thumbnail(1280), ImagingError);
}

TEST(RasterSourceOnCorpus, ReadsThePixelSizeFromTheHeaderAlone)
{
    SKIP_WITHOUT_CORPUS(QStringLiteral("bomb/bomb-100000x100000.png"));
    const RasterSource bomb =
        RasterSource::open(Fixtures::corpus(QStringLiteral("bomb/bomb-100000x100000.png")));
    EXPECT_EQ(bomb.pixelSize(), QSize(100000, 100000));
    EXPECT_THROW(bomb.thumbnail(1280), ImagingError);
}

TEST(RasterSource, ConvertsOnlyTheFirstPage)
{
    // Every further page half the one before: they must not be taken for pyramid levels
    // (libvips' own thumbnail returns the smallest page here).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pages.tif"));
    ASSERT_TRUE(Fixtures::save(Fixtures::picture(2464, 3248, 1), path,
                               QStringLiteral("pyramid,tile,compression=deflate")));
    const RasterSource tiff = RasterSource::open(path);
    EXPECT_EQ(tiff.thumbnail(1920).size(), QSize(1457, 1920));
    EXPECT_EQ(tiff.thumbnail(4096).size(), QSize(2464, 3248));
}

TEST(RasterSourceOnCorpus, ConvertsOnlyTheFirstPage)
{
    // The second page is half the first.
    SKIP_WITHOUT_CORPUS(QStringLiteral("tiff/G31D_MULTI.TIF"));
    const RasterSource tiff =
        RasterSource::open(Fixtures::corpus(QStringLiteral("tiff/G31D_MULTI.TIF")));
    EXPECT_EQ(tiff.thumbnail(1920).size(), QSize(1457, 1920));
    EXPECT_EQ(tiff.thumbnail(4096).size(), QSize(2464, 3248));
}

TEST(RasterSource, RefusesWhatIsNoRasterImage)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString matrix = dir.filePath(QStringLiteral("numbers.jpg"));
    ASSERT_TRUE(Fixtures::writeFile(matrix, "2 2\n1 2\n3 4\n")); // libvips' matrix format
    // An SVG that libvips' sniffing misses and ImageMagick would draw, named like a photo.
    const QString drawing = dir.filePath(QStringLiteral("drawing.png"));
    ASSERT_TRUE(Fixtures::writeFile(
        drawing, "<?xml version='1.0'?><!--" + QByteArray(5000, 'x') +
                     "--><svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>"));

    const auto file = [&](const char *name, const QByteArray &bytes) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(Fixtures::writeFile(path, bytes)) << name;
        return path;
    };
    const QString refused[] = {
        file("plain-text.jpg", "Just some words, named like a photo.\n"),
        file("empty.png", {}),
        // JSON in gzip with bytes after the stream: libvips' sniffing never ends on it.
        file("truncated.svgz",
             Fixtures::gzip(R"({"data":{"cart":{"id":null}},"extensions":{"tags":[]}})") +
                 "garbage!"),
        // Vectors take their own path.
        file("drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>"),
        dir.path(),
        fifo,
        matrix,
        drawing,
        dir.filePath(QStringLiteral("missing.png")),
    };
    for (const QString &path : refused)
        EXPECT_THROW(RasterSource::open(path), ImagingError) << path.toStdString();
}

TEST(RasterSourceOnCorpus, RefusesWhatIsNoRasterImage)
{
    const QStringList files{
        QStringLiteral("not-image/plain-text.jpg"), QStringLiteral("not-image/empty.png"),
        QStringLiteral("corrupt/truncated.svgz"), QStringLiteral("svg/logo.svg")};
    SKIP_WITHOUT_CORPUS(files);
    for (const QString &file : files)
        EXPECT_THROW(RasterSource::open(Fixtures::corpus(file)), ImagingError)
            << file.toStdString();
}

TEST(RasterSource, FileNamesAreNeverReadAsLoaderOptions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("holiday[page=1]"));
    ASSERT_TRUE(Fixtures::writeImage(dir.filePath(QStringLiteral("plain.png")), 40, 20));
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("plain.png")), path));
    EXPECT_EQ(RasterSource::open(path).thumbnail(20).size(), QSize(20, 10));
}

namespace {

// Each source flattened onto white before scaling looks as it does flattened after.
void expectFlatteningEarlyGivesTheSamePicture(const QStringList &sources)
{
    for (const QString &path : sources) {
        SCOPED_TRACE(path.toStdString());
        const RasterSource source = RasterSource::open(path);
        const int bound = std::max(source.pixelSize()->width(), source.pixelSize()->height()) / 3;
        const vips::VImage early =
            source.thumbnail(bound, Transparency::flattenOntoWhite).data().image;
        const vips::VImage late = flattenOntoWhite(source.thumbnail(bound).data().image);
        ASSERT_FALSE(early.has_alpha());
        ASSERT_EQ(early.width(), late.width());
        ASSERT_EQ(early.height(), late.height());
        ASSERT_EQ(early.bands(), late.bands());
        const vips::VImage difference = (early.cast(VIPS_FORMAT_DOUBLE) - late).abs();
        const double range = early.format() == VIPS_FORMAT_USHORT ? 257.0 : 1.0;
        // The same picture: the paths differ only where Lanczos3 rings at hard edges of
        // the alpha, and are clipped differently there.
        EXPECT_LE(difference.avg() / range, 1.0);
        EXPECT_LE(difference.max() / range, 32.0);
    }
}

} // namespace

TEST(RasterSource, FlatteningBeforeScalingGivesThePictureOfFlatteningAfter)
{
    QTemporaryDir dir;
    // Colour and transparency that change from pixel to pixel, as a 16-bit TIFF.
    const QString tiff = dir.filePath(QStringLiteral("rgba16.tif"));
    const vips::VImage ramp = vips::VImage::xyz(300, 200);
    const vips::VImage x = ramp[0], y = ramp[1];
    const auto sixteenBit = [](const vips::VImage &band) { return band.cast(VIPS_FORMAT_USHORT); };
    sixteenBit(x * 218)
        .bandjoin(
            {sixteenBit(y * 327), sixteenBit((x + y) % 7 * 9000), sixteenBit((x * y) % 65536)})
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
        .tiffsave(tiff.toUtf8().constData());

    const auto made = [&](const char *name, const vips::VImage &image) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(Fixtures::save(image, path)) << name;
        return path;
    };
    const vips::VImage rgba = Fixtures::picture(300, 200, 4);
    const QStringList sources = {
        tiff,
        made("rgba8.png", rgba),
        made("rgba16.png",
             (rgba.cast(VIPS_FORMAT_USHORT) * 257)
                 .cast(VIPS_FORMAT_USHORT)
                 .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))),
        made("grey-alpha.png", Fixtures::picture(300, 200, 2)),
        made("transparent.gif", rgba),
        made("alpha.heic", rgba),
    };
    expectFlatteningEarlyGivesTheSamePicture(sources);
}

TEST(RasterSourceOnCorpus, FlatteningBeforeScalingGivesThePictureOfFlatteningAfter)
{
    const QStringList files{QStringLiteral("png/basn6a08.png"), QStringLiteral("png/basn6a16.png"),
                            QStringLiteral("png/basn4a08.png"), QStringLiteral("gif/trans-x.gif"),
                            QStringLiteral("heic/with-alpha-512x512.heic")};
    SKIP_WITHOUT_CORPUS(files);
    QStringList sources;
    for (const QString &file : files)
        sources.append(Fixtures::corpus(file));
    expectFlatteningEarlyGivesTheSamePicture(sources);
}

namespace {

// Detail at every scale and hard edges, where scaling paths part ways first.
vips::VImage texture(int width, int height)
{
    const vips::VImage xy = vips::VImage::xyz(width, height);
    const vips::VImage x = xy[0], y = xy[1];
    return (x * 0.4 + (y / 8 % 2) * 60)
        .bandjoin(y * 0.3 + (x * y) % 31)
        .bandjoin((x + y) % 97 * 2.5)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Mean and largest difference per sample, in 8-bit levels.
std::pair<double, double> difference(const vips::VImage &a, const vips::VImage &b)
{
    const vips::VImage d = (a.cast(VIPS_FORMAT_DOUBLE) - b).abs();
    return {d.avg(), d.max()};
}

// A CMYK source comes out as 8-bit sRGB, differing from libvips' own thumbnail, which
// turns the colours into sRGB first at the decoded size, by at most mean and largest
// levels.
void expectCmykLikeLibvips(const QString &path, double mean, double largest)
{
    SCOPED_TRACE(path.toStdString());
    const RasterSource source = RasterSource::open(path);
    const int bound = std::max(source.pixelSize()->width(), source.pixelSize()->height()) / 3;
    const vips::VImage ours = source.thumbnail(bound).data().image;
    const vips::VImage theirs =
        vips::VImage::thumbnail(path.toUtf8().constData(), bound).copy_memory();
    ASSERT_EQ(ours.interpretation(), VIPS_INTERPRETATION_sRGB);
    ASSERT_EQ(ours.format(), VIPS_FORMAT_UCHAR);
    ASSERT_EQ(ours.bands(), 3);
    ASSERT_EQ(ours.width(), theirs.width());
    ASSERT_EQ(ours.height(), theirs.height());
    const auto [meanSeen, largestSeen] = difference(ours, theirs);
    EXPECT_LE(meanSeen, mean);
    EXPECT_LE(largestSeen, largest);
}

} // namespace

TEST(RasterSource, CmykIsScaledBeforeItsColoursAndKeepsThePicture)
{
    QTemporaryDir dir;
    const auto print = [&](const char *name, int width, int height, int orientation) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        vips::VImage cmyk =
            texture(width, height)
                .icc_transform("cmyk", vips::VImage::option()->set("input_profile", "srgb"))
                .copy();
        cmyk.set(VIPS_META_ORIENTATION, orientation);
        cmyk.jpegsave(path.toUtf8().constData(), vips::VImage::option()->set("Q", 95));
        return path;
    };
    // As cameras and scanners often write CMYK: no profile at all.
    const auto withoutProfile = [&](const char *name) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(Fixtures::save(Fixtures::inCmyk(texture(600, 400), false), path));
        return path;
    };
    const struct
    {
        QString path;
        double mean; // at most, in levels, against libvips' own order
        double largest;
    } cases[] = {
        // Large enough to be scaled first: inks and sRGB mix differently only along
        // hard edges, and this texture is little else (a third of a level on average on
        // the benchmark's 12-megapixel print).
        {print("print.jpg", 1800, 1200, 1), 1.5, 48.0},
        {print("print-sideways.jpg", 1800, 1200, 6), 1.5, 48.0},
        // Small ones keep libvips' order and its pixels.
        {print("small.jpg", 900, 600, 1), 0.0, 0.0},
        {withoutProfile("no-profile.jpg"), 0.0, 0.0},
    };
    for (const auto &c : cases)
        expectCmykLikeLibvips(c.path, c.mean, c.largest);
}

TEST(RasterSourceOnCorpus, CmykIsScaledBeforeItsColoursAndKeepsThePicture)
{
    SKIP_WITHOUT_CORPUS(QStringLiteral("jpeg/cmyk-no-profile.jpg"));
    expectCmykLikeLibvips(Fixtures::corpus(QStringLiteral("jpeg/cmyk-no-profile.jpg")), 0.0, 0.0);
}

TEST(RasterSource, AnOpaqueAlphaIsKeptAndScaledLikeAnyOther)
{
    QTemporaryDir dir;
    const vips::VImage rgb = texture(600, 400);
    const auto write = [&](const char *name, const vips::VImage &alpha) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        rgb.bandjoin(alpha).pngsave(path.toUtf8().constData());
        return path;
    };
    const vips::VImage opaque = (rgb[0] * 0 + 255).cast(VIPS_FORMAT_UCHAR);
    // One pixel short of opaque, in the last row: nothing may be taken as opaque early.
    vips::VImage almost = opaque.copy_memory();
    almost.draw_rect({254}, 599, 399, 1, 1);
    const vips::VImage ramp = (vips::VImage::xyz(600, 400)[0] * 0.4).cast(VIPS_FORMAT_UCHAR);

    const struct
    {
        QString path;
        double mean; // at most, in levels, against the premultiplied scale of libvips
        double largest;
    } cases[] = {
        // Integer and float scaling round apart by a level, a few at clipped edges.
        {write("opaque.png", opaque), 1.0, 8.0},
        // Scaled premultiplied by PremultipliedScale: libvips' arithmetic, a level apart at
        // a handful of samples where a float lands on a level.
        {write("almost.png", almost), 0.001, 1.0},
        {write("ramp.png", ramp), 0.001, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const RasterSource source = RasterSource::open(c.path);
        const vips::VImage ours = source.thumbnail(200).data().image;
        const vips::VImage theirs =
            vips::VImage::thumbnail(c.path.toUtf8().constData(), 200).copy_memory();
        ASSERT_EQ(ours.bands(), 4);
        ASSERT_EQ(ours.width(), theirs.width());
        ASSERT_EQ(ours.height(), theirs.height());
        EXPECT_EQ(ours[3].min(), theirs[3].min());
        const auto [mean, largest] = difference(ours, theirs);
        EXPECT_LE(mean, c.mean);
        EXPECT_LE(largest, c.largest);
    }
}

// 16-bit PNG and TIFF, and HEIF of 10 bits, keep their depth through scaling, and PNG and
// TIFF outputs carry it: the low byte of every sample survives, where 8 bits would leave
// multiples of 257.
TEST(RasterSource, SixteenBitSourcesKeepSixteenBitsWhereTheOutputCarriesThem)
{
    Imaging::initialize();
    QTemporaryDir dir;
    const vips::VImage xy = vips::VImage::xyz(300, 200);
    // A smooth ramp whose samples are rarely multiples of 257, as a scanner or a raw
    // converter writes them.
    const vips::VImage ramp = (xy[0] * 211 + xy[1] * 37 + 1001).cast(VIPS_FORMAT_USHORT);
    const vips::VImage alpha = (xy[1] * 300 + 5000).cast(VIPS_FORMAT_USHORT);
    const struct
    {
        const char *name; // with the saver's options
        vips::VImage image;
        VipsInterpretation interpretation;
    } cases[] = {
        {"rgb16.png", vips::VImage::bandjoin(std::vector{ramp, ramp, ramp}),
         VIPS_INTERPRETATION_RGB16},
        {"grey16-alpha.png", vips::VImage::bandjoin(std::vector{ramp, alpha}),
         VIPS_INTERPRETATION_GREY16},
        {"rgba16.tif", vips::VImage::bandjoin(std::vector{ramp, ramp, ramp, alpha}),
         VIPS_INTERPRETATION_RGB16},
        // As a phone or a camera writes HDR stills; AVIF of 10 bits decodes the same way.
        {"rgb10.heic[bitdepth=10,Q=95]", vips::VImage::bandjoin(std::vector{ramp, ramp, ramp}),
         VIPS_INTERPRETATION_RGB16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        const QString path = dir.filePath(name.section(QLatin1Char('['), 0, 0));
        c.image.copy(vips::VImage::option()->set("interpretation", c.interpretation))
            .write_to_file(QFile::encodeName(dir.filePath(name)).constData());

        const Bitmap bitmap = RasterSource::open(path).thumbnail(100);
        const vips::VImage scaled = bitmap.data().image;
        EXPECT_EQ(bitmap.size(), QSize(100, 67));
        EXPECT_EQ(scaled.format(), VIPS_FORMAT_USHORT);
        EXPECT_EQ(scaled.interpretation(), c.interpretation);
        EXPECT_EQ(scaled.bands(), c.image.bands());
        EXPECT_NE((scaled[0] % 257).max(), 0.0);

        for (const char *type : {"image/png", "image/tiff"}) {
            const QByteArray encoded = ImageEncoder::encode(bitmap, QLatin1String(type), 0.85);
            const vips::VImage written =
                vips::VImage::new_from_buffer(encoded.constData(), size_t(encoded.size()), "");
            EXPECT_EQ(written.format(), VIPS_FORMAT_USHORT) << type;
            EXPECT_NE((written[0] % 257).max(), 0.0) << type;
        }
        // Outputs of 8 bits get the same picture at their depth (the AV1 encoder aborts on
        // more than 8 bits here).
        for (const char *type : {"image/jpeg", "image/heic", "image/avif"}) {
            const QByteArray encoded = ImageEncoder::encode(bitmap, QLatin1String(type), 0.85);
            const vips::VImage eightBit =
                vips::VImage::new_from_buffer(encoded.constData(), size_t(encoded.size()), "");
            EXPECT_EQ(eightBit.format(), VIPS_FORMAT_UCHAR) << type;
            if (!scaled.has_alpha() && QLatin1String(type) == QLatin1String("image/jpeg")) {
                // Else flattened onto white.
                EXPECT_NEAR(eightBit[0].avg(), scaled[0].avg() / 257.0, 3.0);
            }
        }
    }
}
