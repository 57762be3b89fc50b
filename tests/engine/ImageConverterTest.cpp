/*
 * Converts real image files with resizeImage and decodes the returned bytes again, so that size,
 * type, bands and metadata are judged on the output itself as well as on what the converter
 * reports. Sources are either made in a QTemporaryDir local to the test, so that tests share no
 * files, or taken from a corpus whose tests call SKIP_WITHOUT_CORPUS before they convert. The
 * helpers in the unnamed namespace hold what several tests need: building options, turning an
 * expected exception into its kind, and two loops of checks that run on made and on corpus files
 * alike. The last tests cover the choice of image files from lists of URLs and from clipboard
 * data.
 */
#include "engine/ImageConverter.h"

#include "platform/desktop/MimeDataDragData.h"
#include "platform/types/UniformTypes.h"
#include "support/Fixtures.h"
#include "support/SampleImages.h"
#include "support/WithoutAv1Encoder.h"

#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace ImageConverter;

namespace {

// The quality is the same for all callers, so the tests that use this differ only in bound and
// format. Leaving the format out selects original, where the source file decides the output type.
ConversionOptions optionsFor(qint64 maxPixelSize, OutputFormat format = OutputFormat::original)
{
    ConversionOptions options;
    options.maxPixelSize = maxPixelSize;
    options.format = format;
    options.quality = 0.85;
    return options;
}

// Width and height are text because they go into the attributes as given: units ("100pt") and
// fractions ("1.2") must reach the SVG reader unchanged. Both are filled in by one arg call, and
// the literal 100% survives it because no digit follows its percent sign.
QString writeSvg(const QTemporaryDir &dir, const QString &name, const QString &width,
                 const QString &height)
{
    const QString path = dir.filePath(name);
    const QString document =
        QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%1" height="%2">)"
                       R"(<rect width="100%" height="100%" fill="#3a6"/></svg>)")
            .arg(width, height);
    Fixtures::writeFile(path, document.toUtf8());
    return path;
}

// Runs a conversion that must fail and returns the kind of failure, for the caller to compare. An
// exception of another type is not caught here and fails the test through googletest.
ImageResizerError::Kind failureOf(const QUrl &url, const ConversionOptions &options)
{
    try {
        resizeImage(url, options);
    } catch (const ImageResizerError &error) {
        // The error has to name the very URL that was passed in, or a caller converting several
        // files could not tell which one failed.
        EXPECT_EQ(error.url, url);
        return error.kind;
    }
    // Reached only when resizeImage returned normally. The failure is recorded here, and the value
    // below merely satisfies the return type; the callers expect unreadable, so their comparison
    // fails as well.
    ADD_FAILURE() << "converted " << url.toString().toStdString();
    return ImageResizerError::Kind::encodingFailed;
}

// Orientation 1 is stored upright; every other file stores the same picture turned or
// mirrored, with the tag that undoes it: each must come out as the upright one does.
void expectEveryOrientationUpright(const std::function<QUrl(int orientation)> &file)
{
    // The reference for the whole loop: orientation 1 goes through the same conversion, so both
    // sides of the comparison have been shrunk and encoded alike.
    const ResizedImage upright = resizeImage(file(1), optionsFor(300));
    // Orientations 5 to 8 store width and height exchanged. If the tag were ignored, a 600x400
    // picture would come out as 200x300 instead of 300x200, and the comparison below would report
    // differing sizes.
    for (int orientation = 2; orientation <= 8; ++orientation) {
        SCOPED_TRACE(file(orientation).toString().toStdString());
        const ResizedImage image = resizeImage(file(orientation), optionsFor(300));
        const auto info = Fixtures::imageInfo(image.data);
        // In a helper, ASSERT leaves only the helper: the remaining orientations are skipped, but
        // the calling test goes on, for example with its next shape.
        ASSERT_TRUE(info);
        EXPECT_FALSE(info->hasExif);
        EXPECT_FALSE(info->hasXmp);
        // The pixels have been turned already, so a tag other than 1 would make viewers turn them
        // a second time.
        EXPECT_EQ(info->orientation, 1);
        const auto difference = Fixtures::meanDifference(image.data, upright.data);
        ASSERT_TRUE(difference) << "size differs from the upright picture";
        // The two pictures were stored differently and compressed with loss, so they agree closely
        // but not bit for bit. The limit has to leave room for that and still catch a picture that
        // is turned or mirrored wrongly.
        EXPECT_LT(*difference, 8.0);
    }
}

// The codec inside a HEIF container ("hevc", "av1"); empty for other files.
QString heifCompression(const QByteArray &encoded)
{
    // libvips does not copy the buffer it is given, so the encoded bytes must stay alive as long
    // as this image does. That holds because the image is local to the function.
    const vips::VImage image =
        vips::VImage::new_from_buffer(encoded.constData(), size_t(encoded.size()), "");
    // The type check comes first because asking libvips for a field that is missing adds a message
    // to its error buffer. A non-zero result from vips_image_get_string means failure, and both
    // cases end in an empty string.
    const char *compression = nullptr;
    if (!vips_image_get_typeof(image.get_image(), "heif-compression") ||
        vips_image_get_string(image.get_image(), "heif-compression", &compression))
        return {};
    // The string belongs to the image, so it is copied into a QString before the image goes away.
    return QString::fromUtf8(compression);
}

// Each file converted with format "original" comes out as the type named, and decodes as
// that type: an AVIF as AV1, a HEIC as HEVC.
template <typename Cases> void expectOriginalTypes(const Cases &cases)
{
    // Works with anything that can be iterated and yields pairs of path and type identifier: one
    // caller passes a plain array, the other a QList.
    for (const auto &[path, type] : cases) {
        SCOPED_TRACE(path.toStdString());
        const ResizedImage image = resizeImage(QUrl::fromLocalFile(path), optionsFor(640));
        // This checks the type the converter reports; the branches below check what the bytes
        // really are. Both are needed, since either could be right while the other is wrong.
        EXPECT_EQ(image.type, UniformTypes::typeForIdentifier(QLatin1String(type)));
        const auto info = Fixtures::imageInfo(image.data);
        ASSERT_TRUE(info);
        // The MIME database calls every HEIF container image/heif: the codec tells.
        if (info->loader.startsWith(QLatin1String("heifload"))) {
            // Only two kinds of output reach this branch as expected: AVIF must hold AV1, and
            // anything else read by the HEIF loader must hold HEVC.
            EXPECT_EQ(heifCompression(image.data),
                      QLatin1String(type) == u"image/avif" ? u"av1" : u"hevc");
        } else {
            EXPECT_EQ(UniformTypes::contentTypeOfData(image.data).name(), QLatin1String(type));
        }
    }
}

} // namespace

// The bound applies to the longer side, whichever that is, and the other side follows in
// proportion. JPEG sources stay JPEG.
TEST(ImageConverter, RasterImagesShrinkToTheBoundAndAreNeverEnlarged)
{
    QTemporaryDir dir;
    struct Case
    {
        QSize source;
        qint64 bound;
        QSize expected;
    };
    // 4000x3000 at 1280 is scaled by 0.32, which gives 1280x960. 800x600 lies under the bound and
    // 1280x17 exactly on it, so both must keep their size.
    const Case cases[] = {
        {{4000, 3000}, 1280, {1280, 960}}, {{3000, 4000}, 1280, {960, 1280}},
        {{800, 600}, 1280, {800, 600}},    {{1280, 17}, 1280, {1280, 17}},
        {{2000, 2000}, 64, {64, 64}},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(
            QStringLiteral("%1x%2.jpg")
                .arg(QString::number(c.source.width()), QString::number(c.source.height())));
        ASSERT_TRUE(Fixtures::writeImage(path, c.source.width(), c.source.height()));
        const ResizedImage image = resizeImage(QUrl::fromLocalFile(path), optionsFor(c.bound));
        const auto info = Fixtures::imageInfo(image.data);
        ASSERT_TRUE(info);
        // The size is checked twice, once as decoded and once as reported in pixelSize, so that
        // the two cannot drift apart.
        EXPECT_EQ(QSize(info->width, info->height), c.expected) << path.toStdString();
        EXPECT_EQ(image.pixelSize, c.expected);
        EXPECT_EQ(image.type.name(), QLatin1String("image/jpeg"));
    }
}

TEST(ImageConverter, EveryExifOrientationComesOutUprightWithoutMetadata)
{
    QTemporaryDir dir;
    // A landscape and a portrait shape are both used, so that sides exchanged by mistake show up
    // in either direction.
    for (const QSize shape : {QSize(600, 400), QSize(400, 600)}) {
        const vips::VImage upright = Fixtures::picture(shape.width(), shape.height());
        for (int orientation = 1; orientation <= 8; ++orientation) {
            // All eight files have to exist before the helper runs, and the name pattern must
            // match the one in the lambda below. The high JPEG quality keeps the loss in the
            // source small against the limit the helper allows.
            ASSERT_TRUE(Fixtures::save(Fixtures::storedWithOrientation(upright, orientation),
                                       dir.filePath(QStringLiteral("%1x%2_%3.jpg")
                                                        .arg(shape.width())
                                                        .arg(shape.height())
                                                        .arg(orientation)),
                                       QStringLiteral("Q=95")));
        }
        expectEveryOrientationUpright([&](int orientation) {
            return QUrl::fromLocalFile(dir.filePath(QStringLiteral("%1x%2_%3.jpg")
                                                        .arg(shape.width())
                                                        .arg(shape.height())
                                                        .arg(orientation)));
        });
    }
}

TEST(ImageConverterOnCorpus, EveryExifOrientationComesOutUprightWithoutMetadata)
{
    // Only two of the sixteen files are named here; the loop below relies on the others being
    // present along with them.
    SKIP_WITHOUT_CORPUS(QStringLiteral("orientation/Landscape_1.jpg"),
                        QStringLiteral("orientation/Portrait_8.jpg"));
    for (const QString &shape : {QStringLiteral("Landscape"), QStringLiteral("Portrait")}) {
        expectEveryOrientationUpright([&](int orientation) {
            return Fixtures::corpusUrl(
                QStringLiteral("orientation/%1_%2.jpg").arg(shape, QString::number(orientation)));
        });
    }
}

// A drawing has no pixels of its own, so unlike a raster image it is also enlarged until its
// longer side meets the bound.
TEST(ImageConverter, SvgIsRasterisedToExactlyTheBound)
{
    QTemporaryDir dir;
    struct Case
    {
        QString width, height;
        qint64 bound;
        QSize expected;
    };
    // 100x50 at 1280 is scaled by 12.8 to 1280x640. 100pt is about 133 px, so that drawing shrinks
    // to 100. For 1.2x1.8 the width is 1280 * 1.2 / 1.8 = 853.3, so 853; rounding the source to
    // 1x2 first would give 640.
    const Case cases[] = {
        {QStringLiteral("100"), QStringLiteral("50"), 1280, {1280, 640}}, // enlarged
        {QStringLiteral("3"), QStringLiteral("1000"), 64, {1, 64}},       // 0.192 px wide: 1
        {QStringLiteral("100pt"), QStringLiteral("100pt"), 100, {100, 100}},
        {QStringLiteral("1.2"), QStringLiteral("1.8"), 1280, {853, 1280}}, // fractions count
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString path =
            writeSvg(dir, QStringLiteral("drawing%1.svg").arg(++n), c.width, c.height);
        const ResizedImage image = resizeImage(QUrl::fromLocalFile(path), optionsFor(c.bound));
        const auto info = Fixtures::imageInfo(image.data);
        ASSERT_TRUE(info);
        EXPECT_EQ(QSize(info->width, info->height), c.expected) << path.toStdString();
        EXPECT_EQ(image.type.name(), QLatin1String("image/png")); // SVG has no writer: PNG
        // Four bands are expected although the rectangle covers the whole canvas: the alpha
        // channel is kept even where the drawing is opaque.
        EXPECT_EQ(info->bands, 4);
    }
    // No scale factor can bring a side of zero up to the bound, so such a drawing has to fail
    // rather than give an empty image.
    const QString empty =
        writeSvg(dir, QStringLiteral("empty.svg"), QStringLiteral("0"), QStringLiteral("0"));
    EXPECT_EQ(failureOf(QUrl::fromLocalFile(empty), optionsFor(1280)),
              ImageResizerError::Kind::unreadable);
}

TEST(ImageConverter, SvgNeverReadsOtherFiles)
{
    QTemporaryDir dir;
    // A picture next to the drawing, and a drawing that refers to it.
    ASSERT_TRUE(Fixtures::writeImage(dir.filePath(QStringLiteral("secret.png")), 10, 10));
    // The reference is a plain relative name in the same folder, the easiest one to resolve, and
    // its image element is as large as the canvas, so a picture that was read would cover it.
    const QString path = dir.filePath(QStringLiteral("refers.svg"));
    Fixtures::writeFile(
        path,
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10"><image width="10" height="10" xlink:href="secret.png"/></svg>)");

    const ResizedImage image = resizeImage(QUrl::fromLocalFile(path), optionsFor(10));
    QTemporaryDir out;
    // bandMeans works on a path, so the result is written out first. Index 3 is the alpha band;
    // the fallback of -1 makes an output without alpha fail the comparison with 0 instead of
    // passing it.
    const QString written = out.filePath(QStringLiteral("out.png"));
    Fixtures::writeFile(written, image.data);
    // Nothing was drawn: the referenced file stayed unread and the canvas transparent.
    EXPECT_EQ(Fixtures::bandMeans(written).value(3, -1), 0.0);
}

TEST(ImageConverter, OriginalKeepsWritableSourceTypesAndFallsBackToPng)
{
    QTemporaryDir dir;
    // Writes one fixture and hands back its path, so that the table below can make its files in
    // place. It uses EXPECT because ASSERT returns without a value, which a lambda returning a
    // QString cannot do.
    const auto made = [&](const char *name, const vips::VImage &image, const QString &options) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(Fixtures::save(image, path, options)) << name;
        return path;
    };
    // At 900x600 the pictures are larger than the bound of 640 in expectOriginalTypes, so they are
    // really resized and not just encoded again.
    const vips::VImage picture = Fixtures::picture(900, 600);
    const QString bmp = dir.filePath(QStringLiteral("picture.bmp"));
    ASSERT_TRUE(Fixtures::saveWithQt(bmp, 900, 600, QImage::Format_RGB888));
    const QString svg = dir.filePath(QStringLiteral("drawing.svg"));
    ASSERT_TRUE(Fixtures::writeFile(
        svg, "<svg xmlns='http://www.w3.org/2000/svg' width='90' height='60'><circle cx='30' "
             "cy='30' r='20' fill='teal'/></svg>"));
    // The TIFF row holds 16-bit samples: multiplying by 257 maps 255 to 65535, the full range.
    // Arithmetic in libvips yields floating point, hence the second cast, and the interpretation
    // is set so that the samples are taken as 16-bit colour.
    const std::pair<QString, const char *> cases[] = {
        {made("progressive.jpg", picture, QStringLiteral("interlace")), "image/jpeg"},
        {made("picture.png", Fixtures::picture(900, 600, 4), {}), "image/png"},
        {made("picture.gif", picture, {}), "image/gif"},
        {made("picture.heic", picture, {}), "image/heic"},
        {made("picture.webp", picture, {}), "image/webp"},
        {made("lossless.webp", Fixtures::picture(900, 600, 4), QStringLiteral("lossless")),
         "image/webp"},
        // The same HEIF container as HEIC: AV1 inside makes it AVIF. Effort 0: the fastest.
        {made("picture.avif", picture, QStringLiteral("compression=av1,effort=0")), "image/avif"},
        {made("picture.jxl", picture, {}), "image/jxl"},
        {made("picture.tif",
              (picture.cast(VIPS_FORMAT_USHORT) * 257)
                  .cast(VIPS_FORMAT_USHORT)
                  .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)),
              {}),
         "image/tiff"},
        {bmp, "image/png"}, // read, but not written here
        {svg, "image/png"},
    };
    expectOriginalTypes(cases);
    // Without a known source type there is nothing to keep, so original falls back to PNG.
    EXPECT_EQ(resolveOutputType(OutputFormat::original, std::nullopt).name(),
              QLatin1String("image/png"));
    EXPECT_EQ(resolveOutputType(OutputFormat::original, QStringLiteral("IMAGE/JPEG")).name(),
              QLatin1String("image/png")); // identifiers compare exactly
    // A fixed format wins over the source identifier, and as the TIFF case shows, it does not need
    // one at all.
    EXPECT_EQ(resolveOutputType(OutputFormat::heic, QStringLiteral("image/jpeg")),
              UniformTypes::typeForIdentifier(UniformTypes::heic));
    EXPECT_EQ(resolveOutputType(OutputFormat::tiff, std::nullopt).name(),
              QLatin1String("image/tiff"));
}

TEST(ImageConverterOnCorpus, OriginalKeepsWritableSourceTypesAndFallsBackToPng)
{
    const std::pair<const char *, const char *> files[] = {
        {"jpeg/progressive-cat.jpg", "image/jpeg"},
        {"png/basn6a08.png", "image/png"},
        {"gif/hopper.gif", "image/gif"},
        {"heic/cheers_1440x960.heic", "image/heic"},
        {"webp/lossy_alpha1.webp", "image/webp"},
        {"avif/fox.profile0.8bpc.yuv420.avif", "image/avif"},
        {"tiff/tiff_16bit_RGB.tiff", "image/tiff"},
        {"bmp/rgb24.bmp", "image/png"},
        {"svg/logo.svg", "image/png"},
    };
    // The names to look for and the cases to convert come from the same table, so the skip asks
    // for exactly the files that are used.
    QStringList names;
    QList<std::pair<QString, const char *>> cases;
    for (const auto &[file, type] : files) {
        names.append(QLatin1String(file));
        cases.append({Fixtures::corpus(QLatin1String(file)), type});
    }
    SKIP_WITHOUT_CORPUS(names);
    expectOriginalTypes(cases);
}

TEST(ImageConverter, FixedFormatsOverrideTheSourceType)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transparent.png"));
    // The source has an alpha band, so the JPEG case also shows that transparency does not stop a
    // conversion to a format that cannot hold it.
    ASSERT_TRUE(Fixtures::save(Fixtures::picture(32, 32, 4), path));
    const QUrl photo = QUrl::fromLocalFile(path);
    // HEIC and AVIF share a loader, so this table cannot tell them apart; the tests that call
    // heifCompression do that.
    const std::pair<OutputFormat, const char *> cases[] = {
        {OutputFormat::jpeg, "jpegload"}, {OutputFormat::png, "pngload"},
        {OutputFormat::heic, "heifload"}, {OutputFormat::tiff, "tiffload"},
        {OutputFormat::webp, "webpload"}, {OutputFormat::avif, "heifload"},
        {OutputFormat::jxl, "jxlload"},
    };
    for (const auto &[format, loader] : cases) {
        const ResizedImage image = resizeImage(photo, optionsFor(640, format));
        // Only the start is compared because libvips loader names can carry a suffix for the kind
        // of source, as in jpegload_buffer.
        EXPECT_TRUE(Fixtures::imageInfo(image.data)->loader.startsWith(QLatin1String(loader)));
    }
}

// A cut-out in a wide-gamut colour space, with EXIF and XMP, to WebP, AVIF and JPEG XL:
// each read back by libvips' own loader for it, at the bound, with its transparency and its
// colour profile, and without the rest.
TEST(ImageConverter, NewerFormatsKeepSizeAlphaAndProfileAndDropOtherMetadata)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cutout.webp"));
    vips::VImage cutout = Fixtures::inDisplayP3(Fixtures::picture(1600, 1200, 4));
    cutout.set("exif-ifd0-Software", "Photo Editor 1.0");
    const QByteArray xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    // The XMP goes in as a copy, so the image does not depend on the lifetime of the local byte
    // array.
    vips_image_set_blob_copy(cutout.get_image(), VIPS_META_XMP_NAME, xmp.constData(),
                             size_t(xmp.size()));
    // Lossless, so that the alpha measured from this file below is not already altered by
    // compression.
    ASSERT_TRUE(Fixtures::save(cutout, path, QStringLiteral("lossless")));
    const auto source = Fixtures::imageInfo(path);
    // Guards the checks further down: if the fixture had lost its EXIF or XMP on saving, finding
    // none in the output would prove nothing.
    ASSERT_TRUE(source && source->bands == 4 && source->hasIcc && source->hasExif && source->hasXmp)
        << "fixture must carry alpha, a profile, EXIF and XMP";
    // The mean of the alpha band, where a fully opaque picture gives 255. A clearly lower mean
    // proves that there is transparency to lose.
    const double sourceAlpha = Fixtures::bandMeans(path).value(3);
    ASSERT_LT(sourceAlpha, 240.0) << "fixture must be transparent in places";

    const struct
    {
        OutputFormat format;
        const char *type;
        const char *loader;
    } cases[] = {
        {OutputFormat::webp, "image/webp", "webpload"},
        {OutputFormat::avif, "image/avif", "heifload"},
        {OutputFormat::jxl, "image/jxl", "jxlload"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const ResizedImage image =
            resizeImage(QUrl::fromLocalFile(path), optionsFor(640, c.format));
        EXPECT_EQ(image.type.name(), QLatin1String(c.type));
        // 1600x1200 at a bound of 640 is scaled by 0.4, which gives 640x480.
        EXPECT_EQ(image.pixelSize, QSize(640, 480));
        const auto info = Fixtures::imageInfo(image.data);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->loader.startsWith(QLatin1String(c.loader))) << info->loader.toStdString();
        EXPECT_EQ(QSize(info->width, info->height), QSize(640, 480));
        EXPECT_EQ(info->bands, 4);
        EXPECT_TRUE(info->hasIcc);
        EXPECT_FALSE(info->hasExif);
        EXPECT_FALSE(info->hasXmp);
        // The loader name alone would also accept HEVC in the same container, so AVIF needs this
        // extra look at the codec.
        if (c.format == OutputFormat::avif) {
            EXPECT_EQ(heifCompression(image.data), u"av1");
        }
        // The three formats take turns under this one name, which has no suffix to suggest a type.
        const QString written = dir.filePath(QStringLiteral("written"));
        ASSERT_TRUE(Fixtures::writeFile(written, image.data));
        // Shrinking averages neighbouring pixels, so the mean alpha should hardly move. The
        // tolerance covers resampling and lossy compression, while a flattened picture would come
        // out at 255 and miss by more than 15.
        EXPECT_NEAR(Fixtures::bandMeans(written).value(3), sourceAlpha, 3.0);
    }
}

TEST(ImageConverter, AvifWithoutAnAv1EncoderFailsThatFileAndSaysWhy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(Fixtures::save(Fixtures::picture(300, 200), path));
    const QUrl url = QUrl::fromLocalFile(path);
    // Has to exist before the conversion starts, and lives to the end of the test, so the HEIC
    // conversion at the bottom runs under the same condition.
    const WithoutAv1Encoder withoutAv1;
    // The exception is caught here and not through failureOf, which returns only the kind: the
    // text in detail matters too, since it tells the user why this file failed.
    try {
        resizeImage(url, optionsFor(640, OutputFormat::avif));
        ADD_FAILURE() << "encoded AVIF without an AV1 encoder";
    } catch (const ImageResizerError &error) {
        EXPECT_EQ(error.kind, ImageResizerError::Kind::encodingFailed);
        EXPECT_EQ(error.url, url);
        EXPECT_EQ(error.detail, u"AVIF cannot be written here: libheif has no AV1 encoder");
    }
    // HEIC needs only the HEVC encoder.
    EXPECT_EQ(heifCompression(resizeImage(url, optionsFor(640, OutputFormat::heic)).data), u"hevc");
}

// The expected size is that of one frame. libvips holds frames as one tall strip, so taking all
// four by mistake would show as 185x568.
TEST(ImageConverter, AnimationsYieldTheirFirstFrameOnly)
{
    QTemporaryDir dir;
    for (const char *name : {"animation.gif", "animation.webp"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QLatin1String(name));
        ASSERT_TRUE(Fixtures::save(Fixtures::pages(185, 142, 4), path));
        // If the saver had written a single frame, the check for one page in the output would pass
        // without proving anything.
        ASSERT_EQ(Fixtures::pageCount(Fixtures::readFile(path)), 4) << "fixture must animate";
        const ResizedImage image = resizeImage(QUrl::fromLocalFile(path), optionsFor(1280));
        EXPECT_EQ(Fixtures::pageCount(image.data), 1);
        EXPECT_EQ(image.pixelSize, QSize(185, 142));
    }
}

TEST(ImageConverterOnCorpus, AnimationsYieldTheirFirstFrameOnly)
{
    SKIP_WITHOUT_CORPUS(QStringLiteral("gif/animated-loop-3.gif"));
    const ResizedImage gif = resizeImage(
        Fixtures::corpusUrl(QStringLiteral("gif/animated-loop-3.gif")), optionsFor(1280));
    EXPECT_EQ(Fixtures::pageCount(gif.data), 1);
    // This lies under the bound of 1280, so a single frame comes through without being scaled.
    EXPECT_EQ(gif.pixelSize, QSize(370, 285));
}

TEST(ImageConverter, ContentsDecideNotTheName)
{
    // Text named like a photo fails; a PNG named like a JPEG converts as the PNG it is.
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("plain-text.jpg"));
    ASSERT_TRUE(Fixtures::writeFile(text, "Not a photo, only words.\n"));
    EXPECT_EQ(failureOf(QUrl::fromLocalFile(text), optionsFor(1280)),
              ImageResizerError::Kind::unreadable);
    const QString disguised = dir.filePath(QStringLiteral("really-a-png.jpg"));
    // The suffix picks the format on saving, so the file is first written under a .png name and
    // then renamed. QFile::rename does not overwrite, which is fine here because the target name
    // is still unused.
    ASSERT_TRUE(Fixtures::save(Fixtures::picture(32, 32), disguised + QStringLiteral(".png")));
    ASSERT_TRUE(QFile::rename(disguised + QStringLiteral(".png"), disguised));
    EXPECT_EQ(resizeImage(QUrl::fromLocalFile(disguised), optionsFor(1280)).type.name(),
              QLatin1String("image/png"));
    // A file that does not exist gives the same kind of failure as one that is no image.
    EXPECT_EQ(
        failureOf(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.jpg"))), optionsFor(1280)),
        ImageResizerError::Kind::unreadable);
}

// libvips keeps recent operations in a cache keyed by their arguments, the file name among them. A
// load answered from that cache would return the old picture for a path whose contents have
// changed.
TEST(ImageConverter, AFileChangedBetweenTwoDropsIsReadAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(Fixtures::writeImage(path, 40, 30));
    EXPECT_EQ(resizeImage(QUrl::fromLocalFile(path), optionsFor(1280)).pixelSize, QSize(40, 30));
    // Both sides differ from the first picture, so a stale result cannot match by chance.
    ASSERT_TRUE(Fixtures::writeImage(path, 20, 60));
    EXPECT_EQ(resizeImage(QUrl::fromLocalFile(path), optionsFor(1280)).pixelSize, QSize(20, 60));
}

TEST(ImageConverter, ImageFileUrlsKeepLocalImagesInOrder)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.jpg"));
    const QString second = dir.filePath(QStringLiteral("second.png"));
    ASSERT_TRUE(Fixtures::writeImage(first, 8, 8));
    ASSERT_TRUE(Fixtures::writeImage(second, 8, 8));
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    Fixtures::writeFile(notes, "hello");
    // A folder with an image suffix shows that the name alone is not enough to be accepted.
    QDir(dir.path()).mkdir(QStringLiteral("folder.png"));

    // The two images surround the entries that must be dropped: a folder, a web address that ends
    // like a photo, and a text file. The result must keep the first before the second.
    const QList<QUrl> urls{
        QUrl::fromLocalFile(first),
        QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder.png"))),
        QUrl(QStringLiteral("https://example.org/photo.jpg")),
        QUrl::fromLocalFile(notes),
        QUrl::fromLocalFile(second),
    };
    EXPECT_EQ(imageFileURLs(urls),
              (QList<QUrl>{QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
}

TEST(ImageConverter, PasteboardImageUrlsReadOnlyImageFiles)
{
    // Plain text that happens to look like a path to a photo carries no URLs, so nothing may be
    // taken from it.
    QMimeData text;
    text.setText(QStringLiteral("/tmp/photo.jpg"));
    EXPECT_TRUE(pasteboardImageURLs(MimeDataDragData(&text)).isEmpty());

    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(Fixtures::writeImage(photo, 8, 8));
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    Fixtures::writeFile(notes, "hello");
    // A mixed selection gives its usable part: the text file and the web address are left out, and
    // they do not cause the photo to be refused.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(photo),
                   QUrl(QStringLiteral("https://example.org/a.png"))});
    EXPECT_EQ(pasteboardImageURLs(MimeDataDragData(&files)),
              QList<QUrl>{QUrl::fromLocalFile(photo)});
}
